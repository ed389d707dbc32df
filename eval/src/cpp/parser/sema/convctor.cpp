// Conversions to a class: a copy of an object of the same class, a
// converting constructor chosen by overload resolution (or a conversion
// function of the source class), and the base part of a derived object.
#include "../base/msgno.hpp"
#include "sema/conv.hpp"
#include "sema/operand.hpp"
#include "sema/overload.hpp"

#include "base/sysserv.hpp"
#include "check/built.hpp"
#include "check/check.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

constexpr uint32_t kThroughVirtualBase = 0x8000;

bool HasUserCopyCtor(ClassType* c)
{
    return (c->classFlags & CF_CopyCtor) && !(c->classFlags & CF_GeneratedCopyCtor);
}

bool NeedsGeneratedCopyCtor(ClassType* c) { return c->classFlags & CF_NeedsCopy; }

bool IsDerivedFrom(Type* su, ClassType* c)
{
    return su->IsClassType() && su != c && FindBaseClass(su, c, 0, 0, nullptr, nullptr);
}

// Overload resolution of the constructors runs inside whatever resolution
// asked for the conversion: it has a candidate set of its own. A
// constructor whose parameter is its own class by value would ask for the
// same copy again; the depth of such nesting is bounded.
class NestedResolution {
public:
    NestedResolution() { ++depth_; }
    ~NestedResolution() { --depth_; }
    static bool TooDeep() { return depth_ >= kMaxDepth; }
    NestedResolution(const NestedResolution&) = delete;
    NestedResolution& operator=(const NestedResolution&) = delete;

private:
    static constexpr int kMaxDepth = 16;
    static int depth_;
    CandidateSet set_;
};

int NestedResolution::depth_ = 0;

// The constructor of cls that overload resolution chooses for the node.
FuncName* ChooseConstructor(ClassType* cls, short flags, eExprHandle& expr, uint8_t doIt, int cr)
{
    eExpr* node = expr.get();
    FE_ASSERT(cls->ctorEntry != nullptr);
    FE_ASSERT(static_cast<VarChain*>(cls->ctorEntry)->Var() != nullptr);
    FuncName* ctor = static_cast<FuncName*>(static_cast<VarChain*>(cls->ctorEntry)->Var());
    if (NestedResolution::TooDeep())
        return nullptr;
    Type* s = node->type;
    uint32_t quals = conv::ObjectQualifiers(flags);
    Type* seenType = !s->IsQualType() && quals ? CreateQualType(s, quals) : s;
    conv::SeenAs seen(node, seenType, node->typeName);
    short argFlags = (flags & CV_UserWrittenCast) && cr == 0 ? 0 : CV_NoConstructor;
    int resolution = doIt ? OV_ReportAmbiguity | (argFlags ? OV_QuietIfUserConversion : 0) : 0;
    NestedResolution nested;
    ExprList args;
    args.append(node);
    BldOverloadCandidates(ctor, 0, 1);
    uint8_t usedUser = 0;
    int count = 0;
    FuncName* choice = CallOverload(args, resolution, argFlags, cls, 0, node->owner.get(),
                                    doIt ? node->file : 0, doIt ? node->line : 0, &usedUser,
                                    &count);
    if (argFlags && usedUser)
        choice = nullptr;
    // Several equally good constructors still make a user-defined conversion
    // for ranking; rewriting has reported the ambiguity (3071) and goes on
    // with the first of them, so an ambiguous choice is kept as it is.
    return choice;
}

// The object seen as an object of cls, through its address converted to
// a pointer to cls.
eExprHandle ThroughClassPointer(ClassType* cls, eExpr* object)
{
    eExprHandle address(CreateAddressExpr(object, 0));
    address->Semantic(0, address);
    int errNo = 0;
    FuncName* none = nullptr;
    CreatePtrType(cls)->ConvertTo(0, address, nullptr, 1, errNo, none);
    return eExprHandle(CreateIndirectExpr(address.get(), 0));
}

// A copy made by the constructor the front end supplies for a class
// without one of its own: the bytes of the object, through its address.
void CopyBitwise(ClassType* cls, eExprHandle& expr)
{
    eExpr* node = expr.get();
    if (node->HasStorage()) {
        expr = ThroughClassPointer(cls, node);
    } else {
        eTemp* temp = CreateTemp(node->owner.get(), node->file, node->line, node->type, 0);
        eExprHandle assign(CreateAssignExpr(temp, node, EF_IsInitAssign));
        eExprHandle object = ThroughClassPointer(cls, temp);
        expr = CreateCommaExpr(assign.get(), object.get(), 0);
    }
    expr->Semantic(0, expr);
}

// The call of the constructor on a new temporary of the class.
void Construct(ClassType* cls, FuncName* ctor, eExprHandle& expr)
{
    eExpr* node = expr.get();
    PgmObject* o = node->owner.get();
    eTemp* temp = CreateTemp(o, node->file, node->line, cls, 0);
    eIdentifier* callee = CreateIdentifier(o, node->file, node->line, nullptr, nullptr, ctor);
    ExprList args;
    args.append(node);
    eCallExpr* call = CreateCallExpr(o, node->file, node->line,
                                     CreateDotQualExpr(temp, callee, 0), &args, 0);
    expr = CreateIndirectExpr(call, 0);
    expr->ResultTempNode(temp);
    expr->Semantic(0, expr);
}

// A copy of an object that may not be passed as plain bytes and has no
// constructors: into a temporary that the result names.
void CopyIntoTemporary(eExprHandle& expr)
{
    expr->Semantic(0, expr);
    eExpr* node = expr.get();
    PgmObject* o = node->owner.get();
    eTemp* first = CreateTemp(o, node->file, node->line, node->type, 0);
    eCopyExpr* copy = CreateCopyExpr(first, node, 0);
    copy->ConstructedTemp(first);
    eTemp* second = CreateTemp(o, node->file, node->line, node->type, 0);
    second->SetExpr(first);
    expr = AddExprToList(copy, second);
    expr->Semantic(0, expr);
    if (expr)
        expr->ResultTempNode(first);
}

// The base part of a derived object: the object (first assigned to a
// temporary when it has side effects) seen through a pointer to its base.
void CopyBasePart(ClassType* base, ClassType* via, eExprHandle& expr)
{
    eExpr* node = expr.get();
    eExpr* object = node;
    eExpr* list = nullptr;
    if (node->HasSideEffects()) {
        eTemp* temp = CreateTemp(node->owner.get(), node->file, node->line, node->type, 0);
        list = CreateAssignExpr(temp, node, EF_IsInitAssign);
        object = temp;
    }
    eExpr* part = CreateIndirectExpr(
        CreatePtrDtoB(base, CreateAddressExpr(object, 0), via ? kThroughVirtualBase : 0), 0);
    eExprHandle result(list ? AddExprToList(list, part) : part);
    result->DontCheckForNull(1);
    result->Semantic(0, result);
    expr = result;
}

} // namespace

int ClassType::ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
                         int& errNo, FuncName*& convFunc)
{
    FE_ASSERT(name != nullptr);
    FE_ASSERT(isValidHandle(expr));
    Type* s = expr->type;
    if (!s)
        return C_NO_MATCH;
    if (doIt)
        IsDefinedType(expr.get(), this, nullptr);
    else if (!IsDefined())
        DefineClass(expr->owner.get());
    TypeName* sName = expr->typeName;
    Type* su = s->Unqualify();
    if (s->IsQualType())
        sName = static_cast<QualType*>(s)->typeName;
    const bool sourceClass = su->IsClassType();
    const bool sameClass = sourceClass && EqualType(this, su, 0, targetName, sName) == C_EXACT_MATCH;
    int rank = C_NO_MATCH;
    bool copyByConstructor = false;
    uint8_t ambiguous = 0;
    if (sameClass) {
        rank = C_EXACT_MATCH;
        if (!MayPassByValue() && !expr->ResultTemp()) {
            if ((classFlags & CF_HasConstructors) || NeedsGeneratedCopyCtor(this))
                copyByConstructor = true;
            else if (doIt)
                CopyIntoTemporary(expr);
        }
    }
    if (rank == C_NO_MATCH && su->IsRefType()) {
        rank = s->ConvertFrom(flags, expr, this, targetName, doIt, convFunc, errNo, ambiguous);
    } else if (copyByConstructor || (rank == C_NO_MATCH && (classFlags & CF_HasConstructors) &&
                                     !(flags & CV_NoConstructor))) {
        const bool otherClass = sourceClass && !sameClass;
        int cr = 0;
        if (otherClass) {
            int ignored = 0;
            cr = s->ConvertFrom(flags, expr, this, targetName, 0, convFunc, ignored, ambiguous);
        }
        FuncName* ctor = ChooseConstructor(this, flags, expr, doIt, cr);
        if (ctor && cr > 0 && (ctor->kind & SK_Generated)) {
            // The constructor the front end supplied gives way to the
            // source's conversion function.
            if (doIt) {
                FuncName* none = nullptr;
                int ignored = 0;
                s->ConvertFrom(flags, expr, this, targetName, 1, none, ignored, ambiguous);
            }
            rank = cr;
            ctor = nullptr;
        } else if (ctor && cr > 0 && doIt) {
            PgmObject* scope = expr->owner.get();
            expr->error(M_BothConstructorConversionFunctionConvert, Type::Print(s, expr->typeName, "", scope),
                        Type::Print(this, targetName, "", scope));
        }
        if (ctor) {
            rank = sameClass ? C_EXACT_MATCH : C_USER_CONV;
            if (doIt) {
                if ((ctor->kind & SK_Generated) && !HasUserCopyCtor(this) &&
                    !NeedsGeneratedCopyCtor(this))
                    CopyBitwise(this, expr);
                else
                    Construct(this, ctor, expr);
            }
        } else if (rank == C_NO_MATCH) {
            if (otherClass) {
                rank = cr;
                if (doIt && cr > 0) {
                    int ignored = 0;
                    s->ConvertFrom(flags, expr, this, targetName, doIt, convFunc, ignored,
                                   ambiguous);
                }
                if (cr == 0)
                    errNo = M_NeitherConversionFunctionNorConstructor;
            } else {
                errNo = M_NoConstructorConverts;
            }
        }
    } else if (rank == C_NO_MATCH && sourceClass) {
        rank = s->ConvertFrom(flags, expr, this, targetName, doIt, convFunc, errNo, ambiguous);
    }
    if (rank == C_NO_MATCH && sourceClass && !sameClass) {
        ClassType* via = nullptr;
        uint8_t twice = 0;
        eExpr* node = expr.get();
        if (FindBaseClass(su, this, 0, 0, &via, &twice) || twice) {
            if (twice && doIt) {
                errNo = M_BaseClassAmbiguous;
                return C_NO_MATCH;
            }
            if (!node->TestFlag(EF_NoAccessCheck))
                ChkPtrAccess(node->owner.get(), static_cast<ClassType*>(su), this, node->file,
                             node->line);
            if (doIt)
                CopyBasePart(this, via, expr);
            rank = C_CLASS_CONV;
        }
    }
    if (rank == C_USER_CONV && sourceClass && IsDerivedFrom(su, this))
        rank = C_CLASS_CONV;
    if (doIt && rank != C_NO_MATCH && expr && expr->type) {
        expr->type = this;
        expr->typeName = targetName;
    }
    return rank;
}
