// The front-end driver: the five entry points of the evaluation engine, the
// per-expression record and the front end's global state.
#ifndef DRIVER_HPP
#define DRIVER_HPP

#include "../cxxexpr.hpp"
#include "../cxxobj.hpp"

#include <cstdint>

struct ScopeRecord;
struct NameTableEntry;
struct HashEntry;
class ScopeChain;
class Type;

// Allocated zero-filled by the engine; 13 words on i386.
struct ExprRecord {
    PgmObject* scopeObject;
    ScopeChain* globalVars;
    ScopeChain* globalTypes;
    ScopeChain* globClassMem;
    ScopeChain* discardedTypes;
    PgmObject* extraScope;
    ScopeRecord* nonLocalFileScope;
    eExpr* root;             // counted reference to the checked tree
    void* engineWords[3];    // the engine's own scope state
    HashEntry** buckets;
    int32_t bucketCount;
};

// Indexes of the special names interned by the token cursor.
enum SpecialName {
    SN_main, SN_this, SN_empty, SN_ctor, SN_dtor, SN_dftct, SN_dftdt, SN_dftbdt, SN_dftcpct,
    SN_dftcpas, SN_vecNew, SN_vecNewPlace, SN_vecDelete, SN_vecCopy, SN_vecAssign,
    SN_classReturn, SN_defined, SN_pureVirtualCalled, SN_fdisp, SN_tdisp, SN_mdisp, SN_pdisp,
    SN_faddr, SN_vfp, SN_vtt, SN_vftyp, SN_dtorFlags, SN_ctordtorBlock, SN_isbase, SN_prototype,
    SN_null, SN_s, SN_i, SN_th, SN_t, SN_COUNT
};

struct GlobalState {
    GlobalState();
    ~GlobalState();
    int32_t firstWord;
    uint8_t statementFlag;
    int32_t maxSeverity;
    int32_t unread1, unread2;
    int32_t sourceWords[3];
    int32_t symbolWord;
    PgmObjectHandle scopeHandles[4];
    PgmObject* currentScope;
    uint8_t inConditional;
    uint8_t afterConditional;
    NameTableEntry* specialNames[SN_COUNT];
    Type* voidType;
    Type* intType;
    Type* charType;
    Type* charPtrType;
    Type* unusedType;
    Type* memPtrHelperType;
    Type* funcPtrType;
    ScopeChain* globalTypes;
    ScopeChain* discardedTypes;
    ScopeChain* globalVars;
    ScopeChain* lastGlobalVar;
    ScopeChain* lastGlobalType;
    ScopeChain* globClassMem;
    ScopeChain* lastGlobClassMem;
    PgmObject* extraScope;
    PgmObjectHandle scopeHandles2[2];
    uint8_t temporariesFlag;
    uint8_t linkageByte;
    uint8_t generateCode;
    uint8_t severeErrorSeen;
    uint8_t crossReference;
    uint8_t suppressRecording;
    uint8_t unreadBytes[3];
    uint8_t suppressMessages;
    int32_t declaratorWord;
    uint8_t declaratorByte;
    uint8_t listingActive;
    uint8_t semanticBytes[2];
    int32_t generationWord;
    uint8_t classOperandRank;
    uint8_t ilByte;
    int32_t ilWord1, ilWord0;
    int16_t ilShort;
    uint8_t ilByte0;
    int32_t ilHeaderWords[2];
};
extern GlobalState globStruct;

extern ScopeRecord* nonLocalFileScope;
// The function whose body is being kept for later generation: cleared for
// every expression; the evaluator never keeps one.
extern class FuncName* functionToBeSaved;
// Set while one of the five entry points runs.
extern int feEntryActive;
// The whole expression while exprBuild checks it; null otherwise.
extern eExpr* exprRootNode;
extern const char* dummyString;
extern int32_t stmtNum;

int exprInit();
void exprTerm();
char* exprBuild(const char* text, ScopeRecord* scope, uint8_t* lvalue, ExprRecord* record);
char* exprEval(uint8_t* lvalue, ExprRecord* record);
void exprFree(ExprRecord* record);

// The per-expression reset.
void ResetExprGlobals();
// Interns the special names (done when the token cursor opens).
void InternSpecialNames();
// Case-insensitive comparison: -1, 0 or 1.
int Compare(const char* a, const char* b);
char* DemangleName(const char* mangled);
char* DemangleNameNoParams(const char* mangled);

#endif
