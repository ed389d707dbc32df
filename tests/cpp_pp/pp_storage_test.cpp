#include "fakefe.hpp"
