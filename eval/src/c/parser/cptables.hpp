// Parse tables of the C parser, generated at build time from cgrammar.txt by
// tools/cgram (see that tool for the encoding).
#pragma once

namespace cevalp {

extern const int cp_productions;  // P: productions are 0..P-1
extern const int cp_start_state;
extern const int cp_accept;       // accept; cp_accept + 1 is error
extern const int cp_error;        // above it: shift, then reduce by (action - error)
extern const int cp_table_size;
extern const int cp_rhs[];        // right-side length - 1; check vector of the states
extern const int cp_lhs[];        // left side; default, token actions and gotos
extern void (*const cp_semant[])();

}  // namespace cevalp
