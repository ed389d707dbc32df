// Stand-in of the semantic bodies of the expression nodes until the
// semantic subsystems exist.
#ifndef STANDIN_SEMANTIC_HPP
#define STANDIN_SEMANTIC_HPP

#endif
