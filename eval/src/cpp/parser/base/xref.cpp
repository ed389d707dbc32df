// Cross-reference records and their listing.
#include "xref.hpp"
#include "browse.hpp"
#include "driver.hpp"
#include "hashtab.hpp"
#include "listing.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "sysserv.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <cpppp.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gathers cross-reference records during a compilation and prints them as a sorted listing. The
// constructor pushes each record on the front of the xrefBase list, and AddReference hangs source
// positions on it. DoXref detaches that list for ListAttrXref, which has Info copy the needed
// facts out of the symbols, builds the optional structure maps, then relinks the records as a
// binary tree that walk prints and deletes. The field next is thus a list link first and a
// left-subtree link later. Macro events take a separate path to the browse data and create no
// record here.
XrefInfo* xrefBase;

const char* readable(NameTableEntry* n)
{
    if (!n)
        return nullptr;
    return n->IsInternal() ? OpText(n->text, nullptr, nullptr) : n->text;
}

bool definitionLike(uint8_t type)
{
    // XR_Initialised is not in this set, so an initialisation marks the record as referenced in
    // AddReference.
    return type == XR_Definition || type == XR_Declaration || type == XR_TypeDefinition;
}

const char* kindText(uint8_t type)
{
    switch (type) {
    case XR_Definition:
    case XR_TypeDefinition:
        return Text(T_Defined);
    case XR_Initialised:
        return Text(T_Initialised);
    default:
        return Text(T_Referenced);
    }
}

// The record's scope texts: class key and class, or block and function.
void scopeTexts(XrefInfo* x, Symbol* s)
{
    PgmObject* scope = s->scope;
    // Both scope texts stay null here, as for an unnamed class below; listRecord then omits the
    // scope part and order puts the record first among equal names.
    if (!scope)
        return;
    if (scope->IsClassObject()) {
        ClassType* c = scope->TheClass();
        if (!c->name || !c->name->length)
            return;
        x->scopeKindText = TokString(c->key);
        // A class local to a function: its enclosing classes, outermost
        // first, each followed by "::", then the local-class text.
        std::vector<ClassType*> chain;
        PgmObject* at = c;
        // The size limit ends the climb even if the container links were to form a cycle.
        while (at && at->IsClassObject() && chain.size() < 4096) {
            chain.push_back(at->TheClass());
            at = at->TheClass()->container;
        }
        // The climb stopped at a block, so the outermost class in the chain is local to a
        // function. For B inside A, chain holds B, A and the reversed loop writes "A::B::" before
        // the closing text.
        if (at && at->IsBlockObject()) {
            BuildString b;
            for (auto i = chain.rbegin(); i != chain.rend(); ++i)
                if ((*i)->name)
                    b.Cat((*i)->name->text).Cat("::");
            b.Cat(Text(T_LocalClass));
            x->scopeNameText = b.TakeArena();
        } else {
            x->scopeNameText = Type::Print(c, nullptr, nullptr);
        }
        return;
    }
    FE_ASSERT(scope->IsBlockObject());
    x->scopeKindText = Text(T_Block);
    // The function whose body holds the block, with its parameter list.
    CompoundStatement* b = static_cast<CompoundStatement*>(scope);
    // The block's own function wins, then that of its funcBlock. With neither, the name is an
    // empty string, not null, so order still treats the record as having a scope name.
    FuncName* f = b->function ? b->function : b->funcBlock ? b->funcBlock->function : nullptr;
    x->scopeNameText = f ? f->Print(1, nullptr) : "";
}

// Sort tree: by name without case, then a record without scope name first.
int order(const XrefInfo* a, const XrefInfo* b)
{
    int c = Compare(a->name ? a->name : "", b->name ? b->name : "");
    if (c)
        return c;
    if (!a->scopeNameText)
        return b->scopeNameText ? -1 : 0;
    if (!b->scopeNameText)
        return 1;
    return Compare(a->scopeNameText, b->scopeNameText);
}

// Smaller records go left through next, equal or larger ones right through child. Both links of x
// must be null on entry, or old list links would become part of the tree. Equal records keep their
// order of insertion; as the list runs newest first, the newest of them is listed first.
void insert(XrefInfo*& root, XrefInfo* x)
{
    XrefInfo** at = &root;
    while (*at)
        at = order(x, *at) < 0 ? &(*at)->next : &(*at)->child;
    *at = x;
}

void put(const char* text)
{
    listingFile->Put(text);
}

void putMessage(int id, const char* a, const char* b = nullptr, const char* c = nullptr)
{
    // The retrieved text belongs to this function and is released once it has been written.
    char* t = RetrieveMessage(MSG_TEXT, id, a, b, c);
    put(t);
    feDelete(t);
}

void listRecord(XrefInfo* x)
{
    // A symbol that was only defined or declared is not printed, but walk still deletes its
    // record.
    if (!(x->flags & XF_Referenced) || (x->flags & XF_NotListed))
        return;
    putMessage(T_XrefName, x->name);
    // The position shown is the head of the reference chain, whatever its type. Without optXref
    // the chain is empty and this part is left out.
    if (x->refs) {
        char pos[48];
        std::snprintf(pos, sizeof pos, "%ld:%ld", static_cast<long>(x->refs->file),
                      static_cast<long>(x->refs->line));
        putMessage(T_XrefDeclared, kindText(x->refs->type), pos);
    }
    if (x->flags & XF_Typedef)
        putMessage(T_XrefTypedef, "typedef");
    if (x->bitWidth > 0) {
        char n[16];
        std::snprintf(n, sizeof n, "%ld", static_cast<long>(x->bitOffset));
        putMessage(T_XrefBitOffset, n);
        std::snprintf(n, sizeof n, "%ld", static_cast<long>(x->bitWidth));
        putMessage(T_XrefBitWidth, n);
    }
    putMessage(T_XrefType, x->typeText ? x->typeText : "");
    if (x->scopeKindText) {
        put(Text(T_Text3030));
        put(x->scopeKindText);
        put(" ");
        put(x->scopeNameText ? x->scopeNameText : "");
    }
    put("\n");
    int onLine = 0;
    for (XrefRef* r = x->refs; r; r = r->next) {
        char item[64];
        std::snprintf(item, sizeof item, "%2.1ld:%-4.1ld(%s)   ", static_cast<long>(r->file),
                      static_cast<long>(r->line), kindText(r->type));
        put(item);
        if (++onLine == 9) {
            put("\n");
            onLine = 0;
        }
    }
    // Ends a partly filled line; after exactly nine or eighteen items the loop has already written
    // the line end.
    if (onLine)
        put("\n");
}

struct MapMember {
    int32_t offset;
    int32_t width;
    std::string name;
};

struct StructMap {
    ClassType* cls;
    std::vector<MapMember> members;
};

// One map per class, struct or union, its members by offset.
std::vector<StructMap> CreateMaps(XrefInfo* list)
{
    std::vector<StructMap> maps;
    for (XrefInfo* x = list; x; x = x->next) {
        // Set by VarInfo for members that are not functions, so Info must have run on the whole
        // list before the maps are built.
        ClassType* c = x->memberClass;
        if (!c || !(c->key == KWclass || c->key == KWstruct || c->key == KWunion))
            continue;
        StructMap* m = nullptr;
        for (StructMap& k : maps)
            if (k.cls == c)
                m = &k;
        if (!m) {
            maps.push_back({c, {}});
            // This pointer is used only within the current pass, because a later push_back may
            // move the vector's elements.
            m = &maps.back();
        }
        // The map holds its own copy of the values, since the record is deleted before PrntMapStr
        // runs.
        MapMember mm = {x->offset, x->bitWidth, x->name ? x->name : ""};
        auto it = m->members.begin();
        // Passing equal offsets keeps members that share one, such as those of a union, in order
        // of arrival. Arrivals at 8, 0, 4 end up as 0, 4, 8.
        while (it != m->members.end() && it->offset <= mm.offset)
            ++it;
        m->members.insert(it, mm);
    }
    return maps;
}

void PrntMapStr(const std::vector<StructMap>& maps)
{
    for (const StructMap& m : maps) {
        for (int id = T_StructMapHeadFirst; id <= T_StructMapHeadLast; ++id)
            put(Text(id));
        char size[16];
        std::snprintf(size, sizeof size, "%ld", static_cast<long>(m.cls->size));
        putMessage(T_StructMapClass, TokString(m.cls->key), m.cls->NameText(), size);
        for (const MapMember& mm : m.members) {
            // A 32-bit value prints in at most 11 characters, sign included, so 16 bytes hold it
            // with its terminator.
            char off[16], width[16];
            std::snprintf(off, sizeof off, "%ld", static_cast<long>(mm.offset));
            std::snprintf(width, sizeof width, "%ld", static_cast<long>(mm.width));
            putMessage(T_StructMapMember, off, width, mm.name.c_str());
        }
    }
}

// In-order traversal that consumes the tree: it recurses into the left subtree and loops down the
// right one. The right link is saved before the record is deleted.
void walk(XrefInfo* x)
{
    while (x) {
        walk(x->next);
        XrefInfo* right = x->child;
        listRecord(x);
        delete x;
        x = right;
    }
}

} // namespace

XrefInfo::XrefInfo(VarName* var, TypeName* tname, Label* label)
    : varSymbol(var), typeSymbol(tname), labelSymbol(label)
{
    FE_ASSERT(var || tname || label);
    // The first non-null argument in the order variable, type, label supplies the name.
    Symbol* s = var ? static_cast<Symbol*>(var) : tname ? static_cast<Symbol*>(tname) : label;
    name = readable(s->name);
    flags = 0;
    next = xrefBase;
    xrefBase = this;
}

// Frees the type text and the reference chain, which the record owns. It does not unlink the
// record from xrefBase, so the caller must have taken it off the list.
XrefInfo::~XrefInfo()
{
    feDelete(typeText);
    while (refs) {
        XrefRef* r = refs;
        refs = r->next;
        delete r;
    }
}

void XrefInfo::AddReference(uint8_t type, int file, int line, int column, int32_t fourth)
{
    FE_ASSERT(name != nullptr);
    FE_ASSERT(varSymbol || typeSymbol || labelSymbol);
    if (line <= 0 || globStruct.suppressRecording)
        return;
    if (type == XR_FrontEnd)
        return;
    // Set whether or not positions are kept, because listRecord depends on it.
    if (!definitionLike(type))
        flags |= XF_Referenced;
    // Keeps the lines of one file ascending while stepping over entries of other files. With 1:10
    // and 1:30 present, 1:20 goes between them and 2:5 goes to the end. On an equal line the new
    // entry goes in front of the existing one.
    if (Options.optXref) {
        XrefRef** at = &refs;
        while (*at) {
            XrefRef* r = *at;
            if (r->file == file && r->line > line)
                break;
            if (r->file == file && r->line == line) {
                // A repeat needs a known column and a nonzero fourth value, both matching. It
                // returns at once, so the browse data does not receive it either.
                if (column >= 0 && r->column == column && fourth != 0 && r->fourth == fourth)
                    return;
                break;
            }
            at = &r->next;
        }
        XrefRef* n = new XrefRef;
        n->next = *at;
        n->line = line;
        n->file = static_cast<uint16_t>(file);
        n->column = static_cast<uint16_t>(column);
        n->fourth = fourth;
        n->type = type;
        *at = n;
    }
    if (Options.optBrowse && globStruct.generateCode && type != XR_TypeDefinition)
        BrowseReference(this, type, file, line, column, fourth);
}

void XrefInfo::Info()
{
    if (varSymbol)
        VarInfo(0);
    else if (typeSymbol)
        TypeInfo(0);
    else if (labelSymbol)
        LabInfo();
}

void XrefInfo::VarInfo(int flag)
{
    // The finished flag makes the work happen once; the symbol pointer is cleared on the way out,
    // so a second run would fail the assertion below.
    if (flags & XF_Finished)
        return;
    flags |= XF_Finished;
    FE_ASSERT(varSymbol != nullptr);
    VarName* v = varSymbol;
    // A nameless symbol, or a caller passing a nonzero flag, suppresses the listing entry and
    // skips the remaining details.
    if (!name || flag) {
        flags |= XF_NotListed;
        varSymbol = nullptr;
        return;
    }
    Type* t = v->type;
    if (t && t->IsFuncType())
        flags |= XF_Function;
    const char* decl = t ? Type::Print(t, v->Print(0, nullptr), nullptr) : "";
    BuildString b;
    if (v->enumerator)
        b.Cat(Text(T_EnumeratorWord)).Cat(' ');
    else if (v->storageToken)
        storageText = TokString(v->storageToken);
    b.Cat(decl);
    typeText = StrDup(b.Text());
    declFile = v->declFile;
    declLine = v->declLine;
    // A negative width means no bit-field, and the record keeps its initial offset of -1 and width
    // of 0.
    if (v->bitWidth >= 0) {
        bitOffset = v->bitOffset;
        bitWidth = v->bitWidth;
    }
    offset = v->offset;
    if (v->IsVirtual())
        if (auto* vf = dynamic_cast<VirtualFuncName*>(v)) {
            // Only the low 20 bits of the slot are kept: 0x100003 gives index 3.
            vftIndex = vf->slot & 0xFFFFF;
            flags |= XF_Virtual;
        }
    scopeTexts(this, v);
    if (v->scope && v->scope->IsClassObject()) {
        if (v->storage != 'G')
            flags |= XF_MemberNotG;
        // Member functions leave memberClass null, which keeps them out of the structure maps.
        if (!(t && t->IsFuncType()))
            memberClass = v->scope->TheClass();
    }
    varSymbol = nullptr;
}

void XrefInfo::TypeInfo(int flag)
{
    if (flags & XF_Finished)
        return;
    flags |= XF_Finished;
    FE_ASSERT(typeSymbol != nullptr);
    TypeName* tn = typeSymbol;
    if (!name || flag) {
        flags |= XF_NotListed;
        typeSymbol = nullptr;
        return;
    }
    // An alias shows the type it stands for, a class its key; whatever remains must be an
    // enumeration.
    if (tn->IsTypedefAlias()) {
        flags |= XF_Typedef;
        typeText = StrDup(tn->type ? Type::Print(tn->type, nullptr, nullptr) : "");
    } else if (tn->type && tn->type->IsClassType()) {
        typeText = StrDup(TokString(static_cast<ClassType*>(tn->type)->key));
    } else {
        FE_ASSERT(tn->type && tn->type->IsEnumType());
        typeText = StrDup("enum");
    }
    declFile = tn->declFile;
    declLine = tn->declLine;
    scopeTexts(this, tn);
    typeSymbol = nullptr;
}

void XrefInfo::LabInfo()
{
    if (flags & XF_Finished)
        return;
    flags |= XF_Finished;
    FE_ASSERT(labelSymbol != nullptr);
    typeText = StrDup(Text(T_Label));
    scopeTexts(this, labelSymbol);
    labelSymbol = nullptr;
}

XrefInfo* GetXrefBase()
{
    return xrefBase;
}

void ListAttrXref(XrefInfo* list)
{
    if (!list || !globStruct.listingActive || !listingFile)
        return;
    ListingFile& l = *listingFile;
    l.section = T_CrossReference;
    for (int id : {T_CrossReference, T_NameAttributes, T_Text3109})
        l.PutLine(Text(id));
    l.PutLine("");
    // Must come first: sorting reads the scope names and the maps read memberClass, both filled in
    // here.
    for (XrefInfo* x = list; x; x = x->next)
        x->Info();
    std::vector<StructMap> maps;
    // Built while the list is still intact, since the loop below reuses next and walk destroys the
    // records.
    if (Options.optXrefMap)
        maps = CreateMaps(list);
    XrefInfo* root = nullptr;
    for (XrefInfo* x = list; x;) {
        // The successor is saved before the links are cleared for insert.
        XrefInfo* next = x->next;
        x->next = x->child = nullptr;
        insert(root, x);
        x = next;
    }
    walk(root);
    l.Put(Text(T_Text3087));
    l.ListNewPage();
    if (Options.optXrefMap) {
        l.section = T_StructureMaps;
        l.PutLine(Text(T_StructureMaps));
        PrntMapStr(maps);
        l.Put(Text(T_Text3102));
    }
}

void DoXref()
{
    XrefInfo* list = xrefBase;
    if (!list || !globStruct.listingActive)
        return;
    // Detached before listing, so xrefBase never points at records that walk has deleted and new
    // records start an empty list.
    xrefBase = nullptr;
    ListAttrXref(list);
}

void DoIncludeList()
{
    ListIncludes();
}

void ResetXref()
{
    while (xrefBase) {
        XrefInfo* x = xrefBase;
        xrefBase = x->next;
        delete x;
    }
}

void XrefMacro(NameTableEntry* name, uint8_t type, int file, int line, int column,
               uint32_t macroNumber, const char* value)
{
    if (line <= 0)
        return;
    // Any type other than XR_Definition is passed on as a use.
    if (Options.optBrowse)
        BrowseMacro(name, type == XR_Definition, file, line, column, macroNumber, value);
}

namespace {

void macroEvent(ppName* name, ppCoords* at, uint8_t type, const char* value)
{
    // All five preprocessor hooks below come through here. Each recorded event takes its own
    // sequence number, even one that XrefMacro then drops for lacking a positive line.
    if (!globStruct.crossReference)
        return;
    FE_ASSERT(name != nullptr);
    FE_ASSERT(at != nullptr);
    NameTableEntry* e = nameTable.Find(name->text, static_cast<int32_t>(name->length), 1);
    uint32_t number = static_cast<uint32_t>(Cursor.NextSequence());
    // The column is lowered by one, so preprocessor column 5 is recorded as 4.
    XrefMacro(e, type, static_cast<int>(at->file), static_cast<int>(at->line),
              static_cast<int>(at->column) - 1, number, value);
}

} // namespace

extern "C" {
void ppMacroDefined(ppName* name, ppCoords* at, uint32_t, uint8_t*)
{
    macroEvent(name, at, XR_Definition, nullptr);
}
// A redefinition is recorded as a further definition.
void ppMacroRedefined(ppName* name, ppCoords* at, uint32_t, uint8_t*)
{
    macroEvent(name, at, XR_Definition, nullptr);
}
// Removing a macro counts as a use of its name, as does the start of an expansion.
void ppMacroUndefed(ppName* name, ppCoords* at, uint8_t*)
{
    macroEvent(name, at, XR_Reference, nullptr);
}
void ppMacroRef(ppName* name, ppCoords* at, uint8_t*)
{
    macroEvent(name, at, XR_Reference, nullptr);
}
void ppMacroBeginExp(ppName* name, ppCoords* at, uint8_t*)
{
    macroEvent(name, at, XR_Reference, nullptr);
}
}
