// The compiler listing.
#include "files.hpp"

void DeleteTempMessageFile() {}
