// Qualifier helpers of declaration specifiers, shared with the declarator
// and member-pointer checks.
#ifndef SEMA_SPECIFIER_HPP
#define SEMA_SPECIFIER_HPP

class Type;
class TypeName;
class PgmObject;

// Applies const (0x20) and/or volatile (0x40) to `type`; `typeName` is the
// typedef name it was written with, cleared when the result can no longer
// be printed through it.
void ApplyQualifiers(Type*& type, TypeName*& typeName, long mask);
// The 16-bit segmented form of a pointer type, keeping its qualifiers.
Type* ApplySeg16Qualifier(Type* type);
// Whether a template type argument's name is to be forgotten in `scope`.
bool IgnoreTemplateTypeArg(TypeName* name, PgmObject* scope);

#endif
