// The overload resolution engine: candidates, the rank of every argument
// of every candidate, the best ones column by column, the choice and its
// reports.
#include "sema/overload.hpp"
#include "sema/conv.hpp"

#include "base/diag.hpp"
#include "base/msgtext.hpp"
#include "base/sysserv.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"

#include <memory>

// Resolves a call among candidates gathered beforehand. The two BldOverloadCandidates functions
// push function candidates and the built-in operator onto this global list; CallOverload then
// takes the list over, ranks the arguments, compares the ranks column by column, counts what is
// left, and reports or returns the choice. Higher ranks are better, 0 means no match and -1 means
// the column does not apply. Resolution can nest, so a CandidateSet saves the three globals and
// restores them afterwards; build and resolve belong inside the same set.
OverloadCandidate* candidateList = nullptr;
// The function whose variants were last gathered. Reports take its name, even if none of its
// variants became a candidate.
FuncName* candidateFunc = nullptr;
// Counts the object argument too when the call goes through one. Columns 1 up to this number are
// arguments, and column 0 holds the object's qualifiers.
short candidateArgCount = 0;

namespace {

// The function-type flags read here.
enum : uint32_t { FT_IsConstructor = 0x1, FT_IsOperatorFunc = 0x400 };

// Null for a missing, untyped or non-function symbol; RankFunction drops such a candidate before
// ObjectRank relies on the result.
FuncType* FunctionType(FuncName* f)
{
    return f && f->type && f->type->IsFuncType() ? static_cast<FuncType*>(f->type) : nullptr;
}

// Zeroing ranks[0] matters as much as the flag: CompareColumns then ignores the ranks already
// stored, which could otherwise raise the best of a column. A candidate that merely loses a column
// keeps its ranks in play.
void Drop(OverloadCandidate* c)
{
    c->flags &= ~OC_Viable;
    c->ranks[0] = 0;
}

// Odd ranks up to a promotion count as the conversion they add
// qualifiers to; the odd exact and trivial matches stay.
int Recorded(int rank) { return (rank & 1) && rank <= C_PROMOTION ? rank + 1 : rank; }

// The rank of the object argument against a member function's class.
int ObjectRank(OverloadCandidate* c, eExprHandle& arg, short convFlags)
{
    FE_ASSERT(c->f->scope && c->f->scope->IsClassObject());
    FuncType* ft = FunctionType(c->f);
    Type* cls = c->f->scope->TheClass();
    uint32_t quals = 0;
    if (ft->funcFlags & FF_Const)
        quals |= T_Const;
    if (ft->funcFlags & FF_Volatile)
        quals |= T_Volatile;
    if (quals)
        cls = CreateQualType(cls, quals);
    Type* target = CreatePtrType(cls);
    // Stored before the type check because CompareColumns compares the classes behind these types.
    // The object takes position 1, so declared parameters start at 2.
    c->parmTypes[1] = target;
    if (!arg->type)
        return 0;
    // The argument is an object but the target is a pointer, so it is ranked as a pointer to its
    // own type. For a const member of X the target is a pointer to const X.
    conv::SeenAs seen(arg.get(), CreatePtrType(arg->type), nullptr);
    int errNo = 0;
    FuncName* func = nullptr;
    return target->ConvertTo(convFlags | CV_Initialization, arg, nullptr, 0, errNo, func);
}

// Phase 1 for one function candidate.
void RankFunction(OverloadCandidate* c, ExprList& args, short convFlags, Type* objType,
                  uint8_t ignoreObjectCv)
{
    FuncType* ft = FunctionType(c->f);
    if (!ft) {
        Drop(c);
        return;
    }
    if ((ft->funcFlags & FT_MemberFunc) && objType) {
        uint32_t objQuals = objType->IsQualType() ? objType->kind & T_QualFlags : 0;
        // Column 0 is used only when the object comes as objType. Other candidates keep the -1 set
        // by RankCandidates and are not compared there.
        c->ranks[0] = C_EXACT_MATCH;
        // A const object cannot call a member that is not const, unless the caller asks to ignore
        // its qualifiers. The volatile test below works alike.
        if ((objQuals & T_Const) && !ignoreObjectCv && !(ft->funcFlags & FF_Const)) {
            Drop(c);
            return;
        }
        if (ft->funcFlags & FF_Const)
            c->ranks[0] = C_EXACT_MATCH_ADDS_CV;
        if ((objQuals & T_Volatile) && !ignoreObjectCv && !(ft->funcFlags & FF_Volatile)) {
            Drop(c);
            return;
        }
        if ((ft->funcFlags & FF_Volatile) && c->ranks[0] == C_EXACT_MATCH)
            c->ranks[0] = C_EXACT_MATCH_ADDS_CV;
    }
    ArgType* parm = ft->args;
    int j = 1;
    for (ExprList::Link* l = args.head; l && j < c->n; l = l->next, ++j) {
        int rank;
        // The first argument is the object and uses up no declared parameter, so parm stays put.
        // Clearing the flag sends the next argument to the first parameter.
        if (c->flags & OC_ThroughObject) {
            rank = ObjectRank(c, l->expr, convFlags);
            c->flags &= ~OC_ThroughObject;
        } else if (!parm) {
            // Arguments beyond the declared parameters fit only a variadic function, marked by a
            // negative maxCount.
            if (ft->maxCount >= 0) {
                Drop(c);
                return;
            }
            rank = C_ELLIPSIS;
        } else {
            c->parmTypes[j] = parm->type;
            // Stays 0 when the parameter or argument has no type, which drops the candidate below.
            rank = 0;
            if (parm->type && l->expr->type) {
                int errNo = 0;
                rank = Recorded(parm->type->ConvertTo(convFlags | CV_Initialization, l->expr,
                                                      parm->typeName, 0, errNo,
                                                      c->convFuncs[j]));
            }
            parm = parm->next;
        }
        c->ranks[j] = rank;
        if (rank == 0) {
            Drop(c);
            return;
        }
    }
    // Parameters left without an argument need a default value. The flag is still set only if no
    // argument was walked, and then this check is skipped.
    if (!(c->flags & OC_ThroughObject)) {
        for (; parm; parm = parm->next)
            if (!parm->Init()) {
                Drop(c);
                return;
            }
    }
}

bool IsGeneratedFunction(OverloadCandidate* c)
{
    return c->f && (c->f->kind & SK_Generated);
}

// Phase 2: the best rank of each position; the others lose.
bool CompareColumns(OverloadCandidate* list)
{
    bool usedUser = false;
    for (int j = 0; j <= candidateArgCount; ++j) {
        int best = -1;
        // Candidates that lost an earlier column still count here, so a winner must hold up in
        // every column. If f is better in the first argument and g in the second, with plain
        // conversions too far apart for near-best, both lose and nothing is chosen.
        for (OverloadCandidate* c = list; c; c = c->next)
            if (j < c->n && c->ranks[0] != 0 && c->ranks[j] != -1 && c->ranks[j] > best)
                best = c->ranks[j];
        bool sixAgainstFour = false;
        for (OverloadCandidate* c = list; c; c = c->next) {
            if (!(c->flags & OC_Viable) || j >= c->n || c->ranks[j] == -1 || c->ranks[j] >= best)
                continue;
            // An odd rank just below the best differs only by added qualifiers: 7 against 8 stays
            // viable but marked, while 6 against 7 gets no such mark.
            if ((c->ranks[j] & 1) && best == c->ranks[j] + 1)
                c->flags |= OC_NearBest;
            else if (best == C_USER_CONV && c->ranks[j] == C_WEAK_USER_CONV)
                sixAgainstFour = true;
            else
                c->flags &= ~OC_Viable;
        }
        // True once the best of some column lies above an ellipsis and no higher than a user
        // conversion. CallOverload passes it on and may silence its reports by it.
        if (best > C_ELLIPSIS && best <= C_USER_CONV)
            usedUser = true;
        // Equal class conversions can still differ in how far they climb. In C++, with C derived
        // from B and B from A, a C* argument prefers a B* parameter to an A* one. Only pointer
        // with pointer or reference with reference is compared, and unrelated classes leave both
        // candidates in.
        if (best == C_CLASS_CONV_ADDS_CV || best == C_CLASS_CONV) {
            for (OverloadCandidate* a = list; a; a = a->next) {
                if (!a->f || !(a->flags & OC_Viable))
                    continue;
                for (OverloadCandidate* b = list; b; b = b->next) {
                    if (b == a || !b->f || !(b->flags & OC_Viable) || j >= a->n || j >= b->n)
                        continue;
                    Type* ta = a->parmTypes[j];
                    Type* tb = b->parmTypes[j];
                    if (!ta || !tb)
                        continue;
                    ta = ta->Unqualify();
                    tb = tb->Unqualify();
                    bool pointers = ta->IsPtrType() && tb->IsPtrType();
                    bool refs = ta->IsRefType() && tb->IsRefType();
                    if (!pointers && !refs)
                        continue;
                    ta = static_cast<TypeWithSubType*>(ta)->SubType()->Unqualify();
                    tb = static_cast<TypeWithSubType*>(tb)->SubType()->Unqualify();
                    if (!ta->IsClassType() || !tb->IsClassType())
                        continue;
                    if (FindBaseClass(ta, tb, 0, 0, nullptr, nullptr))
                        b->flags &= ~OC_Viable;
                    else if (FindBaseClass(tb, ta, 0, 0, nullptr, nullptr))
                        a->flags &= ~OC_Viable;
                }
            }
        }
        // The weaker user conversion was spared above because the two ranks compare only when both
        // go through the same conversion function. Then the weaker one loses; with different
        // functions both stay, and the call may end up ambiguous.
        if (best == C_USER_CONV && sixAgainstFour) {
            for (OverloadCandidate* c = list; c; c = c->next) {
                if (!c->f || !(c->flags & OC_Viable) || j >= c->n || c->ranks[j] != C_WEAK_USER_CONV)
                    continue;
                for (OverloadCandidate* d = list; d; d = d->next)
                    if (d->f && (d->flags & OC_Viable) && j < d->n && d->ranks[j] == C_USER_CONV &&
                        d->convFuncs[j] == c->convFuncs[j]) {
                        c->flags &= ~OC_Viable;
                        break;
                    }
            }
        }
    }
    return usedUser;
}

const char* Printed(FuncName* f, int flag, PgmObject* scope)
{
    return f ? f->Print(flag, scope) : "";
}

void ListCandidates(OverloadCandidate* list, uint8_t mask, bool onlyBest, PgmObject* scope,
                    long file, long line)
{
    for (OverloadCandidate* c = list; c; c = c->next) {
        if (!(c->flags & mask))
            continue;
        // BestAmbiguousCandidate asserts OC_MatchesArgs, so onlyBest must come with that mask.
        if (onlyBest && !BestAmbiguousCandidate(list, c, candidateArgCount))
            continue;
        if (c->flags & OC_BuiltIn)
            error(M_CandidateBuiltOperator, file, line, nullptr, nullptr, nullptr);
        else
            error(M_Candidate_3232, file, line, Printed(c->f, 1, scope), nullptr, nullptr);
    }
}

} // namespace

// Positions are the arguments plus entry 0, so calls with up to four arguments use the arrays
// inside the object and allocate none.
OverloadCandidate::OverloadCandidate(short positions) : n(positions)
{
    if (n > 5) {
        ranks = new int[n]();
        parmTypes = new Type*[n]();
        convFuncs = new FuncName*[n]();
    } else {
        ranks = ownRanks;
        parmTypes = ownTypes;
        convFuncs = ownFuncs;
    }
}

OverloadCandidate::~OverloadCandidate()
{
    // The pointer itself tells whether the arrays were allocated, so ranks must not be redirected
    // after construction.
    if (ranks != ownRanks) {
        delete[] ranks;
        delete[] parmTypes;
        delete[] convFuncs;
    }
}

void FreeCandidates(OverloadCandidate* list)
{
    while (list) {
        OverloadCandidate* next = list->next;
        delete list;
        list = next;
    }
}

void BldOverloadCandidates(FuncName* f, uint8_t throughObject, short argCount)
{
    FE_ASSERT(f != nullptr && f->name != nullptr && f->type != nullptr && f->type->IsFunc());
    candidateFunc = f;
    candidateArgCount = argCount;
    // Declared parameters do not count the object. A call through an object with argCount 3 has m
    // = 2: a function requiring 1 and taking at most 2 stays, one taking at most 1 is skipped.
    int m = argCount - (throughObject ? 1 : 0);
    for (VarName* v = f->FirstVariant(); v; v = v->NextVariant()) {
        if (v->kind & SK_DeclaratorBusy)
            continue;
        FuncType* ft = v->type && v->type->IsFuncType() ? static_cast<FuncType*>(v->type) : nullptr;
        if (!ft || ft->requiredCount > m || (ft->maxCount >= 0 && ft->maxCount < m))
            continue;
        OverloadCandidate* c = new OverloadCandidate(static_cast<short>(argCount + 1));
        c->f = static_cast<FuncName*>(v);
        c->flags = OC_Viable | (throughObject ? OC_ThroughObject : 0);
        // Prepending reverses the variants, and the order shows in the reports and in which
        // candidate is met first.
        c->next = candidateList;
        candidateList = c;
    }
}

CandidateSet::CandidateSet()
    : outerList_(candidateList), outerFunc_(candidateFunc), outerCount_(candidateArgCount)
{
    // Only the list is cleared; the function and count keep their outer values until new
    // candidates are built.
    candidateList = nullptr;
}

CandidateSet::~CandidateSet()
{
    // Frees only what was never resolved, since CallOverload empties the global list when it takes
    // the candidates.
    FreeCandidates(candidateList);
    candidateList = outerList_;
    candidateFunc = outerFunc_;
    candidateArgCount = outerCount_;
}

void BldOverloadCandidates(eExpr* opNode, short argCount)
{
    std::unique_ptr<OverloadCandidate> c(new OverloadCandidate(static_cast<short>(argCount + 1)));
    c->flags = OC_Viable | OC_BuiltIn;
    int viable;
    {
        // The operator's own conversions may resolve overloads of their own.
        CandidateSet own;
        // Passing the rank array selects rank mode, so the operands are not converted. These ranks
        // are final: RankCandidates does not compute them again.
        viable = opNode->ConvertClassOperands(c->ranks, c->convFuncs);
    }
    if (viable) {
        // Linking must wait until the inner set is gone, because its destructor frees the current
        // list and puts the outer one back. A candidate that is not viable is freed by the
        // unique_ptr.
        c->next = candidateList;
        candidateList = c.release();
    }
}

// Returns 0 if another matching candidate is nowhere worse and somewhere better. With ranks 8,6
// and 6,8 both are worth listing, while 6,6 is hidden by either. Column 0 plays no part.
uint8_t BestAmbiguousCandidate(OverloadCandidate* list, OverloadCandidate* cand, int argCount)
{
    FE_ASSERT(cand->flags & OC_MatchesArgs);
    for (OverloadCandidate* p = list; p; p = p->next) {
        if (p == cand || !(p->flags & OC_MatchesArgs))
            continue;
        bool higher = false, lower = false;
        for (int j = 1; j <= argCount && j < p->n && j < cand->n; ++j) {
            higher = higher || p->ranks[j] > cand->ranks[j];
            lower = lower || p->ranks[j] < cand->ranks[j];
        }
        if (higher && !lower)
            return 0;
    }
    return 1;
}

namespace {

// Frees a candidate list on every way out.
struct OwnedCandidates {
    OverloadCandidate* list;
    ~OwnedCandidates() { FreeCandidates(list); }
};

// Phase 1: ranks every candidate; whether any matches the arguments.
bool RankCandidates(OverloadCandidate* list, ExprList& args, short convFlags, Type* objType,
                    uint8_t ignoreObjectCv)
{
    bool anyMatch = false;
    for (OverloadCandidate* c = list; c; c = c->next) {
        c->ranks[0] = -1;
        c->parmTypes[0] = nullptr;
        if (!(c->flags & OC_BuiltIn))
            RankFunction(c, args, convFlags, objType, ignoreObjectCv);
        if (c->flags & OC_Viable) {
            // Unlike OC_Viable this flag survives a lost column, so the report can still list
            // candidates that fit the arguments.
            c->flags |= OC_MatchesArgs;
            anyMatch = true;
        }
    }
    return anyMatch;
}

// A count of 1 with a null f means the built-in operator won. With a count above 1, f is merely
// the first function met, not a unique choice.
struct Choice {
    int count = 0;
    FuncName* f = nullptr;
    bool sawPlain = false; // a best candidate not merely near-best was counted
};

bool Counted(const OverloadCandidate* c, const Choice& choice)
{
    return (c->flags & OC_Viable) && !((c->flags & OC_NearBest) && choice.sawPlain);
}

// Phase 3, steps 1 and 2: counts the best candidates; with "new" among
// generated and other candidates, the generated ones leave.
void CountBest(OverloadCandidate* list, Choice& choice)
{
    bool generatedMark = false, otherMark = false;
    for (OverloadCandidate* c = list; c; c = c->next) {
        if (!(c->flags & OC_Viable))
            continue;
        bool near = c->flags & OC_NearBest;
        if (near && choice.sawPlain)
            continue;
        // Near-best candidates count only while no plain best has turned up. For near, near, plain
        // the count goes 1, 2, then restarts and ends at 1.
        if (!near && !choice.sawPlain && choice.count > 0) {
            choice.count = 0;
            choice.f = nullptr;
            generatedMark = otherMark = false;
        }
        choice.sawPlain = choice.sawPlain || !near;
        ++choice.count;
        if (IsGeneratedFunction(c))
            generatedMark = true;
        else
            otherMark = true;
        if (!choice.f && !(c->flags & OC_BuiltIn))
            choice.f = c->f;
    }
    // Both marks must be set, so removing the generated candidates leaves at least one other.
    if (choice.count <= 1 || !generatedMark || !otherMark || !choice.f ||
        choice.f->name != OpName(155, nullptr))
        return;
    bool choiceDropped = false;
    for (OverloadCandidate* c = list; c; c = c->next) {
        if (!Counted(c, choice) || !IsGeneratedFunction(c))
            continue;
        c->flags &= ~OC_Viable;
        --choice.count;
        choiceDropped = choiceDropped || c->f == choice.f;
    }
    // The function remembered may be one of those just removed, so the first remaining one takes
    // its place.
    if (choiceDropped) {
        choice.f = nullptr;
        for (OverloadCandidate* c = list; c && !choice.f; c = c->next)
            if (Counted(c, choice) && !(c->flags & OC_BuiltIn))
                choice.f = c->f;
    }
}

// Phase 3, step 3: of the two implicit copy functions, the one whose
// parameter refers to a type that is not volatile.
void PreferNonVolatileCopy(OverloadCandidate* list, Choice& choice)
{
    // Only an exact tie between two generated functions qualifies. Of X(const X&) and X(const
    // volatile X&) the first is chosen; if both refer to volatile types, the tie stands.
    if (choice.count != 2)
        return;
    OverloadCandidate* pair[2] = {};
    int k = 0;
    for (OverloadCandidate* c = list; c && k < 2; c = c->next)
        if (Counted(c, choice))
            pair[k++] = c;
    if (k != 2 || !IsGeneratedFunction(pair[0]) || !IsGeneratedFunction(pair[1]))
        return;
    for (OverloadCandidate* c : pair) {
        FuncType* ft = FunctionType(c->f);
        FE_ASSERT(ft != nullptr && (ft->funcFlags & (FT_IsConstructor | FT_IsOperatorFunc)));
        FE_ASSERT(ft->args != nullptr && ft->args->type != nullptr && ft->args->type->IsRefType());
        Type* referred = static_cast<TypeWithSubType*>(ft->args->type)->SubType();
        FE_ASSERT(referred->IsQualType() && (referred->kind & T_Const));
        if (!(referred->kind & T_Volatile)) {
            choice.count = 1;
            choice.f = c->f;
            return;
        }
    }
}

// Phase 4: the reports of no choice and of ambiguity.
void ReportChoice(OverloadCandidate* list, const Choice& choice, int flags, bool usedUser,
                  bool anyMatch, ExprList& args, Type* objType, PgmObject* scope, long file, long line)
{
    // Clearing the flags silences the no-choice report as well as the ambiguity report.
    if ((flags & OV_QuietIfUserConversion) && usedUser)
        flags = 0;
    if (choice.count == 0 && (flags & OV_ReportNoChoice)) {
        ExprList::Link* only = args.head;
        // A constructor tried with a single argument is reported as a failed conversion between
        // two types, which says more than the constructor's name.
        if (candidateFunc && candidateFunc->IsConstructorFunc() && only && !only->next &&
            objType) {
            error(M_NoConstructorBestArgumentType, file, line, Type::Print(objType, nullptr, scope),
                  Type::Print(only->expr->type, only->expr->typeName, nullptr, scope), nullptr);
        } else if (anyMatch) {
            error(M_NoFunctionBetterAllOthers, file, line, Printed(candidateFunc, 0, candidateFunc ? candidateFunc->scope : scope),
                  nullptr, nullptr);
            ListCandidates(list, OC_MatchesArgs, true, scope, file, line);
        } else if (!(flags & OV_QuietNoMatch)) {
            error(M_NoFunctionMatchesArguments, file, line, Printed(candidateFunc, 0, scope), nullptr, nullptr);
        }
    } else if (choice.count > 1 && (flags & OV_ReportAmbiguity)) {
        error(M_CallAmbiguous, file, line, Printed(candidateFunc, 0, scope), nullptr, nullptr);
        // Lists near-best candidates too, even those CountBest left out, so the list can be longer
        // than the count.
        ListCandidates(list, OC_Viable, false, scope, file, line);
    }
}

} // namespace

FuncName* CallOverload(ExprList& args, int flags, short convFlags, Type* objType,
                       uint8_t ignoreObjectCv, PgmObject* scope, long file, long line,
                       uint8_t* usedUserConversion, int* bestCount)
{
    OwnedCandidates owned{candidateList};
    // Emptied before ranking, since the conversions tried there may resolve overloads of their own
    // through the same global. From here on, owned frees the list.
    candidateList = nullptr;
    OverloadCandidate* list = owned.list;
    bool anyMatch = RankCandidates(list, args, convFlags, objType, ignoreObjectCv);
    bool usedUser = CompareColumns(list);
    Choice choice;
    CountBest(list, choice);
    PreferNonVolatileCopy(list, choice);
    if (choice.f)
        choice.f->MakeIsUsed();
    ReportChoice(list, choice, flags, usedUser, anyMatch, args, objType, scope, file, line);
    if (bestCount)
        *bestCount = choice.count;
    if (usedUserConversion)
        *usedUserConversion = usedUser ? 1 : 0;
    // A non-null result may still be ambiguous and a null one may mean the built-in operator, so a
    // caller that must tell these apart needs bestCount.
    return choice.f;
}
