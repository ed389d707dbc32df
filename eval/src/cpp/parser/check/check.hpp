// Node factories: every node class has a Create function that builds one
// generated node (flag 0x1000 plus the caller's flags) at a given position
// (owner, file, line; column 0) with its operands stored in counted
// handles. Nodes come back unchecked with a use count of 0. The shorthand
// forms take the position of their first expression argument.
#ifndef CHECK_CHECK_HPP
#define CHECK_CHECK_HPP

#include "../parse/enodes.hpp"

#include <cstdint>

class Type;
class VarName;
class ScopeChain;
struct NameTableEntry;
struct LiteralTableEntry;

#define CHECK_POS PgmObject *owner, long file, long line

// Two operands.
eCommaExpr* CreateCommaExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eAssignExpr* CreateAssignExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignAddExpr* CreateAssignAddExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignSubExpr* CreateAssignSubExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignMultExpr* CreateAssignMultExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignDivExpr* CreateAssignDivExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignModExpr* CreateAssignModExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignAndExpr* CreateAssignAndExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignOrExpr* CreateAssignOrExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignXorExpr* CreateAssignXorExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignLSExpr* CreateAssignLSExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAssignRSExpr* CreateAssignRSExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eCopyExpr* CreateCopyExpr(CHECK_POS, eExpr* target, eExpr* source, long flags);
eAddExpr* CreateAddExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eSubExpr* CreateSubExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eMultExpr* CreateMultExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eDivExpr* CreateDivExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eModExpr* CreateModExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eBitwiseAndExpr* CreateBitwiseAndExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eBitwiseOrExpr* CreateBitwiseOrExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eBitwiseXorExpr* CreateBitwiseXorExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eEQEqualityExpr* CreateEQEqualityExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eNEEqualityExpr* CreateNEEqualityExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eLogicalAndExpr* CreateLogicalAndExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eLogicalOrExpr* CreateLogicalOrExpr(CHECK_POS, eExpr* left, eExpr* right, long flags);
eIndexExpr* CreateIndexExpr(CHECK_POS, eExpr* array, eExpr* index, long flags);
ePtrQualExpr* CreatePtrQualExpr(CHECK_POS, eExpr* object, eExpr* member, long flags);
eDotQualExpr* CreateDotQualExpr(CHECK_POS, eExpr* object, eExpr* member, long flags);
eConditionalExpr* CreateConditionalExpr(CHECK_POS, eExpr* condition, eExpr* ifTrue,
                                        eExpr* ifFalse, long flags);

// One operand.
eUnaryPlusExpr* CreateUnaryPlusExpr(CHECK_POS, eExpr* operand, long flags);
eUnaryMinusExpr* CreateUnaryMinusExpr(CHECK_POS, eExpr* operand, long flags);
eLogNotExpr* CreateLogNotExpr(CHECK_POS, eExpr* operand, long flags);
eOnesCompExpr* CreateOnesCompExpr(CHECK_POS, eExpr* operand, long flags);
eIndirectExpr* CreateIndirectExpr(CHECK_POS, eExpr* operand, long flags);
eAddressExpr* CreateAddressExpr(CHECK_POS, eExpr* operand, long flags);
ePreIncExpr* CreatePreIncExpr(CHECK_POS, eExpr* operand, long flags);
ePreDecExpr* CreatePreDecExpr(CHECK_POS, eExpr* operand, long flags);
ePostIncExpr* CreatePostIncExpr(CHECK_POS, eExpr* operand, long flags);
ePostDecExpr* CreatePostDecExpr(CHECK_POS, eExpr* operand, long flags);
eExprSizeExpr* CreateExprSizeExpr(CHECK_POS, eExpr* operand, long flags);
eDeallocExpr* CreateDeallocExpr(CHECK_POS, eExpr* pointer, long flags);
eVaStartExpr* CreateVaStartExpr(CHECK_POS, eExpr* operand, long flags);

// A type and an operand: the type is the node's own type, or the target
// type of a cast.
eCastExpr* CreateCastExpr(CHECK_POS, Type* target, eExpr* operand, long flags);
// The operand is also the single entry of the argument list.
eTypeCastExpr* CreateTypeCastExpr(CHECK_POS, Type* target, eExpr* operand, long flags);
eLhsTemp* CreateLhsTemp(CHECK_POS, Type* type, eExpr* operand, long flags);
eGenConv* CreateGenConv(CHECK_POS, Type* type, eExpr* operand, long flags);
ePtrDtoB* CreatePtrDtoB(CHECK_POS, Type* type, eExpr* operand, long flags);
ePtrBtoD* CreatePtrBtoD(CHECK_POS, Type* type, eExpr* operand, long flags);

// Lists: a given list is emptied into the node's own.
eCallExpr* CreateCallExpr(CHECK_POS, eExpr* callee, ExprList* args, long flags);
eAllocExpr* CreateAllocExpr(CHECK_POS, ExprList* placement, Type* allocType, eExpr* init,
                            long flags);

// Leaves.
eTypeSizeExpr* CreateTypeSizeExpr(CHECK_POS, Type* type, long flags);
eString* CreateString(CHECK_POS, LiteralTableEntry* literal, long flags);
eWideString* CreateWideString(CHECK_POS, LiteralTableEntry* literal, long flags);
eInteger* CreateInteger(CHECK_POS, unsigned long value, Type* type, long flags);
eReal* CreateReal(CHECK_POS, long double value, long flags);
eThis* CreateThis(CHECK_POS, long flags);
eTemp* CreateTemp(CHECK_POS, Type* type, long flags);
eKillTemp* CreateKillTemp(CHECK_POS, VarName* var, long flags);
eStaticCtorOrDtor* CreateStaticCtorOrDtor(CHECK_POS, VarName* var, long flags);
// Typed `long`.
eOffsetExpr* CreateOffsetExpr(CHECK_POS, VarName* var, long flags);
// Typed as the file-scope type "__fp" (looked up once), when there is one.
eLabelAddress* CreateLabelAddress(CHECK_POS, long label, long flags);
// Identifiers: from a declaration link, else a variable, else a bare name
// left for the node's check to resolve. Flag 0x1000 only.
eIdentifier* CreateIdentifier(CHECK_POS, ScopeChain* entry, NameTableEntry* name, VarName* var);
eIdentifier* CreateIdentifier(CHECK_POS, NameTableEntry* name);
// Born checked; the information is copied only while code is generated.
eResolvedSymbol* CreateResolvedSymbol(CHECK_POS, Type* type, GenInfo* info, long flags);
eZeroResolvedSymbol* CreateZeroResolvedSymbol(CHECK_POS, Type* type, GenInfo* info, long extra,
                                              long flags);
// State changes: four words, an object and a second pointer, stored in
// order; a nonzero flag byte adds flag 0x8000.
eStateChangeExpr* CreateStateChangeExpr(CHECK_POS, long w1, long w2, long w3, long w4,
                                        VarName* var, Type* stateType, uint8_t flagByte);
eStateChangeExpr* CreateStateChangeExpr1(CHECK_POS, long w1, long w2, long w3, long w4,
                                         eTemp* temp, Type* stateType, uint8_t flagByte);
eStateChangeExpr* CreateStateChangeExpr2(CHECK_POS, long w1, long w2, long w3, long w4,
                                         VarName* var, eStateChangeExpr* chained,
                                         uint8_t flagByte);
// this->member, and the assignment of a value to it.
ePtrQualExpr* CreateMemberExpr(CHECK_POS, VarName* member, long flags);
eAssignExpr* CreateMemberAssignment(CHECK_POS, VarName* member, eExpr* value, long flags);

#undef CHECK_POS

// Shorthand forms at the position of the first expression argument.
#define CHECK_AT(e) (e)->owner.get(), (e)->file, (e)->line
inline eCommaExpr* CreateCommaExpr(eExpr* l, eExpr* r, long f) { return CreateCommaExpr(CHECK_AT(l), l, r, f); }
inline eAssignExpr* CreateAssignExpr(eExpr* l, eExpr* r, long f) { return CreateAssignExpr(CHECK_AT(l), l, r, f); }
inline eCopyExpr* CreateCopyExpr(eExpr* l, eExpr* r, long f) { return CreateCopyExpr(CHECK_AT(l), l, r, f); }
inline eAddExpr* CreateAddExpr(eExpr* l, eExpr* r, long f) { return CreateAddExpr(CHECK_AT(l), l, r, f); }
inline eSubExpr* CreateSubExpr(eExpr* l, eExpr* r, long f) { return CreateSubExpr(CHECK_AT(l), l, r, f); }
inline eMultExpr* CreateMultExpr(eExpr* l, eExpr* r, long f) { return CreateMultExpr(CHECK_AT(l), l, r, f); }
inline eDivExpr* CreateDivExpr(eExpr* l, eExpr* r, long f) { return CreateDivExpr(CHECK_AT(l), l, r, f); }
inline eEQEqualityExpr* CreateEQEqualityExpr(eExpr* l, eExpr* r, long f) { return CreateEQEqualityExpr(CHECK_AT(l), l, r, f); }
inline eNEEqualityExpr* CreateNEEqualityExpr(eExpr* l, eExpr* r, long f) { return CreateNEEqualityExpr(CHECK_AT(l), l, r, f); }
inline eLogicalAndExpr* CreateLogicalAndExpr(eExpr* l, eExpr* r, long f) { return CreateLogicalAndExpr(CHECK_AT(l), l, r, f); }
inline eLogicalOrExpr* CreateLogicalOrExpr(eExpr* l, eExpr* r, long f) { return CreateLogicalOrExpr(CHECK_AT(l), l, r, f); }
inline ePtrQualExpr* CreatePtrQualExpr(eExpr* l, eExpr* r, long f) { return CreatePtrQualExpr(CHECK_AT(l), l, r, f); }
inline eDotQualExpr* CreateDotQualExpr(eExpr* l, eExpr* r, long f) { return CreateDotQualExpr(CHECK_AT(l), l, r, f); }
inline eCallExpr* CreateCallExpr(eExpr* callee, ExprList* args, long f) { return CreateCallExpr(CHECK_AT(callee), callee, args, f); }
inline eConditionalExpr* CreateConditionalExpr(eExpr* c, eExpr* t, eExpr* e, long f) { return CreateConditionalExpr(CHECK_AT(c), c, t, e, f); }
inline eCastExpr* CreateCastExpr(Type* t, eExpr* e, long f) { return CreateCastExpr(CHECK_AT(e), t, e, f); }
inline eGenConv* CreateGenConv(Type* t, eExpr* e, long f) { return CreateGenConv(CHECK_AT(e), t, e, f); }
inline ePtrDtoB* CreatePtrDtoB(Type* t, eExpr* e, long f) { return CreatePtrDtoB(CHECK_AT(e), t, e, f); }
inline eIndirectExpr* CreateIndirectExpr(eExpr* e, long f) { return CreateIndirectExpr(CHECK_AT(e), e, f); }
inline eAddressExpr* CreateAddressExpr(eExpr* e, long f) { return CreateAddressExpr(CHECK_AT(e), e, f); }
#undef CHECK_AT

#endif
