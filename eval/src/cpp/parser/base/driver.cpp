// The front-end driver: the only way into the C++ front end.
#include "../gen/ilinfo.hpp"
#include "driver.hpp"
#include "diag.hpp"
#include "febridge.hpp"
#include "hashtab.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "srcfile.hpp"
#include "sysserv.hpp"
#include "target.hpp"
#include "textbuf.hpp"
#include "../cxxcurs.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <rt/demangle.hpp>

#include <cctype>
#include <cstring>

// Static objects, constructed in this order and destroyed in reverse.
GlobalState globStruct;
SystemOptions Options;
SystemSpecifics sysSpecifics;

ScopeRecord* nonLocalFileScope;
FuncName* functionToBeSaved;
const char* dummyString;
int32_t stmtNum;

int feEntryActive;
eExpr* exprRootNode;

namespace {
char* resultString;

struct EntryGuard {
    EntryGuard() { ++feEntryActive; }
    ~EntryGuard() { --feEntryActive; }
};
// A bucket array that no record keeps; the next build starts with it.
HashEntry** unclaimedBuckets;
int32_t unclaimedBucketCount;
// Set while the unclaimed array is known to be empty: its entries were given
// back and the name table has made none since (nameTable.Added() then).
bool unclaimedEmpty;
uint32_t unclaimedAddedAt;
// The table made at start-up: the special names live in it for the
// engine's life, so it goes only when the engine ends.
HashEntry** engineBuckets;
int32_t engineBucketCount;

// Gives back the entries of one table (their texts live in the string
// pool) and empties its buckets.
void releaseEntries(HashEntry** buckets, int32_t count)
{
    if (!buckets)
        return;
    if (buckets == nameTable.Buckets())
        nameTable.Renew();
    HashTable::EmptyBuckets(buckets, count, [](HashEntry* e) { delete static_cast<NameTableEntry*>(e); });
}

// Frees a bucket array and its entries unless it is the engine's own.
void dropBuckets(HashEntry** buckets, int32_t count)
{
    if (!buckets || buckets == engineBuckets)
        return;
    releaseEntries(buckets, count);
    feDelete(buckets);
}

constexpr int32_t kNameBuckets = 256;

// The texts of names and literals an expression interns live in
// encodeString and are referred to only by its names, its literals and its
// tokens. While no expression is left (every built record freed), the next
// build gives them back: the literal table is emptied and the arena goes
// back to where the first build found it; the texts made when the engine
// started stay below that mark.
// The printed and mangled texts (nameBuf) likewise: the types that outlive
// the expressions keep theirs in the session's arena (KeptTypeText).
int32_t liveRecords;
bool haveTextMark;
TextBuffer::Mark textMark, typeTextMark;

void releaseExpressionTexts()
{
    if (liveRecords != 0 || feEntryActive != 1)
        return;
    if (!haveTextMark) {
        textMark = encodeString.Here();
        typeTextMark = nameBuf.Here();
        haveTextMark = true;
        return;
    }
    literalTable.Empty();
    ForgetFunctionLiteral();
    encodeString.Release(textMark);
    nameBuf.Release(typeTextMark);
}

// The names of a build go into the unclaimed bucket array, emptied, or into
// a new one.
void newNameTable()
{
    HashEntry** reused = nullptr;
    if (unclaimedBuckets && unclaimedBuckets != engineBuckets && unclaimedBucketCount == kNameBuckets) {
        if (!unclaimedEmpty || nameTable.Added() != unclaimedAddedAt)
            releaseEntries(unclaimedBuckets, unclaimedBucketCount);
        reused = unclaimedBuckets;
    } else {
        dropBuckets(unclaimedBuckets, unclaimedBucketCount);
    }
    unclaimedBuckets = nullptr;
    unclaimedBucketCount = 0;
    unclaimedEmpty = false;
    if (reused)
        nameTable.SetBuckets(reused, kNameBuckets);
    else
        nameTable.create_table(kNameBuckets);
}
}

GlobalState::GlobalState()
{
    for (PgmObjectHandle& h : scopeHandles)
        h.clear();
    for (PgmObjectHandle& h : scopeHandles2)
        h.clear();
}

GlobalState::~GlobalState() {}

void ResetExprGlobals()
{
    GlobalState& g = globStruct;
    dummyString = versionString;
    g.maxSeverity = 0;
    totalMsgCount = infoMsgCount = warningMsgCount = errorMsgCount = 0;
    g.unread1 = g.unread2 = 0;
    g.generateCode = 1;
    functionToBeSaved = nullptr;
    g.severeErrorSeen = 0;
    // The pending extraction and destructor-call bytes belong to one expression:
    // left set by an expression that was not generated, they would make the
    // next expression's finishing step work on an unrelated tree.
    g.semanticBytes[0] = g.semanticBytes[1] = 0;
    g.crossReference = 0;
    g.sourceWords[0] = g.sourceWords[1] = g.sourceWords[2] = 0;
    ResetSourceFiles();
    stmtNum = 0;
    g.firstWord = 0;
    g.ilWord1 = 1;
    g.ilWord0 = 0;
    g.ilShort = 1;
    g.ilByte0 = 0;
    g.statementFlag = 1;
    g.globalTypes = g.discardedTypes = g.globalVars = g.globClassMem = nullptr;
    g.extraScope = nullptr;
    g.currentScope = nullptr;
    g.inConditional = g.afterConditional = 0;
    g.temporariesFlag = 0;
    g.suppressRecording = 0;
    g.unreadBytes[0] = g.unreadBytes[1] = g.unreadBytes[2] = 0;
    g.suppressMessages = 0;
    g.declaratorWord = 0;
    g.declaratorByte = 0;
    g.generationWord = 0;
    Options.bufferInlines = 0;
}

void InternSpecialNames()
{
    static const char* const names[SN_COUNT] = {
        "main", "this", "", nullptr, nullptr, "__dftct", "__dftdt", "__dftbdt", "__dftcpct",
        "__dftcpas", "__vec__new", "__vec__new__place", "__vec__delete", "__vec__copy",
        "__vec__assign", "__classReturn", "defined", "__PureVirtualCalled", "__fdisp",
        "__tdisp", "__mdisp", "__pdisp", "__faddr", nullptr, nullptr, nullptr, "__dtorFlags",
        "__ctordtorBlock", "__isbase", "__prototype", nullptr, "__s", "__i", "__th", "__t"};
    for (int i = 0; i < SN_COUNT; ++i) {
        const char* n = names[i];
        if (i == SN_vecDelete && Options.optDebugHeap)
            n = "__vec__debug__delete";
        if (n)
            globStruct.specialNames[i] = nameTable.Find(n, -1, 0);
    }
    globStruct.specialNames[SN_ctor] = OpName(151, nullptr);
    globStruct.specialNames[SN_dtor] = OpName(152, nullptr);
    globStruct.specialNames[SN_vfp] = OpName(162, nullptr);
    globStruct.specialNames[SN_vtt] = OpName(163, nullptr);
    globStruct.specialNames[SN_vftyp] = OpName(164, nullptr);
    globStruct.specialNames[SN_null] = nullptr;
}

namespace {

// Ends the block objects of a scope chain from `o` outward; classes stay.
void destroyBlocks(PgmObject* o)
{
    while (o) {
        PgmObject* up = o->container;
        if (!o->IsClassObject())
            o->Destroy();
        o = up;
    }
}

PgmObject* mapOneScope(ScopeRecord* scope, PgmObject* parent);

// The front-end scope object of a debugger scope: null for the file scope,
// a block-scope object per block, the class itself for a class scope. When
// the mapping fails part way, the blocks already made for the outer scopes
// go with the failure.
PgmObject* mapScope(ScopeRecord* scope)
{
    FE_ASSERT(scope != nullptr);
    if (scopeIsFile(scope))
        return nullptr;
    PgmObject* parent = mapScope(scopeContainer(scope));
    try {
        return mapOneScope(scope, parent);
    } catch (...) {
        destroyBlocks(parent);
        throw;
    }
}

PgmObject* mapOneScope(ScopeRecord* scope, PgmObject* parent)
{
    if (scopeIsBlock(scope)) {
        CompoundStatement* block = new CompoundStatement(parent);
        ++block->useCount;
        block->debugScope = scope;
        CompoundStatement* outer = block;
        while (outer->container && outer->container->IsBlockObject())
            outer = static_cast<CompoundStatement*>(outer->container);
        block->funcBlock = outer;
        if (parent && parent->IsClassObject() && scopeIsMemberFunc(scope))
            block->memberFuncBlock = block;
        return block;
    }
    FE_ASSERT(scopeIsClass(scope));
    const char* name = scopeClassName(scope, 0, 1);
    FE_ASSERT(name != nullptr);
    NameTableEntry* entry = nameTable.Find(name, -1, 0);
    TypeChain* link = FindType(entry, parent);
    FE_ASSERT(link != nullptr);
    FE_ASSERT(link->TName() != nullptr);
    FE_ASSERT(link->TName()->type && link->TName()->type->IsClassType());
    return static_cast<ClassType*>(link->TName()->type);
}

void restoreLists(ExprRecord* record)
{
    GlobalState& g = globStruct;
    g.globalTypes = record->globalTypes;
    g.discardedTypes = record->discardedTypes;
    g.globalVars = record->globalVars;
    g.globClassMem = record->globClassMem;
    g.currentScope = record->scopeObject;
    g.extraScope = record->extraScope;
    g.lastGlobalVar = LastLink(g.globalVars);
    g.lastGlobalType = LastLink(g.globalTypes);
    g.lastGlobClassMem = LastLink(g.globClassMem);
    if (record->buckets)
        nameTable.SetBuckets(record->buckets, record->bucketCount);
}

void dropResult(uint8_t* lvalue)
{
    feDelete(resultString);
    resultString = nullptr;
    if (lvalue)
        *lvalue = 0;
}

char* generateResult(eExprHandle& root, uint8_t* lvalue)
{
    root->Generate(LOAD_VALUE, 0, 0);
    if (lvalue)
        *lvalue = (root->flags & EF_IsLvalue) ? 1 : 0;
    root->type->Mangle();
    resultString = StrDup(root->type->nonLocalMangledText);
    return resultString;
}

void freeRecord(ExprRecord* record);

// What a failed build made (scope objects, imported names, its bucket
// array) is released at once: the engine's record stays all zero and no
// later exprFree could reach it.
void releaseFailedBuild()
{
    GlobalState& g = globStruct;
    ExprRecord local = {};
    local.scopeObject = g.currentScope;
    local.globalVars = g.globalVars;
    local.globalTypes = g.globalTypes;
    local.globClassMem = g.globClassMem;
    local.discardedTypes = g.discardedTypes;
    local.extraScope = g.extraScope;
    local.nonLocalFileScope = nonLocalFileScope;
    local.buckets = nameTable.Buckets();
    local.bucketCount = nameTable.BucketCount();
    freeRecord(&local);
}

} // namespace

int exprInit()
{
    EntryGuard entry;
    try {
        // The table's first array, made at load, holds nothing yet.
        unclaimedBuckets = nameTable.Buckets();
        unclaimedBucketCount = nameTable.BucketCount();
        unclaimedEmpty = false;
        newNameTable();
        // An engine started again without being ended drops the old table.
        releaseEntries(engineBuckets, engineBucketCount);
        feDelete(engineBuckets);
        engineBuckets = unclaimedBuckets = nameTable.Buckets();
        engineBucketCount = unclaimedBucketCount = nameTable.BucketCount();
        // The texts the start interns stay: the mark is taken again after them.
        haveTextMark = false;
        ResetExprGlobals();
        if (sysSpecifics.parse(0, nullptr) != 0)
            return 0;
        if (optMbcs())
            Options.optMultiByte = 1;
        if (optSignedChar())
            Options.optCharSigned = 1;
        if (optCompat()) {
            Options.optCompatible = 1;
            Options.optLanguageLevel = 1;
        }
        globStruct.classOperandRank = Options.optCompatible ? 8 : 18;
        Cursor.open(nullptr);
        globStruct.voidType = CreateBaseType('v', 0);
        globStruct.intType = CreateBaseType('i', 0);
        globStruct.charType = CreateBaseType('c', 0);
        globStruct.charPtrType = CreatePtrType(globStruct.charType);
        globStruct.funcPtrType = CreatePtrType(CreateFuncType(globStruct.intType));
        globStruct.memPtrHelperType = nullptr;
        return 1;
    } catch (...) {
        return 0;
    }
}

void exprTerm()
{
    EntryGuard entry;
    try {
        DestroyBaseTypes();
        Cursor.close();
    } catch (...) {
    }
    // The names and options kept for the engine's life go with it.
    releaseEntries(engineBuckets, engineBucketCount);
    HashEntry** inUse = nameTable.Buckets();
    if (inUse == engineBuckets || inUse == unclaimedBuckets)
        nameTable.create_table(kNameBuckets);
    dropBuckets(unclaimedBuckets, unclaimedBucketCount);
    unclaimedBuckets = nullptr;
    unclaimedBucketCount = 0;
    feDelete(engineBuckets);
    engineBuckets = nullptr;
    engineBucketCount = 0;
    ReleaseSystemOptions();
    dropResult(nullptr);
}

char* exprBuild(const char* text, ScopeRecord* scope, uint8_t* lvalue, ExprRecord* record)
{
    EntryGuard entry;
    char* result = nullptr;
    try {
        newNameTable();
        ResetExprGlobals();
        ResetSavedErrors();
        dropResult(lvalue);
        releaseExpressionTexts();
        globStruct.ilWord0 = 0;
        DrainPreprocessorInput();
        ppInsertText(text ? text : "");
        ppInputEnded = false;
        globStruct.maxSeverity = 0;
        totalMsgCount = infoMsgCount = warningMsgCount = errorMsgCount = 0;
        // The error limit counts the messages of one expression: the errors
        // of earlier expressions must not abandon this one.
        runningErrorCount = 0;
        globStruct.generateCode = 1;
        globStruct.severeErrorSeen = 0;
        Cursor.Clear();
        Cursor.insertBefore(TKsemicolon, nullptr, 0);
        Cursor.advance();
        nonLocalFileScope = scopeFilescope();
        FE_ASSERT(nonLocalFileScope != nullptr);
        globStruct.currentScope = mapScope(scope);
        eExprHandle root;
        ParseAssignExpr(root);
        if (root && Cursor.value() == OPcomma)
            ParseCommaExpr(root);
        if (!root) {
            PutSavedError();
        } else if (Cursor.value() != TKeof) {
            FlushSavedError();
            ParseError(M_SyntaxErrorExpectedInstead, Text(T_EndExpression), Cursor.current()->TokToString(), nullptr);
        } else {
            FlushSavedError();
            exprRootNode = root.get();
            root->Semantic(0, root);
            exprRootNode = nullptr;
            if (root && root->type && globStruct.generateCode) {
                result = generateResult(root, lvalue);
                GlobalState& g = globStruct;
                if (!record->buckets)
                    ++liveRecords;
                record->scopeObject = g.currentScope;
                record->globalVars = g.globalVars;
                record->globalTypes = g.globalTypes;
                record->globClassMem = g.globClassMem;
                record->discardedTypes = g.discardedTypes;
                record->extraScope = g.extraScope;
                record->nonLocalFileScope = nonLocalFileScope;
                ReleaseNode(record->root);
                record->root = root.get();
                RetainNode(record->root);
                record->buckets = nameTable.Buckets();
                record->bucketCount = nameTable.BucketCount();
            }
        }
    } catch (...) {
        result = nullptr;
    }
    exprRootNode = nullptr;
    if (!result)
        releaseFailedBuild();
    return result;
}

char* exprEval(uint8_t* lvalue, ExprRecord* record)
{
    EntryGuard entry;
    char* result = nullptr;
    try {
        dropResult(lvalue);
        if (!record)
            return nullptr;
        runningErrorCount = 0;
        nonLocalFileScope = record->nonLocalFileScope;
        eExprHandle root(record->root);
        FE_ASSERT(nonLocalFileScope != nullptr);
        restoreLists(record);
        if (root && root->type && globStruct.generateCode)
            result = generateResult(root, lvalue);
    } catch (...) {
        result = nullptr;
    }
    return result;
}

void exprFree(ExprRecord* record)
{
    EntryGuard entry;
    if (!record)
        return;
    if (record->buckets && liveRecords > 0)
        --liveRecords;
    freeRecord(record);
}

namespace {

void freeRecord(ExprRecord* record)
{
    HashEntry** current = nameTable.Buckets();
    int32_t currentCount = nameTable.BucketCount();
    try {
        GlobalState& g = globStruct;
        nonLocalFileScope = record->nonLocalFileScope;
        eExprHandle root(record->root);
        restoreLists(record);
        // The tree goes first: its nodes refer to the scope objects and to
        // the classes of the expression.
        ReleaseNode(record->root);
        record->root = nullptr;
        root.clear();
        // So do the expression's default arguments, which function types
        // built on the engine's own types would keep beyond it.
        ReleaseDefaultArguments(record->buckets);
        PgmObject* scopes = g.currentScope;
        g.currentScope = nullptr;
        destroyBlocks(scopes);
        record->scopeObject = nullptr;
        for (ScopeChain* l = g.globalVars; l;) {
            VarChain* v = static_cast<VarChain*>(l);
            FE_ASSERT(v->Var() != nullptr);
            ScopeChain* next = l->globalNext;
            RemoveVar(v, 1);
            delete v;
            l = next;
        }
        for (ScopeChain* l = g.globalTypes; l; l = l->globalNext) {
            TypeName* t = static_cast<TypeChain*>(l)->TName();
            FE_ASSERT(t != nullptr);
            if (!(t->kind & SK_TemplateArg) && !t->IsTypedefAlias() && t->type &&
                t->type->IsClassType())
                DestroyMembers(static_cast<ClassType*>(t->type));
        }
        for (ScopeChain* l = g.globClassMem; l;) {
            Symbol* s = l->Sym();
            FE_ASSERT(s != nullptr);
            ScopeChain* next = l->globalNext;
            if (l->usage < 2)
                delete s;
            delete l;
            l = next;
        }
        for (ScopeChain* l = g.globalTypes; l;) {
            TypeChain* t = static_cast<TypeChain*>(l);
            ScopeChain* next = l->globalNext;
            RemoveType(t);
            if (l->usage < 2)
                DeleteTypeName(t->TName());
            delete t;
            l = next;
        }
        for (ScopeChain* l = g.discardedTypes; l;) {
            TypeChain* t = static_cast<TypeChain*>(l);
            FE_ASSERT(t->TName() != nullptr);
            ScopeChain* next = l->globalNext;
            if (l->usage < 2)
                DeleteTypeName(t->TName());
            delete t;
            l = next;
        }
        g.globalVars = g.globalTypes = g.globClassMem = g.discardedTypes = nullptr;
        g.lastGlobalVar = g.lastGlobalType = g.lastGlobClassMem = nullptr;
        record->globalVars = record->globalTypes = record->globClassMem = nullptr;
        record->discardedTypes = nullptr;
        ReleaseExpressionIcode();
    } catch (...) {
    }
    // The names of the expression go with it: nothing that outlives it
    // still links through them. Its bucket array is not used again; the
    // one in use by the name table goes when the next build starts.
    bool released = record->buckets != engineBuckets;
    if (released)
        releaseEntries(record->buckets, record->bucketCount);
    if (record->buckets == current) {
        if (current != unclaimedBuckets) {
            dropBuckets(unclaimedBuckets, unclaimedBucketCount);
            unclaimedBuckets = current;
            unclaimedBucketCount = currentCount;
        }
        unclaimedEmpty = released;
        unclaimedAddedAt = nameTable.Added();
    } else {
        dropBuckets(record->buckets, record->bucketCount);
    }
    record->buckets = nullptr;
    record->bucketCount = 0;
    nameTable.SetBuckets(current, currentCount);
}

} // namespace

int Compare(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int x = std::tolower(static_cast<unsigned char>(*a));
        int y = std::tolower(static_cast<unsigned char>(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

char* DemangleName(const char* mangled)
{
    char* rest = nullptr;
    DemangledName* d = Demangle(mangled, rest, DemangleAll);
    char* out = StrDup(d ? d->text() : mangled);
    delete d;
    return out;
}

char* DemangleNameNoParams(const char* mangled)
{
    char* rest = nullptr;
    DemangledName* d = Demangle(mangled, rest, DemangleAll);
    if (!d)
        return StrDup(mangled);
    BuildString b;
    if (d->kind() == DemangledName::MemberVariable) {
        b.Cat(d->qualifier()).Cat("::").Cat(d->unqualified());
    } else {
        const char* t = d->text();
        const char* paren = std::strchr(t, '(');
        b.Cat(t, paren ? static_cast<size_t>(paren - t) : std::strlen(t));
    }
    delete d;
    return StrDup(b.Text());
}
