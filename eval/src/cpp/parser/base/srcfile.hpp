// The source-file table: one numbered entry per file read, with its names,
// time stamp and include position, and the template-include lists.
#ifndef SRCFILE_HPP
#define SRCFILE_HPP

#include "festore.hpp"

#include <cstdint>

class ClassType;
class VarName;
class OutTextFile;

// One template instance of a template-include file.
struct TempIncEntry {
    FE_CLASS_ALLOC(TempIncEntry)
    TempIncEntry* next;
    char* text;
    int32_t bucket;
    int32_t length;
    uint8_t undeclared;
    uint8_t written;
};

// A declaration or include that the instances depend on.
struct TempDependNode {
    FE_CLASS_ALLOC(TempDependNode)
    TempDependNode* next;
    char* text;
    ClassType* cls;
    int16_t length;
    int16_t file;
    uint8_t flags[2];
};

struct NameNode {
    NameNode* next;
    char* name;
};

struct SourceFileEntry {
    char* longName;
    char* shortName;
    NameNode* implNames;
    uint32_t timeStamp;
    int32_t bucketCount;
    uint32_t totals;
    uint32_t includeLine;
    uint16_t includingFile;
    uint16_t tempIncFile;
    TempIncEntry* instances;
    TempDependNode* depends;
    uint8_t flags[3];
};

constexpr int kMaxSourceFiles = 32759;

int SetFileNumber(const char* longName, int32_t longLength, const char* shortName,
                  int32_t shortLength, uint32_t stamp, int lookUp);
int GetFileNumber(const char* name, int create);
const char* GetFileName(int number);
const char* GetShortFileName(int number);
void SetFileTotals(int number, uint32_t value);
void SetFileInclude(int number, int includingFile, uint32_t includeLine);
int LineIsFurtherAhead(int32_t newFile, int32_t newLine, int32_t oldFile, int32_t oldLine);
int SourceFileCount();
SourceFileEntry* SourceFile(int number);
// Empties the table (per expression), with every entry's lists.
void ResetSourceFiles();
// Frees an entry's template instances, dependencies and implementation
// names, leaving the lists empty.
void ReleaseTempIncLists(SourceFileEntry& e);
// The name used in messages for a file number.
inline const char* SourceFileName(int number) { return GetShortFileName(number); }
// Enters a source file opened by the token cursor.
void EnterSourceFile(const char* name);

// Template-include records.
void InsertTempIncEntry(int file, ClassType* cls);
void InsertTempIncEntry(int file, VarName* func);
void InsertTempDepend(int file, int otherFile);
void InsertTempDepend(int file, ClassType* cls);
void InsertTempDepend(int file, VarName* var);
void AddImplementationName(int file, const char* name);
void BuildTempIncFiles();
void WriteNewTempincIncludes(OutTextFile& out);
void ResolveIncludeDepend(ClassType* cls, int file);
// Names of the template-include and implementation files.
char* TempIncName(const char* source, int bucket);
char* TempImplementName(const char* source, const char* impl);
void MakeTempIncPath();

#endif
