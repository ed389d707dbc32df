// Overload resolution: the candidates of a call or of an operator with
// class operands (the built-in operator among them), their ranking
// argument by argument and the choice.
#ifndef SEMA_OVERLOAD_HPP
#define SEMA_OVERLOAD_HPP

#include "base/festore.hpp"
#include "cxxexpr.hpp"

#include <cstdint>

class Type;
class FuncName;
class PgmObject;

// The rank of an argument that meets an ellipsis.
constexpr int C_ELLIPSIS = 2;

enum : uint8_t {
    OC_Viable = 0x1,
    OC_MatchesArgs = 0x2,
    OC_ThroughObject = 0x4,
    OC_BuiltIn = 0x8,
    OC_NearBest = 0x10
};

// Report flags of CallOverload.
enum : int {
    OV_ReportNoChoice = 0x1,
    OV_ReportAmbiguity = 0x2,
    OV_QuietNoMatch = 0x4,
    OV_QuietIfUserConversion = 0x8
};

// One candidate: position 0 is the implicit object argument, 1 to n-1 the
// arguments. Up to five positions live in the record itself.
struct OverloadCandidate {
    FE_CLASS_ALLOC(OverloadCandidate)
    explicit OverloadCandidate(short positions);
    ~OverloadCandidate();
    OverloadCandidate(const OverloadCandidate&) = delete;
    OverloadCandidate& operator=(const OverloadCandidate&) = delete;

    OverloadCandidate* next = nullptr;
    FuncName* f = nullptr;
    int* ranks;
    Type** parmTypes;
    FuncName** convFuncs;
    uint8_t flags = 0;
    int16_t n;

private:
    int ownRanks[5] = {};
    Type* ownTypes[5] = {};
    FuncName* ownFuncs[5] = {};
};

extern OverloadCandidate* candidateList;
extern FuncName* candidateFunc;
extern short candidateArgCount;

// One resolution's candidate set, owned by the code that resolves: while it
// lives, candidateList starts empty and the enclosing resolution's list,
// function and count are kept aside; at its end (a throw included) whatever
// candidates are left are freed and the enclosing ones are back.
class CandidateSet {
public:
    CandidateSet();
    ~CandidateSet();
    CandidateSet(const CandidateSet&) = delete;
    CandidateSet& operator=(const CandidateSet&) = delete;

private:
    OverloadCandidate* outerList_;
    FuncName* outerFunc_;
    short outerCount_;
};

// Adds a candidate for each variant of f whose parameter counts fit.
void BldOverloadCandidates(FuncName* f, uint8_t throughObject, short argCount);
// Adds the built-in operator of opNode when its class operands convert.
void BldOverloadCandidates(eExpr* opNode, short argCount);
// Chooses among the candidate list and frees it. *bestCount is how many
// candidates remain best: 0 none is chosen (NULL); 1 the choice, NULL when
// the built-in operator wins; more than 1 an ambiguous call, for which the
// first of the best in list order is returned (the one the ambiguity report
// lists first), so a caller to whom ambiguity matters reads the count.
FuncName* CallOverload(ExprList& args, int flags, short convFlags, Type* objType,
                       uint8_t ignoreObjectCv, PgmObject* scope, long file, long line,
                       uint8_t* usedUserConversion, int* bestCount);
// Whether no other candidate that matches the arguments is at least as
// good in every argument and better in one.
uint8_t BestAmbiguousCandidate(OverloadCandidate* list, OverloadCandidate* cand, int argCount);
void FreeCandidates(OverloadCandidate* list);

// Replaces the operator node in expr by the checked call of the operator
// function that overload resolution chooses (answer 1); otherwise answers
// 0, the class operands converted for the built-in operator where they
// can be. lhs is the first operand, args the others.
uint8_t FindOperatorFunc(eExprHandle& expr, eExprHandle& lhs, ExprList& args);
// The same for a binary operator node: lhs and rhs are its operands.
uint8_t FindOperatorFunc(eExprHandle& expr, eExprHandle& lhs, eExprHandle& rhs);
// Offers a binary node to its operator functions: true when the node is
// done with (replaced by a call, or an operand lost its type); otherwise
// the values of both operands are marked used.
bool OfferedToOperatorFunc(eExprHandle& expr, eExprHandle& lhs, eExprHandle& rhs);

#endif
