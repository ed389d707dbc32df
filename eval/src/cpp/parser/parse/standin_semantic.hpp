// Stand-in of the semantic and generation bodies of the expression nodes
// until the semantic subsystems exist: what tests of the driver and the
// parser can observe of it.
#ifndef STANDIN_SEMANTIC_HPP
#define STANDIN_SEMANTIC_HPP

// Number of Generate calls made on nodes.
extern int standinGenerateCount;

#endif
