// Shared pieces of the member-access checks.
#ifndef CHECK_MEMBER_HPP
#define CHECK_MEMBER_HPP

#include "checkutil.hpp"

namespace memberaccess {

using namespace check;

} // namespace memberaccess

#endif
