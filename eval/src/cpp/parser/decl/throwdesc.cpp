// The type-descriptor text of a thrown value: one entry for the thrown
// type or, for a class (or a pointer to one), one for the class and one
// for each public, unambiguous base, with the offsets a handler needs to
// find that base in the thrown object.
#include "throwdesc.hpp"

#include "declhelp.hpp"

#include <string>
#include <vector>

using namespace decl;

namespace {

// Builds the comma-separated match text by walking the base classes of a thrown class depth first,
// carrying the state of the walk in one structure. ThrowDescriptor turns qualifiers and a class
// pointer into a prefix, adds the class itself, and lets walkBases add the bases through append.
// Offsets are kept relative to the thrown class or, below a virtual base, to that virtual base. A
// type that is neither a class nor a pointer to one gives a single entry without a walk.
struct Walk {
    ClassType* thrown;
    std::string prefix;
    bool pointerForm;
    std::vector<ClassType*> seen;
    std::string text;
    int count = 0;
};

void append(Walk& w, ClassType* cls, bool isVirtual, int32_t vbpOffset, bool belowVirtual,
            int32_t offset)
{
    std::string entry;
    // A pointer whose base lies elsewhere than at offset 0 is marked with X0. For a base mangled
    // as B at offset 8, a thrown pointer gives "X0PB:8" and a thrown object "B:8".
    if (w.pointerForm && (isVirtual || belowVirtual || offset != 0))
        entry += "X0";
    entry += w.prefix;
    entry += cls->Mangle();
    if (isVirtual) {
        // With the base pointer at offset 4, a virtual base B gives "B:4:0", and a base D placed 8
        // bytes into it gives "D:4:8".
        entry += ":" + std::to_string(vbpOffset) + ":0";
    } else {
        if (belowVirtual)
            entry += ":" + std::to_string(vbpOffset);
        entry += ":" + std::to_string(offset);
    }
    if (w.count++)
        w.text += ",";
    w.text += entry;
}

// The offset of the pointer to a virtual base inside the thrown class.
int32_t virtualBasePointer(ClassType* thrown, ClassType* vbase)
{
    for (BaseClass* b = thrown->vBases.head; b; b = b->next)
        if (b->base == vbase && b->ptrName)
            return b->ptrName->Offset();
    return 0;
}

void walkBases(Walk& w, ClassType* cls, bool belowVirtual, int32_t vbpOffset, int32_t offset)
{
    for (BaseClass* b = cls->bases; b; b = b->next) {
        ClassType* base = b->base;
        // Skipping a base skips everything above it too, since the recursion is at the end of the
        // loop body.
        if (!base || b->access != AC_Public || GetAccess(nullptr) != AC_Public)
            continue;
        bool isVirtual = b->IsVirtual();
        // A virtual base restarts the offset at 0; otherwise offsets add up, so a base at 8 inside
        // a base at 4 is at 12.
        int32_t here = isVirtual ? 0 : offset + (b->varName ? b->varName->Offset() : 0);
        int32_t vbp = isVirtual ? virtualBasePointer(w.thrown, base) : vbpOffset;
        bool below = belowVirtual || isVirtual;
        ClassType* through = nullptr;
        uint8_t ambiguous = 0;
        // Ambiguity is judged from the thrown class, not from cls, because the handler converts
        // from the complete object.
        FindBaseClass(w.thrown, base, 0, 0, &through, &ambiguous);
        bool listed = false;
        for (ClassType* s : w.seen)
            listed = listed || s == base;
        if (!ambiguous && !listed) {
            w.seen.push_back(base);
            append(w, base, isVirtual, vbp, belowVirtual, here);
        }
        // The recursion runs even for a base that was not listed, as its own bases may still
        // qualify; seen keeps repeated ones out of the text.
        walkBases(w, base, below, vbp, here);
    }
}

} // namespace

std::string ThrowDescriptor(Type* thrown, int& count)
{
    Walk w{nullptr, "", false, {}, {}, 0};
    Type* t = thrown;
    for (;;) {
        if (t->IsQualType()) {
            if (t->kind & T_Const)
                w.prefix += "C";
            if (t->kind & T_Volatile)
                w.prefix += "V";
            t = SubTypeOf(t);
        } else if (t->IsRefType()) {
            t = SubTypeOf(t);
        } else {
            break;
        }
    }
    Type* cls = t;
    if (t->IsPtr()) {
        Type* target = SubTypeOf(t);
        if (Unqualified(target)->IsClassType()) {
            w.pointerForm = true;
            w.prefix += "P";
            // Qualifiers of the pointed-to class follow the P and those of the pointer precede it:
            // a pointer to const gives "PC", a const pointer "CP".
            if (target->IsQualType()) {
                if (target->kind & T_Const)
                    w.prefix += "C";
                if (target->kind & T_Volatile)
                    w.prefix += "V";
            }
            cls = Unqualified(target);
        }
    }
    if (!cls->IsClassType()) {
        w.text = w.prefix + t->Mangle() + ":0";
        count = 1;
        return w.text;
    }
    w.thrown = static_cast<ClassType*>(cls);
    // The size itself is discarded; the call comes before the walk, which reads member offsets.
    w.thrown->Size();
    w.seen.push_back(w.thrown);
    append(w, w.thrown, false, 0, false, 0);
    walkBases(w, w.thrown, false, 0, 0);
    count = w.count;
    return w.text;
}
