// Browse database: collection of objects and references, type encodings
// and the file writer.
#include "browse.hpp"
#include "driver.hpp"
#include "files.hpp"
#include "hashtab.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "srcfile.hpp"
#include "sysserv.hpp"
#include "target.hpp"
#include "xref.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <cstring>
#include <map>
#include <vector>

// Collects browse data in memory while the front end compiles, then serializes it into one binary
// file. The Browse entry points turn classes, symbols, macros and types into indexes in objects or
// offsets in strings, then hand a reference to place, which keeps each range sorted. Blocks form a
// chain through currentBlock: an opener stores the block outside it, and closing goes back to that
// one. DoBrowse needs a name from SetBrowseFileName; it flattens the ranges, replaces block
// serials with final positions, writes the file and resets the collections. Indexes and offsets
// stay valid because objects and strings are append-only until that reset.
static void encodeInto(std::vector<uint8_t>& out, Type* t);

namespace {

struct Object {
    // The low four bits hold the object kind, bits 4 to 6 the storage code and bits 8 and 9 the
    // access. 0x40000 marks a symbol outside a class, 0x10000000 a struct, 0x20000000 a union and
    // 0x40000000 an unnamed object.
    uint32_t flags;
    // Name, text and extra are offsets into strings, while parent is an index into objects. Apart
    // from name, -1 means absent.
    int32_t name;
    int32_t text;
    int32_t parent;
    int32_t extra;
};

struct Reference {
    int32_t line;
    // The low byte is the reference kind; base-class references add access and virtual bits above
    // it.
    uint16_t kind;
    uint16_t column;
    // The meaning depends on kind: object indexes, string offsets or a base position. DoBrowse
    // puts the enclosing block in the first word that the kind leaves free.
    int32_t words[3];
    int32_t block;        // serial of the enclosing block reference, -1 at file level
    bool opensBlock;
    int32_t serial;       // order of making; blocks are named by it
};

struct Range {
    int32_t file;
    int32_t first;
    int32_t last;         // 0 while open
    std::vector<Reference> refs;
};

std::vector<uint8_t> strings;
std::vector<Object> objects;
std::vector<Range> ranges;
// Enumeration types met by encodeInto are keyed here as well. Keys are addresses, so a key is
// meaningful only while its front-end object lives; DoBrowse clears the map first.
std::map<const void*, int> objectOf;   // classes and macros
// The value is the serial of the innermost open block reference, or -1 at file level. A position
// would shift whenever an earlier line gets a new reference; a serial does not.
int32_t currentBlock = -1;             // global index into the flattened references
// Counts the references stored, whereas nextSerial also advances when place replaces one, so the
// two can differ.
int32_t refCount;
int32_t nextSerial;
std::string fileName;

// Range bookkeeping tests only Options.optBrowse, so line ranges keep being tracked while this
// returns false.
bool recording()
{
    return Options.optBrowse && globStruct.generateCode && !globStruct.suppressRecording;
}

// Returns the offset at which the string starts and stores its terminating zero too. Into an empty
// area "ab" goes to 0 and the next string to 3. Equal strings are not shared, and s must not be
// null.
int32_t addString(const char* s)
{
    int32_t at = static_cast<int32_t>(strings.size());
    strings.insert(strings.end(), s, s + std::strlen(s) + 1);
    return at;
}

// Shifting fixes the byte order as little-endian on every host: 0x01020304 is written as 04 03 02
// 01.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// May reallocate objects, so an Object reference held across this call becomes invalid; keep the
// index instead.
int newObject(uint32_t flags, const char* name, int32_t text, int32_t parent)
{
    objects.push_back({flags, addString(name ? name : ""), text, parent, -1});
    return static_cast<int>(objects.size()) - 1;
}

uint32_t accessBits(uint8_t access)
{
    return static_cast<uint32_t>(access & 3) << 8;
}

uint32_t storageCode(char letter)
{
    switch (letter) {
    case 'C': return 16;
    case 'G': return 32;
    case '?': return 48;
    case 'F': return 64;
    default: return 0;
    }
}

uint32_t classKeyBits(ClassType* c)
{
    return c->key == KWstruct ? 0x10000000u : c->key == KWunion ? 0x20000000u : 0;
}

// Returns the same index for repeated calls with one class. The containing class is made first, by
// recursion, so a nested class has a parent index lower than its own.
int classObject(ClassType* c)
{
    auto it = objectOf.find(c);
    if (it != objectOf.end())
        return it->second;
    int parent = -1;
    if (c->container && c->container->IsClassObject())
        parent = classObject(c->container->TheClass());
    uint32_t kind = c->key == KWtemplate ? 7 : c->hasTemplateArgs ? 8 : 4;
    uint32_t flags = kind | classKeyBits(c);
    // An unnamed class still gets an object with a name string; this bit is what tells it apart.
    if ((c->classFlags & CF_Unnameable) || !c->name || c->name->length == 0)
        flags |= 0x40000000u;
    int index = newObject(flags, c->NameText(), -1, parent);
    objectOf[c] = index;
    return index;
}

// The object of a recorded symbol, made once.
int symbolObject(XrefInfo* x)
{
    // The pointer field holds the index plus one, so that null can mean "no object yet": index 0
    // is stored as 1.
    if (x->browseObject)
        return static_cast<int>(reinterpret_cast<intptr_t>(x->browseObject)) - 1;
    int index = -1;
    if (VarName* v = x->varSymbol) {
        bool function = v->type && v->type->IsFuncType();
        uint32_t flags = function ? 3 : v->enumerator ? 11 : 0;
        flags |= storageCode(v->storage) | accessBits(v->access);
        // Class members carry a parent index instead of this bit.
        if (!v->scope || !v->scope->IsClassObject())
            flags |= 0x40000;
        int parent = v->scope && v->scope->IsClassObject() ? classObject(v->scope->TheClass()) : -1;
        int32_t text = -1;
        if (v->type) {
            // A separate buffer is needed because encoding may create class or enum objects, whose
            // names go into strings. Encoding before the text is added keeps the text and its
            // encoding adjacent.
            std::vector<uint8_t> enc;
            encodeInto(enc, v->type);
            text = addString(Type::Print(v->type, v->Print(0, nullptr), nullptr));
            // The encoding follows the declaration text.
            strings.pop_back();
            // The text loses its terminator, the encoding bytes follow directly, and one zero
            // closes the whole. A plain int variable thus ends in 6, 0. The encoding can itself
            // contain zeros, for instance char is code 0, so it cannot be read as a C string.
            strings.insert(strings.end(), enc.begin(), enc.end());
            strings.push_back(0);
        }
        index = newObject(flags, x->name, text, parent);
    } else if (TypeName* t = x->typeSymbol) {
        if (t->IsTypedefAlias()) {
            int32_t text = t->type ? addString(Type::Print(t->type, nullptr, nullptr)) : -1;
            uint32_t flags = 10 | ((t->name && t->name->length == 0) ? 0x40000000u : 0);
            index = newObject(flags, x->name, text, -1);
        } else if (t->type && t->type->IsClassType()) {
            // Going through classObject gives a class one index whether it is reached by its
            // symbol or by its type.
            index = classObject(static_cast<ClassType*>(t->type));
        } else {
            index = newObject(9, x->name, -1, -1);
        }
    } else {
        index = newObject(12, x->name, -1, -1);
    }
    x->browseObject = reinterpret_cast<void*>(static_cast<intptr_t>(index) + 1);
    return index;
}

Range& rangeFor(int file, int line)
{
    for (size_t i = ranges.size(); i-- > 0;) {
        Range& r = ranges[i];
        if (r.file == file && r.first <= line && (r.last == 0 || r.last >= line))
            return r;
    }
    ranges.push_back({file, 1, 0, {}});
    return ranges.back();
}

// Places a reference in line and column order; a reference with the same
// position and object replaces the one there.
void place(int file, int line, int column, uint16_t kind, int32_t w0, int32_t w1, int32_t w2,
           bool opensBlock)
{
    Range& r = rangeFor(file, line);
    // A serial is consumed even when this reference replaces another. The column is stored one
    // higher than passed, so column 0 becomes 1, and is cut to 16 bits.
    Reference ref = {line, kind, static_cast<uint16_t>(column + 1), {w0, w1, w2}, currentBlock,
                     opensBlock, nextSerial++};
    auto it = r.refs.begin();
    for (; it != r.refs.end(); ++it) {
        // A first word of 0 never matches, so plain blocks and try blocks, which pass 0, do not
        // replace one another. Replacement leaves refCount alone because the number of stored
        // references is unchanged.
        if (it->line == line && it->column == ref.column && w0 != 0 && it->words[0] == w0) {
            *it = ref;
            return;
        }
        // Stopping only at a strictly later position puts a new reference after those already at
        // the same line and column.
        if (it->line > line || (it->line == line && it->column > ref.column))
            break;
    }
    r.refs.insert(it, ref);
    ++refCount;
}

// Yields a serial, not a position. It must be called directly after place, before another
// reference takes the next serial.
int32_t lastPlacedIndex()
{
    return nextSerial - 1;
}

} // namespace

// Does not test recording(), so a class object can be made even while references are not being
// collected.
int BrowseClassObject(ClassType* cls)
{
    return classObject(cls);
}

bool BrowseHasClassObject(ClassType* cls)
{
    return objectOf.find(cls) != objectOf.end();
}

// A null or empty name turns output off: DoBrowse then writes nothing and BrowseDeleteFiles
// removes nothing.
void SetBrowseFileName(const char* name)
{
    fileName = name ? name : "";
}

// Serials restart at 0, so the ranges and currentBlock must be cleared with them or old blocks
// would be mistaken for new ones. The file name is kept.
void ResetBrowse()
{
    strings.clear();
    objects.clear();
    ranges.clear();
    objectOf.clear();
    currentBlock = -1;
    refCount = 0;
    nextSerial = 0;
}

void BrowseReference(XrefInfo* x, uint8_t type, int file, int line, int column, int32_t)
{
    if (!recording() || !x)
        return;
    // Type symbols with this kind bit are recorded only for reference types 1 and 4.
    if (x->typeSymbol && (x->typeSymbol->kind & 0x8000) && type != 1 && type != 4)
        return;
    int object = symbolObject(x);
    uint16_t kind;
    switch (type) {
    case 1:
    case 5: kind = 2; break;
    case 3:
    case 10: kind = 1; break;
    case 4: kind = 4; break;
    case 7: kind = 5; break;
    default: kind = 0; break;
    }
    bool opens = false;
    // Kind 2 is also what a macro definition gets. Only functions and classes open a block here;
    // variables and typedefs do not.
    if (kind == 2) {
        if (x->varSymbol && x->varSymbol->type && x->varSymbol->type->IsFuncType())
            opens = true;
        if (x->typeSymbol && !x->typeSymbol->IsTypedefAlias() && x->typeSymbol->type &&
            x->typeSymbol->type->IsClassType()) {
            opens = true;
            ClassType* c = static_cast<ClassType*>(x->typeSymbol->type);
            Object& o = objects[static_cast<size_t>(object)];
            // The object may have been made under another class key, so the old key bits are
            // removed before the current ones are set. 0x10000004 becomes 4 if the key is now
            // neither struct nor union.
            o.flags = (o.flags & ~0x30000000u) | classKeyBits(c);
        }
    }
    // Placed before currentBlock changes, so that the opener records the block outside it.
    // BrowseBlock relies on that to step back out.
    place(file, line, column, kind, object, 0, 0, opens);
    if (opens)
        currentBlock = lastPlacedIndex();
}

void BrowseDefInitRef(XrefInfo* x, const char* init, int file, int line, int column)
{
    if (!recording() || !x)
        return;
    // Uses two words, the object and the offset of the initializer text; the enclosing block goes
    // into the third.
    place(file, line, column, 3, symbolObject(x), addString(init ? init : ""), 0, false);
}

void BrowseClassSizeRef(ClassType* cls, int file, int line, int column)
{
    if (recording())
        place(file, line, column, 6, classObject(cls), 0, 0, false);
}

void BrowseFriendRef(ClassType* cls, ClassType* friendClass, int file, int line, int column)
{
    // The friend comes first and the class that grants friendship second, in both overloads.
    if (recording())
        place(file, line, column, 7, classObject(friendClass), classObject(cls), 0, false);
}

void BrowseFriendRef(ClassType* cls, XrefInfo* friendRecord, int file, int line, int column)
{
    if (recording() && friendRecord)
        place(file, line, column, 7, symbolObject(friendRecord), classObject(cls), 0, false);
}

void BrowseBlock(int begin, int file, int line, int column)
{
    if (!recording())
        return;
    // A nonzero begin opens a block under the current one. Closing adds no reference and ignores
    // the position arguments.
    if (begin) {
        place(file, line, column, 9, 0, 0, 0, false);
        currentBlock = lastPlacedIndex();
        return;
    }
    // The parent of the current block becomes current again.
    for (Range& r : ranges)
        for (Reference& ref : r.refs)
            if (ref.serial == currentBlock) {
                // If block 4 was opened inside block 2, its reference holds 2, which becomes
                // current. The search covers all ranges, since the opener may lie in another one
                // than the closing position.
                currentBlock = ref.block;
                return;
            }
    currentBlock = -1;
}

void BrowseTryOrCatch(int begin, int isCatch, Type* type, TypeName*, int file, int line,
                      int column)
{
    if (!recording())
        return;
    if (!begin) {
        // Try and catch blocks close like plain ones, because their openers also store the
        // enclosing block.
        BrowseBlock(0, file, line, column);
        return;
    }
    // For a handler, kind 13 carries a class object index, while kind 12 carries a string offset:
    // the printed type, or "..." when there is no type.
    if (!isCatch)
        place(file, line, column, 11, 0, 0, 0, false);
    else if (type && type->IsClassType())
        place(file, line, column, 13, classObject(static_cast<ClassType*>(type)), 0, 0, false);
    else
        place(file, line, column, 12, addString(type ? Type::Print(type, nullptr, nullptr) : "..."),
              0, 0, false);
    currentBlock = lastPlacedIndex();
}

void BrowseExceptionSpec(XrefInfo* x, Type* type, TypeName*, int file, int line, int column)
{
    if (!recording() || !x || !type)
        return;
    // Both kinds start with the function's object. The second word is a class index for kind 17
    // and a string offset for kind 16.
    int fn = symbolObject(x);
    if (type->IsClassType())
        place(file, line, column, 17, fn, classObject(static_cast<ClassType*>(type)), 0, false);
    else
        place(file, line, column, 16, fn, addString(Type::Print(type, nullptr, nullptr)), 0, false);
}

void BrowseBaseClassRef(ClassType* derived, ClassType* base, int access, int isVirtual,
                        int position)
{
    if (!recording() || !derived || !base)
        return;
    static const uint16_t kinds[4] = {8, 8, 264, 520};
    // Kind 8 sits in the low byte, with 0x100 added for access 2 and 0x200 for access 3. A virtual
    // base with access 3 gives 0x208 | 0x4000 = 0x4208, which is why DoBrowse masks with 0xFF
    // before comparing with 8.
    uint16_t kind = static_cast<uint16_t>(kinds[access & 3] | (isVirtual ? 0x4000 : 0));
    place(derived->declFile, derived->declLine, 0, kind, classObject(base), classObject(derived),
          position, false);
}

void BrowseThrow(Type* type, TypeName*, int file, int line, int column)
{
    if (!recording() || !type)
        return;
    // Readers must tell the kinds apart: 15 holds an object index, 14 a string offset.
    if (type->IsClassType()) {
        place(file, line, column, 15, classObject(static_cast<ClassType*>(type)), 0, 0, false);
    } else {
        int32_t at = addString(Type::Print(type, nullptr, nullptr));
        place(file, line, column, 14, at, 0, 0, false);
    }
}

void BrowseMacro(NameTableEntry* name, int definition, int file, int line, int column,
                 uint32_t, const char* value)
{
    if (!recording() || !name)
        return;
    auto it = objectOf.find(name);
    int object;
    // Each definition makes a new object and takes over the map entry, so later uses refer to the
    // newest definition while earlier references keep the old index. A use with no object yet
    // makes one too.
    if (definition || it == objectOf.end()) {
        object = newObject(13, name->text, -1, -1);
        if (value)
            objects.back().extra = addString(value);
        objectOf[name] = object;
    } else {
        object = it->second;
    }
    place(file, line, column, definition ? 2 : 0, object, 0, 0, false);
}

void BrowseAnonUnion(VarName* var)
{
    if (!recording() || !var)
        return;
    // The union's object is made by the front end and has no record of
    // its own; it gets one so that the database lists it.
    if (!var->xref)
        var->xref = new XrefInfo(var, nullptr, nullptr);
    // Nothing below adds to objects, so holding this reference is valid.
    Object& o = objects[static_cast<size_t>(symbolObject(var->xref))];
    // symbolObject returns an existing object unchanged, so the storage bits are applied again;
    // for a new object they are already set.
    if (var->storage == 'G' || var->storage == '?' || var->storage == 'F')
        o.flags |= storageCode(var->storage);
    o.flags |= 0x40000000u;
}

void BrowseBeginRange(int file, int line)
{
    if (Options.optBrowse)
        ranges.push_back({file, line, 0, {}});
}

// Closes the newest open range of the file that starts by endLine, then opens another. With 1
// onward open, a call with 20 and 21 leaves 1 to 20 closed and 21 onward open. The new range is
// added even if none was closed.
void BrowseEndRange(int file, int endLine, int newFirstLine)
{
    if (!Options.optBrowse)
        return;
    for (size_t i = ranges.size(); i-- > 0;) {
        Range& r = ranges[i];
        if (r.file == file && r.last == 0 && r.first <= endLine) {
            r.last = endLine;
            break;
        }
    }
    ranges.push_back({file, newFirstLine, 0, {}});
}

// The result is a block serial or -1, meant to be handed back to BrowseSetBlockParent. It loses
// its meaning at ResetBrowse.
int BrowseGetBlockParent()
{
    return currentBlock;
}

void BrowseSetBlockParent(int block)
{
    currentBlock = block;
}

// The encoding goes to out; objects made on the way append their names to
// the string area, so the caller appends out only when it is complete.
static void encodeInto(std::vector<uint8_t>& out, Type* t)
{
    // The format is a prefix code: each wrapper writes its own byte and then what it wraps. A
    // pointer to const char gives 18, 20, 0. A null type adds nothing.
    if (!t)
        return;
    auto byte = [&out](uint8_t b) { out.push_back(b); };
    auto word = [&out](int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    // If the subtype was named through a typedef that already has an object, code 27 and its index
    // replace the expansion. The bytes therefore depend on what was recorded earlier. The cast is
    // unchecked, so x must be a type with a subtype.
    auto sub = [&out, &word](Type* x) {
        TypeWithSubType* w = static_cast<TypeWithSubType*>(x);
        if (w->typeName && w->typeName->xref && w->typeName->xref->browseObject) {
            out.push_back(27);
            word(static_cast<int32_t>(
                reinterpret_cast<intptr_t>(w->typeName->xref->browseObject) - 1));
        } else {
            encodeInto(out, w->subtype);
        }
    };
    FE_ASSERT(!(t->kind & T_OverloadedFunc));
    if (t->IsBaseType()) {
        BaseType* b = static_cast<BaseType*>(t);
        if (b->letter == 'w')
            b = BaseTypeForWcharT();
        uint8_t code;
        switch (b->letter) {
        case 'c': code = 0; break;
        case 's': code = 3; break;
        case 'i':
        case 't': code = 6; break;
        case 'l': code = 9; break;
        case 'f': code = 12; break;
        case 'd': code = 13; break;
        case 'r': code = 14; break;
        default: code = 15; break;
        }
        // Codes below 12 come in threes: plain, signed, unsigned. Unsigned short is 3 + 2 = 5 and
        // signed char is 0 + 1 = 1.
        if (code < 12) {
            if (b->signToken == KWsigned)
                code += 1;
            else if (b->signToken == KWunsigned)
                code += 2;
        }
        byte(code);
    } else if (t->IsArray()) {
        // The dimension precedes the element type: int[3] gives 16, then 3 0 0 0, then 6.
        byte(16);
        word(static_cast<ArrayType*>(t)->dimension);
        sub(t);
    } else if (t->IsFuncType()) {
        FuncType* f = static_cast<FuncType*>(t);
        // The return type comes before the argument count. A function taking char and returning
        // int gives 17, 6, 1 0 0 0, 0.
        byte(17);
        sub(t);
        word(f->argCount);
        for (ArgType* a = f->args; a; a = a->next)
            encodeInto(out, a->type);
    } else if (t->IsPtrType()) {
        byte(18);
        sub(t);
    } else if (t->IsRefType()) {
        byte(19);
        sub(t);
    } else if (t->IsQualType()) {
        // For a type that is both const and volatile, 20 always precedes 21.
        if (t->kind & T_Const) {
            byte(20);
            if (t->kind & T_Volatile)
                byte(21);
        } else {
            byte(21);
        }
        sub(t);
    } else if (t->IsMemPtrType()) {
        MemPtrType* m = static_cast<MemPtrType*>(t);
        byte(25);
        word(classObject(m->ofClass));
        sub(t);
    } else if (t->IsClassType()) {
        ClassType* c = static_cast<ClassType*>(t);
        // A class is written as its object index and its members are not visited, so a class that
        // points to itself cannot cause endless recursion.
        byte(c->key == KWstruct ? 23 : c->key == KWunion ? 24 : 22);
        word(classObject(c));
    } else if (t->IsEnumType()) {
        byte(26);
        EnumType* e = static_cast<EnumType*>(t);
        auto it = objectOf.find(e);
        int index = it != objectOf.end() ? it->second : newObject(9, e->name ? e->name->text : "", -1, -1);
        // Registering the index makes later encodings of the same enumeration reuse this object.
        objectOf[e] = index;
        word(index);
    }
}

void BrowseEncode(Type* t)
{
    // Buffered because encoding may append object names to strings. Unlike the text in
    // symbolObject, no terminating zero is added.
    std::vector<uint8_t> out;
    encodeInto(out, t);
    strings.insert(strings.end(), out.begin(), out.end());
}

void BrowseDeleteFiles()
{
    if (!fileName.empty())
        IOStreamUnlink(fileName.c_str());
}

void DoBrowse()
{
    objectOf.clear();
    if (fileName.empty())
        return;
    // Removing the file keeps an earlier run's database from being taken for this one's. The early
    // returns leave the collected records in place; only a full write resets them.
    if (!globStruct.generateCode || globStruct.maxSeverity >= 12) {
        IOStreamUnlink(fileName.c_str());
        return;
    }
    std::vector<uint8_t> files;
    int fileCount = SourceFileCount();
    for (int i = 0; i < fileCount; ++i) {
        SourceFileEntry* e = SourceFile(i);
        put32(files, static_cast<uint32_t>(addString(e->longName)));
        put32(files, e->timeStamp);
        // Two values share one word: includingFile 2 with tempIncFile 1 gives 0x10002. They stay
        // apart only while includingFile fits in 16 bits.
        put32(files, static_cast<uint32_t>(e->includingFile) | (uint32_t(e->tempIncFile) << 16));
        put32(files, e->includeLine);
        put32(files, e->totals);
    }
    // Maps serials to output positions. If serial 2 was inserted ahead of 0 and 1, it maps to 0
    // and they map to 1 and 2. The walk must follow the same order as the writing loop below.
    std::map<int32_t, int32_t> finalIndex;
    {
        int32_t k = 0;
        for (Range& r : ranges)
            for (Reference& ref : r.refs)
                finalIndex[ref.serial] = k++;
    }
    std::vector<uint8_t> rangeRecords, refRecords;
    int32_t rangesUsed = 0, counted = 0;
    for (Range& r : ranges) {
        // Dropping an empty range does not disturb finalIndex, as it contributes no positions.
        if (r.refs.empty())
            continue;
        ++rangesUsed;
        SourceFileEntry* e = SourceFile(r.file);
        put32(rangeRecords, static_cast<uint32_t>(r.file));
        put32(rangeRecords, static_cast<uint32_t>(r.first));
        // A range still open ends at the totals value of its file, or at 0 if the file has no
        // entry.
        put32(rangeRecords, static_cast<uint32_t>(r.last ? r.last : e ? int32_t(e->totals) : 0));
        // The start index and the count let a reader find this range's slice of the reference
        // records.
        put32(rangeRecords, static_cast<uint32_t>(counted));
        put32(rangeRecords, static_cast<uint32_t>(r.refs.size()));
        for (Reference& ref : r.refs) {
            put32(refRecords, static_cast<uint32_t>(ref.line));
            put16(refRecords, ref.kind);
            put16(refRecords, ref.column);
            // The first word the kind leaves free holds the enclosing block.
            // Words the kind uses; exception specifications and base-class
            // specifiers name no enclosing block.
            int used = (ref.kind & 0xFF) == 8 || ref.kind == 16 || ref.kind == 17 ? 3
                       : ref.kind == 9 || ref.kind == 11                          ? 0
                       : ref.kind == 3 || ref.kind == 7                           ? 2
                                                                                  : 1;
            int32_t w[3] = {ref.words[0], ref.words[1], ref.words[2]};
            // A kind 3 reference gets its block in the third word, kind 2 in the second and kind 9
            // in the first; -1 means file level.
            if (used < 3)
                w[used] = ref.block < 0 ? -1 : finalIndex[ref.block];
            for (int32_t v : w)
                put32(refRecords, static_cast<uint32_t>(v));
            ++counted;
        }
    }
    FE_ASSERT(counted == refCount);
    std::vector<uint8_t> objectRecords;
    for (const Object& o : objects) {
        put32(objectRecords, o.flags);
        put32(objectRecords, static_cast<uint32_t>(o.name));
        put32(objectRecords, static_cast<uint32_t>(o.text));
        put32(objectRecords, static_cast<uint32_t>(o.parent));
        put32(objectRecords, static_cast<uint32_t>(o.extra));
    }
    // This must come before the header is built, because the header records the final size of
    // strings.
    int32_t nameOffset = Options.optBrowseName ? addString(Options.optBrowseName) : -1;
    std::vector<uint8_t> header;
    // Ten words of four bytes make 40, the value of the first word. File, range, object and
    // reference records take 20 bytes each, so the counts here are enough to locate every section.
    for (uint32_t v : {40u, kBrowseMagic, 1u, 9u, static_cast<uint32_t>(nameOffset),
                       static_cast<uint32_t>(fileCount), static_cast<uint32_t>(rangesUsed),
                       static_cast<uint32_t>(objects.size()), static_cast<uint32_t>(counted),
                       static_cast<uint32_t>(strings.size())})
        put32(header, v);
    OutBinFile out;
    out.SetName(fileName.c_str());
    // The part order is the file layout. Strings come last, and the offsets stored in the records
    // count from the start of that area.
    for (const std::vector<uint8_t>* part :
         {&header, &files, &rangeRecords, &objectRecords, &refRecords, &strings})
        if (!part->empty())
            out.Write(part->data(), 1, part->size());
    ResetBrowse();
}
