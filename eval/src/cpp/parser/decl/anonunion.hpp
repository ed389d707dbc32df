// Anonymous unions of full declarations.
#ifndef DECL_ANONUNION_HPP
#define DECL_ANONUNION_HPP

class NormalDecl;
class ClassType;

// Declares the union's object (a compiler temporary) and makes its
// members names of the enclosing scope; `enclosing` is the class of a
// class scope, else null.
void DeclareAnonymousUnion(NormalDecl* decl, ClassType* enclosing);

#endif
