// Helpers for trees the front end builds itself.
#ifndef CHECK_BUILT_HPP
#define CHECK_BUILT_HPP

class eExpr;
class eTemp;

// Either expression when the other is NULL, else a generated comma node
// (first, second) at the first one's position.
eExpr* AddExprToList(eExpr* first, eExpr* second);
// Walks a constructed temporary's chain of temporaries: nonzero at one
// that ends the walk (flag 0x1000000), 0 at one with an expression,
// else the temporary that still needs its construction.
eExpr* HandleConstructedTemp(eTemp* constructedTemp);

#endif
