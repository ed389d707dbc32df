// Debug records of classes in header list 5: the header, the bases, the
// hidden table, base and self pointers, the members and the end.
#include "classmapper.hpp"
#include "dbgrec.hpp"
#include "ilrecord.hpp"
#include "../cxxcurs.hpp"
#include "../cxxdecl1.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/mangle.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../sym/overrides.hpp"
#include "../sym/vftable.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Describes a class to a debugger as a run of binary records appended to header list 5.
// GenClassDebug drives the work: it numbers the component types first, because that may append
// records of their own, and then writes the header, bases, hidden pointers, members, nested types
// and end mark. A kind bit held meanwhile makes a nested request for the same class write just a
// forward header, which ends the recursion for a class that refers to itself. The small writers
// share one pattern: the record size is a fixed part plus the name length, fields go to byte
// offsets, and the name comes last.
constexpr uint32_t kFriendMark = 0x800;   // symbol flag 2048
constexpr uint8_t kEndOfClass = 60;
constexpr uint8_t kBaseClass = 109;
constexpr uint8_t kMemberAttributes = 111;
constexpr uint8_t kMemberFunction = 112;
constexpr uint8_t kNestedType = 113;
constexpr uint8_t kStaticMember = 114;

uint8_t* record(uint8_t op, uint32_t size, uint8_t format)
{
    return wHeaderBuf.lists[5].Append(op, size, format);
}

// A null text and a name that ILNameFits refuses both give 0, and the record is then written
// without a name. A name that is too long is dropped whole, not cut.
size_t fitting(const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    return ILNameFits(n) ? n : 0;
}

void attributes(uint32_t accessOrTwo, uint32_t kindFlags, uint32_t object, const char* name)
{
    size_t n = name ? fitting(name) : 0;
    uint8_t* r = record(kMemberAttributes, static_cast<uint32_t>(16 + n), name ? 41 : 9);
    PutRecord32(r, 4, accessOrTwo);
    PutRecord32(r, 8, kindFlags);
    PutRecord32(r, 12, object);
    if (name) {
        // The length overwrites two bytes of the word just stored at 12, so it has to be written
        // after it. The named form is used for hidden pointers, which pass object 0, so no object
        // number is lost.
        PutRecord16(r, 14, static_cast<uint32_t>(n));
        WriteInstrName(r + 16, name, n);
    }
}

void dataMember(int32_t type, uint32_t flags, uint32_t bits, int32_t offset, const char* name)
{
    size_t n = fitting(name);
    uint8_t* r = record(URMEM, static_cast<uint32_t>(24 + n), 38);
    PutRecord32(r, 4, static_cast<uint32_t>(type));
    PutRecord32(r, 8, flags);
    PutRecord32(r, 12, bits);
    PutRecord32(r, 16, static_cast<uint32_t>(offset));
    PutRecord16(r, 22, static_cast<uint32_t>(n));
    WriteInstrName(r + 24, name, n);
}

// A hidden pointer member: its attributes (named when asked) and its record
// at the offset it has in the class.
void hiddenPointer(VarName* v, uint32_t kindFlag, const char* attributeName, int32_t offset)
{
    attributes(2, kindFlag, 0, attributeName);
    dataMember(DebugTypeNumber(v->type), 0x40000000, 0, offset, v->name->text);
}

// Storage 'G', the static storage token and the template-candidate bit each suffice alone.
// GenClassDebug asks this after it has ruled out functions.
bool isStaticMember(const VarName* v)
{
    return v->storage == 'G' || v->storageToken == ST_Static || (v->kind & SK_TemplateCandidate);
}

// Marks a member that came from an anonymous union with 0x100. When the class being written is
// itself the anonymous union, restricted is true and its members go unmarked.
uint32_t restrictedFlag(const Symbol* s, bool restricted)
{
    return !restricted && (s->kind & SK_AnonUnionMember) ? 0x100 : 0;
}

// With asName null the record gets the function's own mangled name; otherwise that text is used as
// it stands. memberFunction uses the second form to repeat the record under an overridden
// function's signature.
void writeMemberFunction(ClassType* c, VarName* f, uint32_t access, const char* asName)
{
    FuncType* ft = f->type && f->type->IsFuncType() ? static_cast<FuncType*>(f->type) : nullptr;
    uint32_t flags = 0;
    if (ft && (ft->funcFlags & FF_Const))
        flags |= 0x20000000;
    if (ft && (ft->funcFlags & FF_Volatile))
        flags |= 0x10000000;
    if (f->storage == 'G')
        flags |= 0x20000;
    uint32_t slot = 0;
    // Just a virtual function carries a table slot, in the low 20 bits. For others the field stays
    // 0, which is also a possible slot, so a reader must test 0x100000 first.
    if (f->kind & SK_Virtual) {
        flags |= 0x100000;
        if (f->kind & SK_Pure)
            flags |= 0x2000;
        slot = static_cast<VirtualFuncName*>(f)->slot & 0xFFFFF;
    }
    if (f->kind & SK_Generated)
        flags |= 0x40000000;
    if (f->kind & SK_Inline)
        flags |= 0x4000;
    if (f->kind & kFriendMark)
        flags |= 0x80;
    // The result is 1 or 2 for the two special function kinds and 0 for the rest, including
    // symbols without a function type. Kind 1 is named after the class and kind 2 after the class
    // with a tilde, so in a class Box they become Box and ~Box before mangling.
    uint32_t special = ft ? (ft->funcFlags & 0x1 ? 1 : ft->funcFlags & 0x2 ? 2 : 0) : 0;
    std::string name;
    if (asName) {
        name = asName;
    } else {
        std::string base = f->name ? f->name->text : "";
        if (special == 1)
            base = c->NameText();
        else if (special == 2)
            base = std::string("~") + c->NameText();
        if (ft) {
            // Mangled without the function's own qualifiers.
            uint32_t saved = ft->funcFlags;
            // The function type itself is changed for the call and must be put back straight after
            // it. The record loses nothing: flags took both qualifiers above, and the type number
            // below is asked for the restored type.
            ft->funcFlags &= ~(FF_Const | FF_Volatile);
            name = MangleName(base.c_str(), c, ft, 1, 0, nullptr);
            ft->funcFlags = saved;
        } else {
            name = base;
        }
    }
    size_t n = fitting(name.c_str());
    uint8_t* r = record(kMemberFunction, static_cast<uint32_t>(28 + n), 42);
    PutRecord32(r, 4, static_cast<uint32_t>(f->type ? DebugTypeNumber(f->type) : 0));
    PutRecord32(r, 8, access);
    PutRecord32(r, 12, flags);
    PutRecord32(r, 16, special);
    PutRecord32(r, 20, slot);
    PutRecord16(r, 26, static_cast<uint32_t>(n));
    WriteInstrName(r + 28, name.data(), n);
}

// The function's record, then one under the signature of each function it
// overrides whose class has its full records written.
void memberFunction(ClassType* c, VarName* f)
{
    uint32_t access = DebugAccessCode(f->access);
    writeMemberFunction(c, f, access, nullptr);
    if (!(f->kind & SK_Virtual))
        return;
    FuncNameClassTypePtrPtrSet* overridden = static_cast<VirtualFuncName*>(f)->overrides;
    if (!overridden)
        return;
    for (FuncName* o = overridden->First(); o; o = overridden->Next()) {
        ClassType* owner = o->scope && o->scope->IsClassObject() ? o->scope->TheClass() : nullptr;
        // The flag is set when GenClassDebug starts on a class, so an owner whose records are
        // still being written counts too. The extra record differs from the first in its name
        // alone.
        if (owner && (owner->flagBytes[1] & 0x10))
            writeMemberFunction(c, f, access, o->Signature());
    }
}

void staticMember(VarName* v, bool restricted)
{
    // ILObjNumber leaves an object in v->ilObject even if there was none. An object that appears
    // just for this record has its referenced field cleared, while one that existed before keeps
    // its value.
    bool hadObject = v->ilObject != nullptr;
    uint32_t object = ILObjNumber(v);
    if (!hadObject)
        static_cast<ILObject*>(v->ilObject)->referenced = 0;
    v->SetReallyReferenced(nullptr);
    attributes(DebugAccessCode(v->access), 0x20000 | restrictedFlag(v, restricted), object, nullptr);
    const char* sig = v->Signature();
    size_t n = fitting(sig);
    uint8_t* r = record(kStaticMember, static_cast<uint32_t>(16 + n), 41);
    PutRecord32(r, 4, static_cast<uint32_t>(DebugTypeNumber(v->type)));
    PutRecord32(r, 8, v->kind & SK_Generated ? 0x40080000 : 0x80000);
    PutRecord16(r, 14, static_cast<uint32_t>(n));
    WriteInstrName(r + 16, sig, n);
}

void plainMember(VarName* v, bool restricted)
{
    attributes(DebugAccessCode(v->access), 0, 0, nullptr);
    uint32_t flags = 0;
    uint32_t bits = 0;
    if (v->storage == 'F')
        flags |= 0x4000000;
    if (v->type->kind & T_Const)
        flags |= 0x20000000;
    if (v->type->kind & T_Volatile)
        flags |= 0x10000000;
    if (v->kind & SK_Generated)
        flags |= 0x40000000;
    flags |= restrictedFlag(v, restricted);
    // Position and width share one word, with the width in the low byte: bit offset 3 and width 5
    // give 3 * 256 + 5 = 773. A bit-field of width 0 is written as an ordinary member.
    if ((v->kind & SK_Bitfield) && v->bitWidth > 0) {
        flags |= 0x2000000;
        bits = static_cast<uint32_t>(v->bitOffset * 256 + v->bitWidth);
    }
    // DebugNumberOf is enough here because membersOf has already had the type numbered.
    dataMember(DebugNumberOf(v->type), flags, bits, v->Offset(), v->name->text);
}

// A typedef shares the record operation of static data members and is told apart by its flag,
// 0x40000 against 0x80000. Other nested types get their own operation and no name, since the type
// number identifies them.
void typeMember(TypeName* tn, bool restricted)
{
    if (tn->IsTypedefAlias()) {
        const char* text = tn->name ? tn->name->text : "";
        size_t n = fitting(text);
        uint8_t* r = record(kStaticMember, static_cast<uint32_t>(16 + n), 41);
        PutRecord32(r, 4, static_cast<uint32_t>(EmitSubType(tn, tn->type, nullptr)));
        PutRecord32(r, 8, 0x40000);
        PutRecord16(r, 14, static_cast<uint32_t>(n));
        WriteInstrName(r + 16, text, n);
        return;
    }
    uint8_t* r = record(kNestedType, 16, 9);
    PutRecord32(r, 4, static_cast<uint32_t>(DebugTypeNumber(tn->type)));
    // A type name without a recorded access counts as public, which also keeps 0 from reaching
    // DebugAccessCode.
    PutRecord32(r, 8, DebugAccessCode(tn->access ? tn->access : uint8_t(AC_Public)));
    PutRecord32(r, 12, (tn->kind & kFriendMark ? 0x80 : 0) | restrictedFlag(tn, restricted));
}

// The class's own members, in declaration order, with their types numbered.
std::vector<VarName*> membersOf(ClassType* c, bool restricted)
{
    std::vector<VarName*> members;
    for (ScopeChain* l = c->varScope; l; l = l->globalNext) {
        if (!l->IsVar() || l->usage != V_LOCAL)
            continue;
        VarName* v = static_cast<VarChain*>(l)->var;
        // For an anonymous union the scope test leaves out variables that are listed in its chain
        // but belong to another scope.
        if (!v || !v->type || IsHiddenMember(c, v) || (restricted && v->scope != c))
            continue;
        // The returned number is ignored; the call is made so that the type's own records are in
        // the list before this class's header.
        DebugTypeNumber(v->type);
        members.push_back(v);
    }
    return members;
}

std::vector<TypeName*> typesOf(ClassType* c)
{
    std::vector<TypeName*> types;
    for (ScopeChain* l = c->typeScope; l; l = l->globalNext) {
        TypeName* tn = l->IsType() ? static_cast<TypeChain*>(l)->TName() : nullptr;
        if (!tn || l->usage != V_LOCAL || (tn->kind & SK_Generated))
            continue;
        FE_ASSERT(tn->type != NULL);
        // A typedef is numbered as a typedef, which writes its record too. typeMember later asks
        // for the same number while its own record is open, so the work has to be done here.
        if (tn->IsTypedefAlias())
            EmitSubType(tn, tn->type, nullptr);
        else
            DebugTypeNumber(tn->type);
        types.push_back(tn);
    }
    return types;
}

// The numbers of everything the class's records refer to.
void numberComponents(ClassType* c)
{
    if (c->primaryVftable) {
        FE_ASSERT(c->vfptr != NULL);
        DebugTypeNumber(c->vfptr->type);
    }
    for (BaseClass* b = c->bases; b; b = b->next) {
        DebugTypeNumber(b->base);
        if (b->qualifier && b->qualifier != b->base)
            DebugTypeNumber(b->qualifier);
    }
    if (c->IsTemplateClass())
        for (TemplateArg* a = c->TemplateArgs(); a; a = a->next)
            if (a->instanceType)
                DebugTypeNumber(a->instanceType);
    for (BaseClass* b = c->vBases.head; b; b = b->next) {
        FE_ASSERT(b->ptrName != NULL);
        DebugTypeNumber(b->ptrName->type);
    }
    // GenClassDebug tests the same flag before it writes the self pointer, so the two conditions
    // must stay alike.
    if (c->classFlags & CF_OwnVbptr) {
        FE_ASSERT(c->selfptr != NULL);
        DebugTypeNumber(c->selfptr->type);
    }
}

// The header's 0x800 means that the class may not be passed by value. It is unrelated to the
// symbol flag of the same value, which turns into 0x80 here.
uint32_t headerFlags(ClassType* c)
{
    uint32_t flags = 0;
    if (!c->MayPassByValue())
        flags |= 0x800;
    if (c->typeName && (c->typeName->kind & kFriendMark))
        flags |= 0x80;
    if (c->name && (c->classFlags & CF_CompilerGenerated))
        flags |= 0x40000000;
    return flags;
}

// The direct base record of `base` in `derived`.
BaseClass* directBase(ClassType* derived, ClassType* base)
{
    for (BaseClass* b = derived->bases; b; b = b->next)
        if (b->base == base)
            return b;
    return nullptr;
}

// Just the first link of the table's derived list is followed. A table with no link is a root and
// gives null, which ends the walks in GenAllVirtualTablesPointers.
Vftable* firstParent(Vftable* t)
{
    return t->derived.first ? t->derived.first->table : nullptr;
}

} // namespace

uint32_t DebugAccessCode(uint8_t access)
{
    switch (access) {
    case AC_Private: return 0;
    case AC_Protected: return 1;
    case AC_Public: return 2;
    // If execution goes on after the assertion, an unknown access is recorded as private.
    default: FE_ASSERT(!"FALSE"); return 0;
    }
}

void WriteInstrName(uint8_t* destination, const char* name, size_t length)
{
    // memcpy must not be given a null pointer even for zero bytes. A null name has length 0
    // through fitting and so never reaches it.
    if (length)
        std::memcpy(destination, name, length);
}

void GenClassHeader(ClassType* c, int32_t number, uint32_t flags)
{
    // A class key without a header operation gets no header record.
    uint8_t op = DebugClassOp(c->key);
    if (!op)
        return;
    const char* name = c->name ? c->name->text : "";
    size_t n = fitting(name);
    uint8_t* r = record(op, static_cast<uint32_t>(36 + n), 11);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(c->size));
    PutRecord32(r, 12, flags);
    PutRecord16(r, 34, static_cast<uint32_t>(n));
    WriteInstrName(r + 36, name, n);
}

void ClassType::GenAllVirtualTablesPointers()
{
    if (!vftables)
        return;
    for (VftableList::Node* node = vftables->first; node; node = node->next) {
        Vftable* vt = node->table;
        // The primary table's pointer is the class's own vfptr, which GenClassDebug has already
        // written.
        if (vt == primaryVftable)
            continue;
        // Down the first parents to the table's root, adding the offsets
        // of the base subobjects passed; a table reached through a virtual
        // base starts at that base's place in this class.
        ClassType* derived = this;
        int32_t offset = 0;
        Vftable* deeper = vt;
        if (vt->virtualBase) {
            BaseClass* b = vBases.Find(vt->virtualBase);
            FE_ASSERT(b != NULL);
            offset = b->varName ? b->varName->Offset() : 0;
            derived = vt->virtualBase;
            int depth = 0;
            // Tables between vt and the one owned by the virtual base add nothing to the offset,
            // because the virtual base's place in this class already covers them.
            while (deeper && deeper->owner != derived) {
                FE_ASSERT(++depth < 100000);
                deeper = firstParent(deeper);
            }
            FE_ASSERT(deeper != NULL && deeper->owner == derived);
        }
        int depth = 0;
        // Each step finds the parent's owner among the direct bases of the class reached so far,
        // so derived must move along with the table. With a virtual base at 16, a parent's base
        // subobject at 8 inside it and that class's vfptr at 0, the pointer is recorded at 16 + 8
        // + 0 = 24.
        for (Vftable* parent = firstParent(deeper); parent; parent = firstParent(parent)) {
            FE_ASSERT(++depth < 100000);
            FE_ASSERT(parent != NULL);
            FE_ASSERT(derived != parent->owner);
            BaseClass* found = directBase(derived, parent->owner);
            FE_ASSERT(found);
            offset += found->varName ? found->varName->Offset() : 0;
            derived = parent->owner;
        }
        VarName* ptr = derived->vfptr;
        FE_ASSERT(ptr != NULL);
        FE_ASSERT(vt->name != NULL);
        const char* vtbl_name = vt->name->name ? vt->name->name->text : nullptr;
        FE_ASSERT(vtbl_name != NULL);
        hiddenPointer(ptr, 0x10000, vtbl_name, offset + ptr->Offset());
    }
}

void GenClassDebug(ClassType* c, int32_t number)
{
    // An undefined class, or one whose records are already under way further up the call chain,
    // gets a header with 0x200000 and nothing after it. The class flag remembers this until the
    // full records are finished.
    if (!c->IsDefined() || (c->kind & kBeingWritten)) {
        c->classFlags |= kForwardWritten;
        GenClassHeader(c, number, 0x200000);
        return;
    }
    // Must be set before any component is numbered, since a member's type can lead back to this
    // class.
    c->kind |= kBeingWritten;
    c->flagBytes[1] |= 0x10;
    numberComponents(c);
    bool restricted = c->classFlags & CF_AnonUnion;
    std::vector<VarName*> members = membersOf(c, restricted);
    std::vector<TypeName*> types = typesOf(c);
    GenClassHeader(c, number, headerFlags(c));
    for (BaseClass* b = c->bases; b; b = b->next) {
        uint8_t* r = record(kBaseClass, 20, 30);
        PutRecord32(r, 4, static_cast<uint32_t>(DebugNumberOf(b->base)));
        PutRecord32(r, 8, DebugAccessCode(b->access));
        PutRecord32(r, 12, b->IsVirtual() ? 0x100000 : 0);
        // A base without a placed member is recorded at offset 0.
        PutRecord32(r, 16, static_cast<uint32_t>(b->varName ? b->varName->Offset() : 0));
    }
    if (c->primaryVftable) {
        Vftable* vftable = c->primaryVftable;
        FE_ASSERT(vftable->name != NULL);
        hiddenPointer(c->vfptr, 0x10000, vftable->name->name->text, c->vfptr->Offset());
        if (Options.optAllVfptrs)
            c->GenAllVirtualTablesPointers();
    }
    for (BaseClass* v = c->vBases.head; v; v = v->next) {
        char offsetName[16];
        const char* name = nullptr;
        // The attribute name is then the virtual base's own offset as decimal text, such as "16",
        // while the record's offset is that of the pointer. A 32-bit value needs at most 11
        // characters and the zero, so the buffer is large enough.
        if (Options.optDebugNumbers) {
            std::snprintf(offsetName, sizeof offsetName, "%ld",
                          static_cast<long>(v->varName ? v->varName->Offset() : 0));
            name = offsetName;
        }
        hiddenPointer(v->ptrName, 0x8000, name, v->ptrName->Offset());
    }
    if (c->classFlags & CF_OwnVbptr)
        hiddenPointer(c->selfptr, 0x1000, nullptr, c->selfptr->Offset());
    for (VarName* v : members) {
        // One entry stands for all overloads of a name, so its variants are walked here. Functions
        // are tested first, since a static one would otherwise pass for a static data member.
        if (v->type->IsFunc()) {
            for (VarName* f = v->FirstVariant(); f; f = f->NextVariant())
                memberFunction(c, f);
        } else if (isStaticMember(v)) {
            staticMember(v, restricted);
        } else if (!(v->type->kind & T_Enumerator)) {
            // Enumerators get no member record here.
            plainMember(v, restricted);
        }
    }
    for (TypeName* tn : types)
        typeMember(tn, restricted);
    record(kEndOfClass, 4, 1);
    c->classFlags &= ~kForwardWritten;
    c->kind &= ~kBeingWritten;
    // Left until after the end record and the clearing of the bit, so that the enclosing class
    // finds this one complete.
    if (c->container && c->container->IsClassObject())
        DebugTypeNumber(c->container->TheClass());
}

// Writes a header and an end mark as instructions, with no bases or members between them. The
// class gets a number if it has none, but its list 5 records are not started.
void ClassType::GenDbgSymbol()
{
    uint8_t op = DebugClassOp(key);
    if (!op)
        return;
    WI.GenWI(op, static_cast<long>(DebugNumberWithoutRecords(this)), static_cast<unsigned long>(size),
             headerFlags(this), 0ul, 0L, 0L, 0, 0L, name ? name->text : "", WS_INSTR);
    WI.GenWI(kEndOfClass, WS_INSTR);
}
