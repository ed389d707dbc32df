// The conversion engine's vocabulary: ranks, the flags word, and the
// helpers that the conversions of each type class share.
#ifndef SEMA_CONV_HPP
#define SEMA_CONV_HPP

#include "cxxexpr.hpp"

#include <cstdint>

class Type;
class TypeName;

// Conversion ranks: higher is better, 0 impossible. Each conversion's
// rank is even; the odd rank just below it is the same conversion adding
// const or volatile.
enum ConvRank : int {
    C_NO_MATCH = 0,
    C_WEAK_USER_CONV = 4,
    C_USER_CONV = 6,
    C_STANDARD_CONV = 8,
    C_CLASS_CONV_ADDS_CV = 9,
    C_CLASS_CONV = 10,
    C_PROMOTION = 14,
    C_TRIVIAL_CONV_ADDS_CV = 15,
    C_TRIVIAL_CONV = 16,
    C_EXACT_MATCH_ADDS_CV = 17,
    C_EXACT_MATCH = 18
};

// Overload resolution tells a qualifier-adding form from its conversion
// by the low bit alone.
static_assert(C_WEAK_USER_CONV % 2 == 0 && C_USER_CONV % 2 == 0 && C_STANDARD_CONV % 2 == 0 &&
                  C_CLASS_CONV % 2 == 0 && C_PROMOTION % 2 == 0 && C_TRIVIAL_CONV % 2 == 0 &&
                  C_EXACT_MATCH % 2 == 0,
              "conversion ranks are even");
static_assert(C_CLASS_CONV_ADDS_CV == C_CLASS_CONV - 1 &&
                  C_TRIVIAL_CONV_ADDS_CV == C_TRIVIAL_CONV - 1 &&
                  C_EXACT_MATCH_ADDS_CV == C_EXACT_MATCH - 1,
              "a qualifier-adding form ranks just below its conversion");

// The flags word of ConvertTo and ConvertFrom.
enum : short {
    CV_Explicit = 0x1,
    CV_UserWrittenCast = 0x2,
    CV_NoConstructor = 0x4,
    CV_WantArithmetic = 0x8,
    CV_WantPointer = 0x10,
    CV_WantIntegral = 0x20,
    CV_WantMemberPointer = 0x40,
    CV_Generic = 0x78,
    CV_TargetConst = 0x80,
    CV_TargetVolatile = 0x100,
    CV_ObjectConst = 0x200,
    CV_ObjectVolatile = 0x400,
    CV_Initialization = 0x800,
    CV_CommonType = 0x1000,
    CV_KeepReference = 0x2000
};

namespace conv {

// Sees the node with another type and print name for as long as it lives,
// unless Keep() is called: rank-only questions change nothing.
class SeenAs {
public:
    SeenAs(eExpr* node, Type* type, TypeName* name);
    ~SeenAs();
    // The node keeps the type it has now; its hold is still let go.
    void Keep() { keep_ = true; }
    SeenAs(const SeenAs&) = delete;
    SeenAs& operator=(const SeenAs&) = delete;

private:
    bool keep_ = false;
    eExpr* node_;
    Type* type_;
    TypeName* name_;
};

// Whether q's const and volatile include p's; addsCv becomes 1 when q
// adds one (and is left as it was otherwise).
bool IncludesQualifiers(Type* q, Type* p, int& addsCv);
// Whether a pointer to p may become a pointer to q by adding qualifiers
// at several levels; addsCv tells whether any level adds one.
bool MultiLevelQualification(Type* p, Type* q, int& addsCv);

// The const and volatile type bits that the flags' object (or target)
// qualifier bits stand for.
uint32_t ObjectQualifiers(short flags);
uint32_t TargetQualifiers(short flags);

// The class object in expr replaced by the call of its conversion
// function f (no arguments), not yet checked.
void CallConversionFunction(eExprHandle& expr, FuncName* f);

// A generated conversion node around the handle's node, of type target.
void WrapInGenConv(short flags, eExprHandle& expr, Type* target, TypeName* targetName);
// The retyping step that ends a successful rewriting.
void Retype(short flags, eExprHandle& expr, Type* target, TypeName* targetName);
// The end of a rewriting: a replacement is checked, the result retyped
// (before the check when retypeFirst).
int Finish(short flags, eExprHandle& expr, Type* target, TypeName* targetName, uint8_t doIt,
           int rank, bool replaced, bool retypeFirst);
// A function converted as its address: the rank of its pointer.
int FunctionAsAddress(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                      uint8_t doIt, int& errNo, FuncName*& convFunc);
// Explicit conversion of a pointer or function to an integral or
// enumeration target (narrower than 4 bytes: no match, message 3225).
bool PointerToIntegral(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                       uint8_t doIt, int& errNo, FuncName*& convFunc, int& rank,
                       bool& replaced);

} // namespace conv

#endif
