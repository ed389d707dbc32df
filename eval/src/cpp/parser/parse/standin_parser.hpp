// Stand-in parser: what tests of the driver can observe of it.
#ifndef STANDIN_PARSER_HPP
#define STANDIN_PARSER_HPP

// Number of Generate calls made on nodes.
extern int standinGenerateCount;

#endif
