// The source-file table.
#include "srcfile.hpp"
#include "diag.hpp"
#include "festore.hpp"
#include "options.hpp"
#include "sysserv.hpp"

#include <cpppp.hpp>

#include <cstring>
#include <new>

namespace {

SourceFileEntry* entries;
int capacity;
int used;

void freeEntry(SourceFileEntry& e)
{
    feDelete(e.longName);
    feDelete(e.shortName);
    ReleaseTempIncLists(e);
}

void construct(SourceFileEntry& e, int number)
{
    std::memset(&e, 0, sizeof e);
    e.bucketCount = Options.optSrcWord > 0 ? Options.optSrcWord : 1;
    e.tempIncFile = static_cast<uint16_t>(number);
    e.flags[1] = Options.optSrcFlag;
}

} // namespace

void ReleaseTempIncLists(SourceFileEntry& e)
{
    while (e.instances) {
        TempIncEntry* t = e.instances;
        e.instances = t->next;
        feDelete(t->text);
        delete t;
    }
    while (e.depends) {
        TempDependNode* d = e.depends;
        e.depends = d->next;
        feDelete(d->text);
        delete d;
    }
    while (e.implNames) {
        NameNode* n = e.implNames;
        e.implNames = n->next;
        feDelete(n->name);
        feDelete(n);
    }
}

void ResetSourceFiles()
{
    for (int i = 0; i < used; ++i)
        freeEntry(entries[i]);
    feDelete(entries);
    entries = nullptr;
    capacity = used = 0;
}

int SourceFileCount()
{
    return used;
}

SourceFileEntry* SourceFile(int number)
{
    return number >= 0 && number < used ? &entries[number] : nullptr;
}

int SetFileNumber(const char* longName, int32_t longLength, const char* shortName,
                  int32_t shortLength, uint32_t stamp, int lookUp)
{
    FE_ASSERT(longName != nullptr);
    size_t n = longLength > 0 ? static_cast<size_t>(longLength) : std::strlen(longName);
    if (lookUp) {
        for (int i = 0; i < used; ++i)
            if (std::strlen(entries[i].longName) == n &&
                std::memcmp(entries[i].longName, longName, n) == 0)
                return i;
        // Not found: the name is entered like a new one.
    }
    if (used >= kMaxSourceFiles) {
        ppCoords at;
        ppGetCoords(&at);
        error(M_TooManySourceFilesOpen, at.file, at.line, nullptr, nullptr, nullptr);
        return used - 1;
    }
    if (used == capacity) {
        SourceFileEntry* grown =
            static_cast<SourceFileEntry*>(feNew(sizeof(SourceFileEntry) * (capacity + 20)));
        for (int i = 0; i < capacity + 20; ++i)
            construct(grown[i], i);
        if (used)
            std::memcpy(grown, entries, sizeof(SourceFileEntry) * used);
        feDelete(entries);
        entries = grown;
        capacity += 20;
    }
    SourceFileEntry& e = entries[used];
    construct(e, used);
    e.longName = StrNDup(longName, n);
    if (shortName)
        e.shortName = StrNDup(shortName, shortLength > 0 ? static_cast<size_t>(shortLength)
                                                         : std::strlen(shortName));
    e.timeStamp = stamp;
    e.flags[2] = 0;
    return used++;
}

int GetFileNumber(const char* name, int create)
{
    for (int i = 0; i < used; ++i)
        if (std::strcmp(entries[i].longName, name) == 0)
            return i;
    if (!create)
        return -1;
    return SetFileNumber(name, 0, nullptr, 0, GetFileStamp(name), 0);
}

const char* GetFileName(int number)
{
    if (number < 0 || number >= used)
        return "src.h";
    return entries[number].longName;
}

const char* GetShortFileName(int number)
{
    if (number < 0 || number >= used)
        return "src.h";
    return entries[number].shortName ? entries[number].shortName : entries[number].longName;
}

void SetFileTotals(int number, uint32_t value)
{
    if (number >= 0 && number < used)
        entries[number].totals = value;
}

void SetFileInclude(int number, int includingFile, uint32_t includeLine)
{
    if (number >= 0 && number < used) {
        entries[number].includingFile = static_cast<uint16_t>(includingFile);
        entries[number].includeLine = includeLine;
    }
}

int LineIsFurtherAhead(int32_t newFile, int32_t newLine, int32_t oldFile, int32_t oldLine)
{
    FE_ASSERT(newFile != oldFile);
    if (oldFile == -1)
        return 1;
    if (newFile == -1)
        return 0;
    // Walks up the include chain; a file outside the table, or a chain that
    // does not descend, ends the walk.
    if (newFile > oldFile) {
        int result = 1;
        int f = newFile;
        for (int steps = 0; f > oldFile && f < used && steps < used; ++steps) {
            int inc = entries[f].includingFile;
            if (inc == oldFile && !(static_cast<uint32_t>(oldLine) < entries[f].includeLine))
                result = 0;
            if (inc >= f)
                break;
            f = inc;
        }
        return result;
    }
    int result = 0;
    int f = oldFile;
    for (int steps = 0; f > newFile && f < used && steps < used; ++steps) {
        int inc = entries[f].includingFile;
        if (inc == newFile && static_cast<uint32_t>(newLine) >= entries[f].includeLine)
            result = 1;
        if (inc >= f)
            break;
        f = inc;
    }
    return result;
}

void EnterSourceFile(const char* name)
{
    SetFileNumber(name, 0, name, 0, GetFileStamp(name), 0);
}
