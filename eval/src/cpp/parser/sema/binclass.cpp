// The built-in operator as a candidate of overload resolution: whether the
// class operands of a binary operator convert to types the operator takes
// (rank mode), and those conversions (perform mode).
#include "sema/binops.hpp"
#include "sema/conv.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "base/sysserv.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using namespace binop;

namespace {

// Decides whether the operator built into the language can take the class operands of a binary
// expression, and on request converts them. ConvertClassOperands picks a rule by node kind: one
// category for both operands, the comparison rule, or a table of interpretations for + and -. A
// non-null ranks array asks for ranks only, written at positions 1 and 2; a null one makes the
// same rules perform the conversions. The rules rely on ClassRank, which passes a class operand to
// ConvertFrom, while operands that need no class conversion get BuiltInRank.
bool IsClass(eExpr* e) { return GetClassType(e->type) != nullptr; }

// The rank of an operand that needs no class conversion. SideRank also returns it when a class
// converts to the other operand's pointer type.
int BuiltInRank() { return globStruct.classOperandRank; }

// The rank of converting a class operand to a type of the category (and
// to target, when given); performed when doIt.
int ClassRank(eExprHandle& operand, short category, Type* target, uint8_t doIt, FuncName*& func)
{
    int errNo = 0;
    uint8_t ambiguous = 0;
    return operand->type->ConvertFrom(category, operand, target, nullptr, doIt, func, errNo,
                                      ambiguous);
}

// Position 1 or 2 of the candidate's arrays.
struct Slot {
    // Null in perform mode. Otherwise it needs at least three entries, since index is 1 or 2 and
    // entry 0 belongs to no operand.
    int* ranks;
    FuncName** funcs;
    int index;
    // Does nothing in perform mode, so the rules can call it without asking which mode they run
    // in.
    void Rank(int r) const
    {
        if (ranks)
            ranks[index] = r;
    }
    // The caller lends a spare variable for the case of a null funcs; it must outlive the returned
    // reference.
    FuncName*& Func(FuncName*& spare) const { return funcs ? funcs[index] : spare; }
};

// One operand of a family with a single category: a class operand must
// convert, any other must pass the family's test (when it has one).
bool TestOperand(eExprHandle& operand, const Slot& slot, short category, bool (*test)(Type*))
{
    if (IsClass(operand.get())) {
        FuncName* spare = nullptr;
        // A null ranks array becomes doIt here, so the same call either measures or converts. On
        // no match the rank entry is left unwritten.
        int r = ClassRank(operand, category, nullptr, slot.ranks == nullptr, slot.Func(spare));
        if (r == C_NO_MATCH)
            return false;
        slot.Rank(r);
        return true;
    }
    if (test && !test(operand->type))
        return false;
    slot.Rank(BuiltInRank());
    return true;
}

bool OneCategory(eBinExpr* node, int* ranks, FuncName** funcs, short category,
                 bool (*test)(Type*))
{
    // The right operand is tested even when the left has failed, so in perform mode it can still
    // be converted although the result is false.
    bool leftOk = TestOperand(node->lhs, Slot{ranks, funcs, 1}, category, test);
    if (!TestOperand(node->rhs, Slot{ranks, funcs, 2}, category, test))
        return false;
    return leftOk;
}

// Both operands classes: each converts toward the other's type.
bool BothClasses(eBinExpr* node, int* ranks, FuncName** funcs, short category)
{
    uint8_t doIt = ranks == nullptr;
    FuncName* spare = nullptr;
    Slot left{ranks, funcs, 1}, right{ranks, funcs, 2};
    int l = ClassRank(node->lhs, category, node->rhs->type, doIt, left.Func(spare));
    left.Rank(l);
    // The target is read after the left operand's turn: in perform mode the right converts toward
    // whatever type the left has by then, in rank mode toward its unchanged type.
    int r = ClassRank(node->rhs, category, node->lhs->type, doIt, right.Func(spare));
    if (r == C_NO_MATCH)
        return false;
    right.Rank(r);
    return l != C_NO_MATCH;
}

bool Comparison(eBinExpr* node, int* ranks, FuncName** funcs, bool equality)
{
    // Equality also accepts member pointers, which have no ordering. The second category leaves
    // out arithmetic types and serves a literal zero standing for a null pointer.
    short category = CV_WantArithmetic | CV_WantPointer | (equality ? CV_WantMemberPointer : 0);
    short nullCategory = CV_WantPointer | (equality ? CV_WantMemberPointer : 0);
    if (IsClass(node->lhs.get()) && IsClass(node->rhs.get()) &&
        BothClasses(node, ranks, funcs, category))
        return true;
    // Asked afresh because BothClasses may have converted one operand in perform mode before it
    // returned false.
    bool leftIsClass = IsClass(node->lhs.get());
    if (!leftIsClass && !IsClass(node->rhs.get()))
        return false;
    eExprHandle& cls = leftIsClass ? node->lhs : node->rhs;
    eExprHandle& other = leftIsClass ? node->rhs : node->lhs;
    if (equality ? !IsComparable(other->type) : !IsScalar(other->type))
        return false;
    Slot classSlot{ranks, funcs, leftIsClass ? 1 : 2};
    Slot otherSlot{ranks, funcs, leftIsClass ? 2 : 1};
    uint8_t doIt = ranks == nullptr;
    FuncName* spare = nullptr;
    int r = ClassRank(cls, category, other->type, doIt, classSlot.Func(spare));
    // For obj == 0 the first attempt aims at the type of 0, an int. If that finds no match, the
    // zero constant may still be a null pointer, so obj gets a second try at any pointer type,
    // without a target.
    if (r == C_NO_MATCH && other->TestFlag(EF_IsZeroConst))
        r = ClassRank(cls, nullCategory, nullptr, doIt, classSlot.Func(spare));
    if (r == C_NO_MATCH)
        return false;
    classSlot.Rank(r);
    otherSlot.Rank(BuiltInRank());
    return true;
}

// The interpretations of + and -: what each side must convert to.
enum Condition : uint8_t {
    BothAreClasses,
    RightPointerLeftClass,
    LeftPointerRightClass,
    LeftIntegralRightClass,
    LeftArithmeticRightClass,
    RightIntegralLeftClass,
    RightArithmeticLeftClass
};
// Untested leaves the side alone, as the condition has already vetted it. Category converts to any
// type of the category, CategoryToOther does so with the other side's type as target, and
// OtherPointerConverts converts the operand to the other side's own pointer type.
enum SideRule : uint8_t { Untested, Category, CategoryToOther, OtherPointerConverts };
struct Side {
    SideRule rule;
    short category;
};
struct Interpretation {
    Condition condition;
    Side left, right;
};

constexpr short A = CV_WantArithmetic, P = CV_WantPointer, I = CV_WantIntegral;

// A sum is arithmetic or a pointer plus an integer in either order; no row pairs two pointers.
const Interpretation kAdd[] = {
    {BothAreClasses, {Category, A}, {Category, A}},
    {BothAreClasses, {Category, P}, {Category, I}},
    {BothAreClasses, {Category, I}, {Category, P}},
    {RightPointerLeftClass, {Category, I}, {Untested, 0}},
    {LeftPointerRightClass, {Untested, 0}, {Category, I}},
    {LeftIntegralRightClass, {Untested, 0}, {Category, P}},
    {LeftArithmeticRightClass, {Untested, 0}, {Category, A}},
    {RightIntegralLeftClass, {Category, P}, {Untested, 0}},
    {RightArithmeticLeftClass, {Category, A}, {Untested, 0}},
};

// For p - obj two pointer rows apply: obj may convert to the type of p, giving a difference, or to
// an integer, giving an offset. There is no row for an integer minus a pointer.
const Interpretation kSub[] = {
    {BothAreClasses, {Category, A}, {Category, A}},
    {BothAreClasses, {Category, P}, {Category, I}},
    {BothAreClasses, {CategoryToOther, P}, {CategoryToOther, P}},
    {LeftPointerRightClass, {Untested, 0}, {OtherPointerConverts, 0}},
    {RightPointerLeftClass, {OtherPointerConverts, 0}, {Untested, 0}},
    {LeftPointerRightClass, {Untested, 0}, {Category, I}},
    {LeftArithmeticRightClass, {Untested, 0}, {Category, A}},
    {RightIntegralLeftClass, {Category, P}, {Untested, 0}},
    {RightArithmeticLeftClass, {Category, A}, {Untested, 0}},
};

// Conditions overlap: with an int on the left and a class on the right, both
// LeftIntegralRightClass and LeftArithmeticRightClass hold, so one expression can reach several
// rows.
bool Holds(Condition c, eExpr* l, eExpr* r)
{
    bool lc = IsClass(l), rc = IsClass(r);
    switch (c) {
    case BothAreClasses: return lc && rc;
    case RightPointerLeftClass: return lc && IsPointer(r->type);
    case LeftPointerRightClass: return rc && IsPointer(l->type);
    case LeftIntegralRightClass: return rc && IsIntegral(l->type);
    case LeftArithmeticRightClass: return rc && IsArithmetic(l->type);
    case RightIntegralLeftClass: return lc && IsIntegral(r->type);
    case RightArithmeticLeftClass: return lc && IsArithmetic(r->type);
    }
    return false;
}

// The rank of one side under a rule (performed when doIt).
int SideRank(const Side& side, eExprHandle& operand, eExprHandle& other, uint8_t doIt,
             FuncName*& func)
{
    switch (side.rule) {
    case Untested: return BuiltInRank();
    case Category: return ClassRank(operand, side.category, nullptr, doIt, func);
    case CategoryToOther: return ClassRank(operand, side.category, other->type, doIt, func);
    case OtherPointerConverts: {
        int errNo = 0;
        FuncName* none = nullptr;
        // The conversion function goes to a local, so func keeps the value the caller gave it.
        int r = Unqual(other->type)->ConvertTo(0, operand, nullptr, doIt, errNo, none);
        return r == C_NO_MATCH ? r : BuiltInRank();
    }
    }
    return C_NO_MATCH;
}

template <size_t N>
bool Additive(eBinExpr* node, int* ranks, FuncName** funcs, const Interpretation (&table)[N])
{
    const Interpretation* kept = nullptr;
    int viable = 0;
    for (const Interpretation& in : table) {
        if (!Holds(in.condition, node->lhs.get(), node->rhs.get()))
            continue;
        FuncName* leftFunc = nullptr;
        FuncName* rightFunc = nullptr;
        // Each row is only measured here, in both modes. Converting at once would change the
        // operands for the rows that follow.
        int l = SideRank(in.left, node->lhs, node->rhs, 0, leftFunc);
        int r = l == C_NO_MATCH ? C_NO_MATCH
                                : SideRank(in.right, node->rhs, node->lhs, 0, rightFunc);
        if (l == C_NO_MATCH || r == C_NO_MATCH)
            continue;
        // The first viable row supplies the ranks, but counting goes on. For 1 + obj, where obj
        // converts both to an int and to a char*, the P row and the A row both match and viable
        // becomes 2, which perform mode reports as ambiguous without converting anything.
        if (++viable == 1) {
            kept = &in;
            if (ranks) {
                ranks[1] = l;
                ranks[2] = r;
            }
            if (funcs) {
                funcs[1] = leftFunc;
                funcs[2] = rightFunc;
            }
        }
    }
    if (!ranks && viable > 1) {
        PgmObject* scope = node->owner.get();
        error(M_ConversionAmbiguousEquallyGood, node->file, node->line, Type::Print(node->lhs->type, nullptr, scope),
              Type::Print(node->rhs->type, nullptr, scope), nullptr);
    } else if (!ranks && viable == 1) {
        FuncName* spare = nullptr;
        SideRank(kept->left, node->lhs, node->rhs, 1, funcs ? funcs[1] : spare);
        // The left side is converted by now, so under CategoryToOther the target is its present
        // type, not the one it had while the rows were measured.
        SideRank(kept->right, node->rhs, node->lhs, 1, funcs ? funcs[2] : spare);
    }
    return viable > 0;
}

} // namespace

// Nonzero means the built-in operator is viable or, in perform mode, that the rule found a
// conversion. An ambiguous + or - also returns nonzero, after its error. Both operands must
// already be typed.
int eBinExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    FE_ASSERT(lhs && lhs->type && rhs && rhs->type);
    switch (WhatAmI()) {
    case logicalAndExpr:
    case logicalOrExpr: return OneCategory(this, ranks, funcs, A | P, IsScalar);
    case bitwiseAndExpr:
    case bitwiseOrExpr:
    case bitwiseXorExpr:
    case leftShiftExpr:
    case rightShiftExpr: return OneCategory(this, ranks, funcs, I, IsIntegral);
    // With no test given, an operand that is not a class is accepted here whatever its type.
    case multExpr:
    case divExpr: return OneCategory(this, ranks, funcs, A, nullptr);
    case modExpr: return OneCategory(this, ranks, funcs, I, nullptr);
    case equalExpr:
    case notEqualExpr: return Comparison(this, ranks, funcs, true);
    case lessExpr:
    case lessEqualExpr:
    case greaterExpr:
    case greaterEqualExpr: return Comparison(this, ranks, funcs, false);
    case addExpr: return Additive(this, ranks, funcs, kAdd);
    case subExpr: return Additive(this, ranks, funcs, kSub);
    // Other operators offer no built-in candidate in rank mode, and have nothing to convert in
    // perform mode.
    default: return ranks == nullptr;
    }
}

// The comma takes operands of any type, typed or not.
int eCommaExpr::ConvertClassOperands(int* ranks, FuncName**)
{
    // The fixed 3 is odd, so against a best of 4 CompareColumns keeps this candidate as near-best.
    if (ranks)
        ranks[1] = ranks[2] = 3;
    return 1;
}
