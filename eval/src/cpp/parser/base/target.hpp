// Target-dependent hooks: enumeration sizes, builtin names, wchar_t,
// linkage texts, generated names, the include search and the target
// records of the intermediate code.
#ifndef TARGET_HPP
#define TARGET_HPP

#include <cstddef>
#include <cstdint>

class EnumType;
class BaseType;
class ClassType;
class VarName;
struct NameTableEntry;
struct LiteralTableEntry;

constexpr int kBuiltinLinkage = 3;

// Fixes signedness, size and mangling letter of an enumeration whose
// smallest and largest enumerator values are known.
void SetEnumSize(EnumType* e, int32_t smallest, int32_t largest, long file, long line,
                 long column);
int CheckLinkage(int linkage, const char* name);
BaseType* BaseTypeForWcharT();
const char* ClassAttributeString(ClassType* cls);
// Formats the 80-bit value (a format for a long double, such as "%25.19Lg")
// into buffer, which holds at least 64 bytes; answers the character count.
int ConvertLongDoubleToCharacter(char* buffer, const char* format, long double value);
void MayBeMultiplyDefined(VarName* var);
NameTableEntry* GetStaticInitTermName(int init, int numbered, unsigned long number);
char* GetUniqueTemplateFuncName(const char* name);
int AllowInline();
// The function symbol of "__memcpy", which must be declared.
VarName* GetMemcpyVar();
int SystemGetILDEExtraSize(VarName* var);
void SystemModifyILDE(VarName* var, void* entry);
void ProcessSystemPragma(const char* text);
const char* LinkageText(int code);

struct InclResult {
    char* name;
    int zero;
};
// The found include file, or null; `quoted` for "..." includes.
InclResult* InclName(const char* name, size_t length, int quoted);
char* CurrentPath();
void FunctionBegin(const char* name);
void FunctionEnd();
LiteralTableEntry* GetFunctionName();
// Drops the literal kept for the function's name (the literal table is
// emptied).
void ForgetFunctionLiteral();
const char* SourceFileNameForIL(int file);
void PreWrite();
void SystemWrite();
void GenTime(void* timeRecord);

// The segmented-cast option, written once until the once-flag is reset.
extern bool seg16CastOptionEmitted;
void EmitSeg16CastOption();
void EmitFar16LinkageOption();
// Writes the compilation's options into the intermediate code.
void GenerateOptions();
// Forgets the once-flags and include paths (tests).
void ResetTargetState();

#endif
