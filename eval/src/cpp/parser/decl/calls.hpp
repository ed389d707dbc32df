// Helpers of call nodes used by other checks.
#ifndef DECL_CALLS_HPP
#define DECL_CALLS_HPP

#include "../cxxexpr.hpp"

// The default promotion of an argument passed through an ellipsis: with
// `convertToPromoted` the promoted type converts it, otherwise it takes
// the promoted type and its old type converts it.
void WidenArg(eExprHandle& arg, uint8_t convertToPromoted);

#endif
