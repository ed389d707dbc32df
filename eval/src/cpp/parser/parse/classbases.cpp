// Completing a class from its base list: layout of the bases, virtual-base
// sets and pointers, the property flags a class inherits, and the search
// for bases reached along more than one path.
#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../base/browse.hpp"
#include "../base/diag.hpp"
#include "../base/sysserv.hpp"

namespace {

// A class graph from the debuggee can make the search exponential; one
// search of a class has a budget of steps.
constexpr long kAmbigBudget = 1000000;
long ambigStepsLeft;

void step()
{
    FE_ASSERT(--ambigStepsLeft > 0);
}

bool isBaseIn(ClassType* cls, Type* base, bool directOnly)
{
    ClassType* through = nullptr;
    if (!FindBaseClass(cls, base, 0, 0, &through, nullptr))
        return false;
    return !directOnly || through == nullptr;
}

bool findAmbig(ClassType* cls, BaseClass* list, BaseClass* from, bool inVBase);

} // namespace

void ClassType::ProcessBases()
{
    int number = 0;
    for (BaseClass* b = bases; b; b = b->next) {
        ++number;
        ClassType* base = b->base;
        FE_ASSERT(base != nullptr);
        FE_ASSERT(base->typeName != nullptr);
        if (!base->IsMapped())
            base->DoMap();
        vBases.Union(base->vBases);
        uint32_t from = base->classFlags;
        if (b->IsVirtual()) {
            if (!b->ptrName)
                b->ptrName = NewVbpName(base, this);
            vBases.Union(b);
            classFlags |= 0xD000;
            if (from & 0x1000000)
                classFlags |= 0x2000000;
        } else if (from & 0x1000000) {
            classFlags |= 0x4000;
        }
        classFlags |= from & 0x53001000;
        if (from & 0x80000)
            classFlags |= 0x2000;
        if (!(from & (0x400000 | 0x4000)))
            classFlags |= from & 0xC000000;
        else
            classFlags |= 0x4000;
        if (((from & 0x100000) && !(from & 0x200000)) || (from & 0x8000))
            classFlags |= 0x8000;
        BrowseBaseClassRef(this, base, b->access ? b->access - (AC_Private - 1) : 3,
                           b->IsVirtual(), number);
    }
    if (number > 1)
        classFlags |= CF_HasMI;
    if (!HasMI())
        return;
    FindAmbigBases();
    if (IsObjectModelClass() && !ambigBases.Empty())
        error(M_IncludeNestsTooDeeply, declFile, declLine,
              "Hey bud, you've got ambiguous base classes in this Zub class.",
              Type::Print(ambigBases.head->base, nullptr, nullptr), nullptr);
}

void ClassType::FindAmbigBases()
{
    ambigStepsLeft = kAmbigBudget;
    for (BaseClass* b = bases; b; b = b->next) {
        step();
        ambigBases.Union(b->base->ambigBases);
        if (!b->IsVirtual())
            FindAmbigBase(b->base->bases, b);
    }
    for (BaseClass* v = vBases.head; v; v = v->next) {
        step();
        FindAmbigInVBase(v->base->bases, v);
    }
}

namespace {

// Each non-virtual base in `list` whose own bases are all ambiguous is
// ambiguous when a record after `from` (in the direct-base list, or in the
// virtual-base set) holds it too. True when all of them were.
bool findAmbig(ClassType* cls, BaseClass* list, BaseClass* from, bool inVBase)
{
    bool all = true;
    for (BaseClass* b = list; b; b = b->next) {
        step();
        if (b->IsVirtual())
            continue;
        if (b->base->bases && !findAmbig(cls, b->base->bases, from, inVBase)) {
            all = false;
            continue;
        }
        if (inVBase ? cls->IsBaseOfVBase(b->base, from->next)
                    : cls->IsBaseOfDirectBase(b->base, from->next))
            cls->ambigBases.Union(b);
        else
            all = false;
    }
    return all;
}

} // namespace

bool ClassType::FindAmbigBase(BaseClass* list, BaseClass* direct)
{
    return findAmbig(this, list, direct, false);
}

bool ClassType::FindAmbigInVBase(BaseClass* list, BaseClass* virtualBase)
{
    return findAmbig(this, list, virtualBase, true);
}

bool ClassType::IsBaseOfDirectBase(Type* base, BaseClass* list)
{
    for (BaseClass* b = list; b; b = b->next) {
        step();
        if (isBaseIn(b->base, base, false))
            return true;
    }
    return IsBaseOfVBase(base, vBases.head);
}

bool ClassType::IsBaseOfVBase(Type* base, BaseClass* list)
{
    if (base->IsClassType() && vBases.Find(static_cast<ClassType*>(base)))
        return true;
    for (BaseClass* b = list; b; b = b->next) {
        step();
        if (isBaseIn(b->base, base, true))
            return true;
    }
    return false;
}
