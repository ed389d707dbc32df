// Checks of operator-function declarations: member or not, the number of
// arguments each operator takes, and the argument and return types some
// operators require.
#include "funcsem.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// How many operands an operator may have, with the object of a non-static member counted as one.
// Any accepts every count and Never none.
enum class Arity { Two, OneOrTwo, One, Any, AtLeastOne, DeleteArgs, Never };

// The two demands ruleOf gives for a token. They are checked separately, so one declaration can be
// reported for both.
struct OperatorRule {
    Arity arity;
    bool memberOnly;
};

// Tokens that take exactly two operands. Those that also have a form with one operand, such as
// 115, are left out and handled in the switch of ruleOf.
bool isBinaryOnly(int t)
{
    return t == 116 || t == 117 || t == 120 || t == 121 || t == 123 || t == 124 ||
           (t >= 127 && t <= 129) || (t >= 133 && t <= 139) || (t >= 141 && t <= 150);
}

// A token not listed here gets Never, so countFits refuses it whatever its arguments.
OperatorRule ruleOf(int t)
{
    if (isBinaryOnly(t))
        return {Arity::Two, false};
    switch (t) {
    case 115: case 118: case 119: case 122: return {Arity::OneOrTwo, false};
    case 126: case 140: return {Arity::One, false};
    case 125: case 154: return {Arity::Two, true};
    case 153: return {Arity::Any, true};
    case 130: return {Arity::One, true};
    case 131: case 132: return {Arity::OneOrTwo, false};
    case 155: return {Arity::AtLeastOne, false};
    case 156: return {Arity::DeleteArgs, false};
    case 165: return {Arity::One, true};
    default: return {Arity::Never, false};
    }
}

// Here d already includes the implied object: a member with one written argument has d == 2 and
// fits Two. A d of -1 means there is no fixed maximum, which only Any and AtLeastOne accept.
bool countFits(Arity a, int d, bool member)
{
    switch (a) {
    case Arity::Two: return d == 2;
    case Arity::OneOrTwo: return d == 1 || d == 2;
    case Arity::One: return d == 1;
    case Arity::Any: return true;
    case Arity::AtLeastOne: return d == -1 || d >= 1;
    // The second argument is allowed only for a member; outside a class exactly one is required.
    case Arity::DeleteArgs: return d == 1 || (member && d == 2);
    default: return false;
    }
}

// The type demanded of the first argument of token 155 and of the second of token 156. Callers
// compare with EqualType, not by address.
Type* sizeType() { return CreateBaseType('i', KWunsigned); }

// Qualifiers are stripped from both the pointer and what it points to, so const void* passes as
// well.
bool isVoidPointer(Type* t)
{
    t = Unqualified(t);
    return t && t->IsPtr() && IsVoid(Unqualified(SubTypeOf(t)));
}

// Whether a type names a class, through qualifiers and references.
ClassType* classOf(Type* t)
{
    t = Unqualified(t);
    if (t && t->IsRefType())
        t = Unqualified(SubTypeOf(t));
    return t && t->IsClassType() ? static_cast<ClassType*>(t) : nullptr;
}

// operator-> must lead to a class that can take the next ->.
bool arrowReturnOk(Type* ret, ClassType* own)
{
    // A class, or a reference to one, must have an operator-> of its own and must not be the
    // declaring class, which would lead back to the same operator.
    if (ClassType* c = classOf(ret))
        return c != own && FindVar(OpName(130, nullptr), c) != nullptr;
    Type* t = Unqualified(ret);
    // All pointer levels are peeled, and a class must remain. A reference to a pointer is not
    // peeled and so fails.
    while (t && t->IsPtr())
        t = Unqualified(SubTypeOf(t));
    return t && t->IsClassType() && Unqualified(ret)->IsPtr();
}

} // namespace

namespace decl {

// Returns 1 when the declaration is refused, else 0. The number of operands is checked first and
// the types only if it fits; lenient skips the type rules and the class-operand rule, but not
// those for conversion functions. On the way it may change storage, the function type,
// id.kindFlags and the flags of the class.
int CheckOperatorFunction(IdDeclarator& id, Type* type, SpecifierHandle& spec, uint8_t& storage,
                          PgmObject* memberOf, uint8_t lenient, PgmObject*, long file, long line)
{
    if (!type || !type->IsFuncType()) {
        error(M_OperatorFunctionCannotDeclaredObject, file, line, nullptr, nullptr, nullptr);
        return 1;
    }
    auto* f = static_cast<FuncType*>(type);
    int token = id.op;
    const char* opName = OpText(id.name->text, nullptr, nullptr);
    int d = f->maxCount;
    bool member = memberOf && IsClassScope(memberOf);
    if (member) {
        // As members these two are static even when not declared so. They lose the hidden object
        // argument, and d stays the number of written arguments.
        if (token == 155 || token == 156) {
            storage = ST_Static;
            if (f->funcFlags & FT_MemberFunc) {
                f->funcFlags &= ~FT_MemberFunc;
                --f->hiddenCount;
            }
        } else {
            // A written static is reported and undone: the function becomes an ordinary member
            // again, and the remaining checks go on as if static had not been there.
            if (storage == ST_Static) {
                error(M_SpecifierNotAllowed_3091, file, line, Spelling(ST_Static), opName, nullptr);
                storage = 0;
                f->funcFlags |= FT_MemberFunc;
            }
            // The object counts as an operand. The marker -1 must be kept, since adding one would
            // turn it into a count of 0.
            if (d != -1)
                ++d;
        }
    }
    int failed = 0;
    OperatorRule rule = ruleOf(token);
    if (rule.memberOnly && !member) {
        error(M_MustMemberFunction, file, line, opName, nullptr, nullptr);
        failed = 1;
    }
    // For example, a member of a Two operator written without arguments has d = 0 + 1 = 1 and is
    // refused.
    if (!countFits(rule.arity, d, member)) {
        error(d == -1 ? M_DeclaredWrongNumberParameters : M_TypeCannotConstructedFromMore, file, line, opName, nullptr, nullptr);
        failed = 1;
    }
    ArgType* first = f->args;
    ArgType* second = first ? first->next : nullptr;
    // The type checks pick arguments by position, so they run only once the count is known to fit.
    if (!lenient && !failed) {
        Type* ret = f->ReturnType();
        if (token == 130 && !arrowReturnOk(ret, member ? memberOf->TheClass() : nullptr)) {
            ClassType* c = classOf(ret);
            // The most exact message is chosen: the class itself, another class without
            // operator->, or a type that is no class at all.
            int number = c && member && c == memberOf->TheClass() ? M_OperatorCannotReturnOwnClass
                         : c                                     ? M_ClassReturnedOperatorNoOperator
                                                                 : M_CannotReturn;
            error(number, file, line, Printed(ret), opName, nullptr);
            failed = 1;
        }
        if ((token == 131 || token == 132) && d == 2) {
            // With two operands the extra one must be int. The object of a member is not in the
            // list, so the extra argument is the first written one there and the second one
            // otherwise. The test is by address against the shared int type.
            ArgType* extra = member ? first : second;
            if (extra && Unqualified(extra->type) != globStruct.intType) {
                error(M_ParameterMustType, file, line, member ? "1" : "2", opName,
                      Printed(globStruct.intType));
                failed = 1;
            }
        }
        if (token == 155) {
            if (!first || EqualType(Unqualified(first->type), sizeType()) != 18) {
                error(M_ParameterMustType, file, line, "1", opName, Printed(sizeType()));
                failed = 1;
            }
            if (!isVoidPointer(ret)) {
                error(M_CannotReturn, file, line, Printed(ret), opName, nullptr);
                failed = 1;
            }
            id.kindFlags |= DF_Xref;
        }
        if (token == 156) {
            if (!first || !isVoidPointer(first->type)) {
                error(M_ParameterMustType, file, line, "1", opName, "void*");
                failed = 1;
            }
            // countFits has already limited a second argument to members, so only its type is left
            // to check.
            if (second && EqualType(Unqualified(second->type), sizeType()) != 18) {
                error(M_ParameterMustType, file, line, "2", opName, Printed(sizeType()));
                failed = 1;
            }
            if (!IsVoid(Unqualified(ret))) {
                error(M_CannotReturn, file, line, Printed(ret), opName, nullptr);
                failed = 1;
            }
            id.kindFlags |= DF_Xref;
        }
    }
    // The type named after the operator becomes the return type, so it must be one a function can
    // return, and neither parameters nor a written return type may stand beside it.
    if (token == 165 && !failed) {
        Type* to = id.conversionType;
        if (to && Unqualified(to)->IsFunc()) {
            error(M_ConversionFunctionCannotConvert, file, line, Printed(to), nullptr, nullptr);
            failed = 1;
        } else if (to && Unqualified(to)->IsArray()) {
            error(M_ConversionFunctionCannotConvert, file, line, Printed(to), nullptr, nullptr);
            failed = 1;
        }
        if (f->argCount > 0) {
            error(M_CannotParameters, file, line, opName, nullptr, nullptr);
            failed = 1;
        }
        // Only the int supplied when no type is written may be present here.
        if (spec && spec->type && !(spec->flags & SF_ImplicitInt)) {
            error(M_CannotDeclaredReturnType, file, line, opName, nullptr, nullptr);
            failed = 1;
        }
        if (spec && (spec->flags & (SF_Const | SF_Volatile))) {
            error(M_SpecifierNotAllowed_3091, file, line, Spelling(spec->flags & SF_Const ? KWconst : KWvolatile), opName,
                  nullptr);
            failed = 1;
        }
        // For a conversion to void the qualifiers are dropped; other types are kept as written.
        if (!failed && to)
            f->SetReturnType(IsVoid(Unqualified(to)) ? Unqualified(to) : to, nullptr);
    }
    // Fewer required than declared arguments means that some have defaults, which only tokens 153
    // and 155 may have.
    if (!failed && f->requiredCount != f->argCount && token != 153 && token != 155) {
        error(M_DefaultArgumentNotAllowed, file, line, opName, nullptr, nullptr);
        failed = 1;
    }
    // An operator outside a class needs at least one operand that is a class or a reference to
    // one. A pointer to a class does not count, because classOf looks through references only.
    if (!failed && !member && token != 155 && token != 156 && !lenient) {
        bool anyClass = false;
        for (ArgType* a = f->args; a; a = a->next)
            anyClass = anyClass || classOf(a->type);
        if (!anyClass) {
            error(M_OperatorFunctionNeedsOperandClass, file, line, opName, nullptr, nullptr);
            failed = 1;
        }
    }
    // The class is marked only after all checks have passed, so a refused declaration leaves no
    // trace in its flags.
    if (token == 125 && member && !failed)
        memberOf->TheClass()->classFlags |= 0x80;
    return failed;
}

} // namespace decl
