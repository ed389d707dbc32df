// Storage and access sets of variables and of storage reached through
// pointers, written as set records into header list 4.
#include "aliasing.hpp"
#include "ilrecord.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

// Builds numbered aliasing sets for the optimiser and writes them as records. GetAlias sorts a
// variable by its type, its storage and whether its address is taken; for data, the chosen routine
// writes a storage set, then an access set that names it, and stores the access number in the
// variable's object. The predefined sets get their numbers in the constructor and merely collect
// entries while variables and pointer types are processed. ProgramGenerate writes them, so it has
// to run after the last entry is added. Access sets and storage sets are numbered in two separate
// sequences.
Aliasing* theAliasing = nullptr;

namespace {

constexpr uint8_t kSetFlags = 0x11;
const char* const kClassNames[AC_Classes] = {"char",   "short",  "int32",   "int",     "long",
                                             "float",  "double", "ldouble", "pointer", "generic"};
// Writing order of the predefined sets: int32 is never written.
const AliasClass kWritten[] = {AC_Char,   AC_Short,   AC_Int,     AC_Long,   AC_Float,
                               AC_Double, AC_LDouble, AC_Pointer, AC_Generic};

const char* nameOf(VarName* v)
{
    const char* s = v->Signature();
    return s ? s : (v->name ? v->name->text : "");
}

ILObject* objectOf(VarName* v)
{
    ILObjNumber(v);
    return static_cast<ILObject*>(v->ilObject);
}

bool typeBased()
{
    // With the value 1, sets are chosen by type class: an int access names the int, char and
    // generic pointer sets. With other values the pointer sets of all classes are named together.
    return Options.optAliasing == 1;
}

} // namespace

AliasList::~AliasList()
{
    while (first) {
        AliasNode* n = first;
        first = n->next;
        delete n;
    }
    AliasList* rest = next;
    next = nullptr;
    // Each following list is cut loose before it is deleted, so its destructor finds no chain and
    // a long chain does not recurse.
    while (rest) {
        AliasList* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

// Pushes at the front, so Generate writes the entries in reverse order of adding. Duplicates are
// not filtered, and the text pointer is stored as given, so the string must outlive the node.
void AliasList::AddAliasNode(int32_t value, const char* text)
{
    AliasNode* n = new AliasNode(value, text);
    n->next = first;
    first = n;
    ++count;
}

void AliasList::AddILDBchain(ILObject* o)
{
    for (; o; o = o->next)
        if (o->number)
            AddAliasNode(o->number, o->name);
}

void AliasList::Generate(uint8_t kind)
{
    // Twelve bytes of header plus four per entry: a set of 3 takes 24 bytes, with its values at
    // 12, 16 and 20. The count must match the chain, or the loop below would run past the record
    // or leave part of it unset.
    uint32_t size = 12 + 4 * static_cast<uint32_t>(count);
    uint8_t* r = wHeaderBuf.lists[4].Append(kind, size, kSetFlags);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(count));
    int at = 12;
    for (AliasNode* n = first; n; n = n->next, at += 4)
        PutRecord32(r, at, static_cast<uint32_t>(n->value));
}

Aliasing::Aliasing()
    : A_function(1, "A_function"), B_extern(1, "B_extern"), B_function(2, "B_function"),
      B_static(3, "B_static")
{
    static const char* const aNames[AC_Generic] = {
        "A_ptrTo_char", "A_ptrTo_short",  "A_ptrTo_int32",   "A_ptrTo_int",    "A_ptrTo_long",
        "A_ptrTo_float", "A_ptrTo_double", "A_ptrTo_ldouble", "A_ptrTo_pointer"};
    static const char* const tNames[AC_Classes] = {
        "B_addrTaken_char",   "B_addrTaken_short",  "B_addrTaken_int32",   "B_addrTaken_int",
        "B_addrTaken_long",   "B_addrTaken_float",  "B_addrTaken_double",  "B_addrTaken_ldouble",
        "B_addrTaken_pointer", "B_addrTaken_generic"};
    static const char* const pNames[AC_Classes] = {
        "B_ptrTo_char",   "B_ptrTo_short",  "B_ptrTo_int32",   "B_ptrTo_int",    "B_ptrTo_long",
        "B_ptrTo_float",  "B_ptrTo_double", "B_ptrTo_ldouble", "B_ptrTo_pointer", "B_ptrTo_generic"};
    // The numbers follow from the class index: access sets 2 to 10 here, then storage sets 4 to 13
    // for address-taken objects and 14 to 23 for pointer targets. The counters start at 11 and 24
    // and are raised before use, so the first sets made for a variable are 12 and 25.
    for (int k = 0; k < AC_Generic; ++k)
        A_ptrTo[k] = new AliasList(2 + k, aNames[k]);
    for (int k = 0; k < AC_Classes; ++k) {
        B_addrTaken[k] = new AliasList(4 + k, tNames[k]);
        B_ptrTo[k] = new AliasList(14 + k, pNames[k]);
    }
}

Aliasing::~Aliasing()
{
    for (AliasList* l : A_ptrTo)
        delete l;
    for (int k = 0; k < AC_Classes; ++k) {
        delete B_addrTaken[k];
        delete B_ptrTo[k];
    }
    // The global is cleared only when it refers to this object; another unit's sets stay current.
    if (theAliasing == this)
        theAliasing = nullptr;
}

// Classifies the IL representation, not the declared type. AC_None means that no scalar class
// fits, which callers must test before using the result as an index. AC_Int32 and AC_Generic are
// not returned.
AliasClass Aliasing::ClassOf(Type* t)
{
    Type* r = ILRepresentation(t);
    if (!r)
        return AC_None;
    if (r->IsWcharT())
        r = BaseTypeForWcharT();
    uint32_t field = r->kind & 0x700;
    // The size stays 0 for other types, so the size tests below apply to enumerations alone: one
    // of 2 bytes lands in AC_Short, one of 4 in AC_Int.
    int32_t enumSize = r->IsEnumType() ? r->Size() : 0;
    if (field == 0x100 || enumSize == 1)
        return AC_Char;
    if (field == 0x400 || enumSize == 2)
        return AC_Short;
    if (field == 0x200 || enumSize == 4)
        return AC_Int;
    if (r->kind & 0x800)
        return AC_Long;
    if (r->kind & 0x1000)
        return AC_Float;
    if (r->kind & 0x2000)
        return AC_Double;
    if (r->kind & 0x4000)
        return AC_LDouble;
    if ((r->kind & 0xFFF00000) == T_PtrType)
        return AC_Pointer;
    return AC_None;
}

void Aliasing::Add_ptrTo_Bb(AliasList& list)
{
    for (AliasList* b : B_ptrTo)
        list.AddAliasNode(b->number, b->name);
}

void Aliasing::Add_addrTaken_Bb(AliasList& list)
{
    for (AliasList* b : B_addrTaken)
        list.AddAliasNode(b->number, b->name);
}

// The object itself is entered whatever its number, while its members are entered only when they
// are numbered.
void Aliasing::addObject(AliasList& to, ILObject* o, bool members)
{
    to.AddAliasNode(o->number, o->name);
    if (members)
        to.AddILDBchain(o->next);
}

// The set is written at once and then returned so that the caller can name it in an access set;
// the caller deletes it.
AliasList* Aliasing::storageSet(VarName* var, bool members)
{
    AliasList* s = new AliasList(++storageCounter, nameOf(var));
    addObject(*s, objectOf(var), members);
    s->Generate('W');
    return s;
}

// Writes the access set, stores its number in the object and, if asked, in each numbered member,
// then deletes the set. The caller must not use it afterwards, and entries have to be complete
// before the call.
void Aliasing::finishAccess(AliasList* access, ILObject* o, bool members)
{
    access->Generate('V');
    o->aliasSet = access->number;
    if (members)
        for (ILObject* m = o->next; m; m = m->next)
            if (m->number)
                m->aliasSet = access->number;
    delete access;
}

void Aliasing::GetAlias(VarName* var)
{
    Type* t = ILRepresentation(var->type);
    if (!t)
        return;
    bool aggregate = t->IsArray() || t->IsClassType();
    // Storage 'C' is treated like a taken address. This test comes first because such objects can
    // be reached through pointers, so their access sets must name the pointer sets as well.
    if ((var->kind & SK_AddressTaken) || var->storage == 'C') {
        if (t->IsFuncType())
            Alias_function(var);
        else if (!aggregate && ((t->kind & 0x60027F00) || t->IsPtr()))
            Alias_addrTaken_scalar(var);
        else if (aggregate)
            Alias_addrTaken_aggregate(var);
        return;
    }
    // Here the address is not taken. A scalar whose storage is not 'G' gets no set at all, and its
    // object keeps the aliasSet it had.
    if (t->IsFuncType())
        Alias_function(var);
    else if (t->IsArray())
        Alias_array(var);
    else if (t->IsClassType())
        Alias_class(var);
    else if (var->storage == 'G' && !(t->kind & T_Enumerator))
        Alias_static(var);
}

void Aliasing::Alias_function(VarName* var)
{
    ILObject* o = objectOf(var);
    B_function.AddAliasNode(o->number, nameOf(var));
    // 1 is the number of A_function, whose record ProgramGenerate writes at the end.
    o->aliasSet = 1;
}

// The access set names the variable's own storage and B_function, but no pointer sets, since
// GetAlias comes here only when the address is not taken.
void Aliasing::Alias_static(VarName* var)
{
    ILObject* o = objectOf(var);
    B_static.AddAliasNode(o->number, nameOf(var));
    AliasList* s = storageSet(var, false);
    AliasList* a = newAccess(nameOf(var));
    a->AddAliasNode(s->number, s->name);
    a->AddAliasNode(B_function.number, B_function.name);
    delete s;
    finishAccess(a, o, false);
}

void Aliasing::wholeAggregate(VarName* var, ILObject* o, bool global, bool setMembers)
{
    AliasList* s = storageSet(var, true);
    AliasList* a = newAccess(nameOf(var));
    a->AddAliasNode(s->number, s->name);
    if (global)
        a->AddAliasNode(B_function.number, B_function.name);
    // The access set has taken over the number and the name pointer, so the storage set can go
    // before the access set is written.
    delete s;
    finishAccess(a, o, setMembers);
}

// The array and its numbered chain share one access set, so accesses to different elements are not
// told apart.
void Aliasing::Alias_array(VarName* var)
{
    ILObject* o = objectOf(var);
    bool global = var->storage == 'G';
    if (global)
        addObject(B_static, o, true);
    wholeAggregate(var, o, global, true);
}

void Aliasing::Alias_class(VarName* var)
{
    ILObject* o = objectOf(var);
    bool global = var->storage == 'G';
    if (global)
        addObject(B_static, o, true);
    // Each numbered member gets its own pair of sets, so members that do not overlap can be told
    // apart. Its storage set holds the whole object and the members that overlap it, as in a
    // union. Three numbered members give three pairs here and a fourth for the whole object.
    for (ILObject* m = o->next; m; m = m->next) {
        if (!m->number)
            continue;
        AliasList* s = new AliasList(++storageCounter, m->name);
        s->AddAliasNode(o->number, o->name);
        for (ILObject* p = o->next; p; p = p->next)
            if (p->number && p->Overlap(*m))
                s->AddAliasNode(p->number, p->name);
        s->Generate('W');
        AliasList* a = newAccess(m->name);
        a->AddAliasNode(s->number, s->name);
        if (global)
            a->AddAliasNode(B_function.number, B_function.name);
        a->Generate('V');
        m->aliasSet = a->number;
        delete s;
        delete a;
    }
    // The whole object as for an array; the members keep their own sets.
    wholeAggregate(var, o, global, false);
}

void Aliasing::Alias_addrTaken_scalar(VarName* var)
{
    ILObject* o = objectOf(var);
    if (var->storage == 'G')
        B_static.AddAliasNode(o->number, nameOf(var));
    AliasList* s = storageSet(var, false);
    AliasClass k = ClassOf(var->type);
    if (k != AC_None)
        B_addrTaken[k]->AddAliasNode(o->number, nameOf(var));
    AliasList* a = newAccess(nameOf(var));
    // For an int variable under type-based aliasing the pointer sets are 17 for int here, then 14
    // for char and 23 for generic below. Char is left out here because it would be entered twice.
    if (k != AC_None && k != AC_Char) {
        if (typeBased())
            a->AddAliasNode(B_ptrTo[k]->number, B_ptrTo[k]->name);
        else
            Add_ptrTo_Bb(*a);
    }
    if (typeBased()) {
        a->AddAliasNode(B_ptrTo[AC_Char]->number, B_ptrTo[AC_Char]->name);
        a->AddAliasNode(B_ptrTo[AC_Generic]->number, B_ptrTo[AC_Generic]->name);
    }
    a->AddAliasNode(B_function.number, B_function.name);
    a->AddAliasNode(s->number, s->name);
    delete s;
    finishAccess(a, o, false);
}

void Aliasing::Alias_addrTaken_aggregate(VarName* var)
{
    ILObject* o = objectOf(var);
    if (var->storage == 'G')
        addObject(B_static, o, true);
    // An aggregate has no scalar class, so it and its numbered members go into the generic set,
    // and its access set names every pointer set whatever the aliasing option.
    addObject(*B_addrTaken[AC_Generic], o, true);
    AliasList* s = storageSet(var, true);
    AliasList* a = newAccess(nameOf(var));
    a->AddAliasNode(s->number, s->name);
    a->AddAliasNode(B_function.number, B_function.name);
    Add_ptrTo_Bb(*a);
    delete s;
    finishAccess(a, o, true);
}

// Returns the shared access set for storage reached through a pointer to this type, or null when
// the type has no scalar class. The set belongs to this object and is written in ProgramGenerate,
// so callers must not delete it.
AliasList* Aliasing::ScalarAliasDefaults(Type* type)
{
    AliasClass k = ClassOf(type);
    if (k == AC_None || k == AC_Generic)
        return nullptr;
    AliasList* a = A_ptrTo[k];
    Type* r = ILRepresentation(type);
    // A type already seen has made its entries; asking again must not repeat them.
    for (Type* done : defaulted)
        if (done == r)
            return a;
    defaulted.push_back(r);
    if (k == AC_Char || !typeBased()) {
        Add_ptrTo_Bb(*a);
        Add_addrTaken_Bb(*a);
    } else {
        // A float access gets pointer sets 14, 19 and 23 and address-taken sets 9 and 13;
        // B_function follows in either branch.
        a->AddAliasNode(B_ptrTo[AC_Char]->number, B_ptrTo[AC_Char]->name);
        a->AddAliasNode(B_ptrTo[k]->number, B_ptrTo[k]->name);
        a->AddAliasNode(B_ptrTo[AC_Generic]->number, B_ptrTo[AC_Generic]->name);
        a->AddAliasNode(B_addrTaken[k]->number, B_addrTaken[k]->name);
        a->AddAliasNode(B_addrTaken[AC_Generic]->number, B_addrTaken[AC_Generic]->name);
    }
    a->AddAliasNode(B_function.number, B_function.name);
    return a;
}

// Enters the object that stands for the pointer's target in its class's pointer set, and gives it
// the shared access set.
void Aliasing::ScalarTypeAliases(Type* type, int32_t isConst, int32_t isVolatile)
{
    ILObject* o = ILIndType(type, isConst || ILIsConst(type), isVolatile || ILIsVolatile(type));
    AliasList* a = ScalarAliasDefaults(type);
    AliasClass k = ClassOf(type);
    if (!o || !a || k == AC_None)
        return;
    B_ptrTo[k]->AddAliasNode(o->number, o->name);
    o->aliasSet = a->number;
}

// Covers a class object reached through a pointer. Its access set names its own storage,
// B_function and every pointer and address-taken set, regardless of the aliasing option. An
// unnumbered object is left out, but its numbered members are still entered and stamped.
void Aliasing::ClassTypeAliases(Type*, ILObject* o)
{
    AliasList* s = new AliasList(++storageCounter, o->name);
    AliasList* a = newAccess(o->name);
    if (o->number) {
        s->AddAliasNode(o->number, o->name);
        B_ptrTo[AC_Generic]->AddAliasNode(o->number, o->name);
        o->aliasSet = a->number;
    }
    s->AddILDBchain(o->next);
    s->Generate('W');
    B_ptrTo[AC_Generic]->AddILDBchain(o->next);
    a->AddAliasNode(s->number, s->name);
    a->AddAliasNode(B_function.number, B_function.name);
    Add_ptrTo_Bb(*a);
    Add_addrTaken_Bb(*a);
    a->Generate('V');
    for (ILObject* m = o->next; m; m = m->next)
        if (m->number)
            m->aliasSet = a->number;
    delete s;
    delete a;
}

// The order matters: the char object may still add an entry to a pointer set, so it is handled
// before those sets are written.
void Aliasing::ProgramGenerate()
{
    Type* c = CreateBaseType('c', 0);
    if (!c->accessRecords[0]) {
        ILObject* o = ILIndType(c, 0, 0);
        // Made while this unit's sets are current, it is registered already.
        if (Options.optOptimize < 2 || theAliasing != this)
            ScalarTypeAliases(c, 0, 0);
        GenILDB(o);
    }
    // An empty set is neither written nor named in A_function.
    for (AliasList* l : {&B_function, &B_static})
        if (l->count) {
            l->Generate('W');
            A_function.AddAliasNode(l->number, l->name);
        }
    for (AliasClass k : kWritten)
        B_ptrTo[k]->Generate('W');
    for (AliasClass k : kWritten)
        B_addrTaken[k]->Generate('W');
    Add_ptrTo_Bb(A_function);
    Add_addrTaken_Bb(A_function);
    A_function.Generate('V');
    // A_ptrTo has no generic element, so that index would lie past the end of the array.
    for (AliasClass k : kWritten)
        if (k != AC_Generic)
            A_ptrTo[k]->Generate('V');
}
