// Template-include files: the template instances each source file needs,
// with the declarations and includes they depend on, merged into one file
// per source file under the template-include directory.
#include "srcfile.hpp"
#include "diag.hpp"
#include "festore.hpp"
#include "files.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "sysserv.hpp"
#include "target.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t TIMESTAMPSIZE = 14;
const char* const kMarker = "#pragma undeclared";

TempDependNode* appendNode(SourceFileEntry& e, const char* text, ClassType* cls, int file)
{
    TempDependNode* n = new TempDependNode;
    n->next = nullptr;
    n->text = text ? StrDup(text) : nullptr;
    n->cls = cls;
    n->length = static_cast<int16_t>(text ? std::strlen(text) : 0);
    n->file = static_cast<int16_t>(file);
    n->flags[0] = n->flags[1] = 0;
    TempDependNode** at = &e.depends;
    while (*at)
        at = &(*at)->next;
    *at = n;
    return n;
}

int32_t bucketOf(const char* printed, int32_t buckets)
{
    uint32_t h = 0;
    for (const char* p = printed; *p; ++p)
        h = h * 33 + static_cast<uint8_t>(*p);
    return buckets > 0 ? static_cast<int32_t>(h % static_cast<uint32_t>(buckets)) : 0;
}

void prependEntry(SourceFileEntry& t, const std::string& text, int32_t bucket, uint8_t undeclared)
{
    TempIncEntry* e = new TempIncEntry;
    e->text = StrDup(text.c_str());
    e->length = static_cast<int32_t>(text.size());
    e->bucket = bucket;
    e->undeclared = undeclared;
    e->written = 0;
    e->next = t.instances;
    t.instances = e;
}

struct ExistingLine {
    std::string text;
    bool afterMarker;
    bool moveBefore;
};

bool fileExists(const char* name)
{
    FILE* f = IOStreamOpen(name, "rb");
    if (!f)
        return false;
    IOStreamClose(f);
    return true;
}

std::string doubledBackslashes(const std::string& s)
{
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

} // namespace

char* TempIncName(const char* source, int)
{
    if (!Options.optTempInc)
        return nullptr;
    if (!Options.optTempIncDir)
        Options.optTempIncDir = "tempinc";
    BuildString b;
    b.Cat(Options.optTempIncDir);
    char last = b.Last();
    if (last != '\\' && last != '/')
        b.Cat('\\');
    const char* base = std::strrchr(source, '\\');
    base = base ? base + 1 : source;
    const char* dot = std::strrchr(base, '.');
    b.Cat(base, dot ? static_cast<size_t>(dot - base) : std::strlen(base));
    b.Cat(".cpp");
    return StrDup(b.Text());
}

char* TempImplementName(const char* source, const char* impl)
{
    if (!Options.optTempInc)
        return nullptr;
    if (impl) {
        const char* slash = std::strrchr(source, '\\');
        if (impl[0] != '\\' && slash) {
            BuildString b;
            b.Cat(source, static_cast<size_t>(slash - source) + 1).Cat(impl);
            return StrDup(b.Text());
        }
        return StrDup(impl);
    }
    const char* dot = std::strrchr(source, '.');
    if (!dot || !dot[1])
        return nullptr;
    BuildString b;
    b.Cat(source, static_cast<size_t>(dot - source) + 1).Cat('c');
    if (!fileExists(b.Text()))
        return nullptr;
    return StrDup(b.Text());
}

void MakeTempIncPath()
{
    if (!Options.optTempIncDir)
        Options.optTempIncDir = "tempinc";
    std::string dir = Options.optTempIncDir;
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    mkdir(HostFileName(dir.c_str()).c_str(), 0777);
}

void WriteNewTempincIncludes(OutTextFile& out)
{
    const char* main = sysSpecifics.sourceFileName;
    if (!main || !std::strchr(main, '\\'))
        return;
    FE_ASSERT((main[0] == '\\' && main[1] == '\\') || main[1] == ':');
    const char* slash = std::strrchr(main, '\\');
    size_t n = static_cast<size_t>(slash - main);
    if (n == 2 && main[1] == ':')
        ++n;
    std::string dir(main, n);
    out.PutLine(("/*0000000000*/#pragma sourcedir(\"" + doubledBackslashes(dir) + "\")").c_str());
}

void AddImplementationName(int file, const char* name)
{
    SourceFileEntry* e = SourceFile(file);
    if (!e)
        return;
    NameNode* n = static_cast<NameNode*>(feNew(sizeof(NameNode)));
    n->name = StrDup(name);
    n->next = e->implNames;
    e->implNames = n;
}

// The template-include file of file f, or null.
SourceFileEntry* tempIncOf(SourceFileEntry* f)
{
    return f && f->tempIncFile ? SourceFile(f->tempIncFile) : nullptr;
}

void InsertTempIncEntry(int file, ClassType* cls)
{
    SourceFileEntry* f = SourceFile(file);
    SourceFileEntry* t = tempIncOf(f);
    if (!t)
        return;
    SuppressTypeNames(1);
    std::string printed = Type::Print(cls, nullptr, nullptr);
    SuppressTypeNames(0);
    prependEntry(*t, "#pragma define(" + printed + ")", bucketOf(printed.c_str(), f->bucketCount), 0);
    InsertTempDepend(f->tempIncFile, cls);
}

void InsertTempIncEntry(int file, VarName* func)
{
    SourceFileEntry* f = SourceFile(file);
    SourceFileEntry* t = tempIncOf(f);
    if (!t)
        return;
    FE_ASSERT(func->type && func->type->IsFuncType());
    SuppressTypeNames(1);
    std::string name = func->Print(1, nullptr);
    std::string result = Type::Print(static_cast<FuncType*>(func->type)->subtype, nullptr, nullptr);
    SuppressTypeNames(0);
    prependEntry(*t, result + " " + name + ";", bucketOf(name.c_str(), f->bucketCount),
                 (func->kind & SK_DeclaratorBusy) ? 1 : 0);
    // The function type's dependencies: the classes its result and
    // parameters lead to.
    FuncType* ft = static_cast<FuncType*>(func->type);
    if (ClassType* c = GetTheClass(ft->subtype))
        InsertTempDepend(f->tempIncFile, c);
    for (ArgType* a = ft->args; a; a = a->next)
        if (ClassType* c = GetTheClass(a->type))
            InsertTempDepend(f->tempIncFile, c);
}

void InsertTempDepend(int a, int b)
{
    SourceFileEntry* ea = SourceFile(a);
    SourceFileEntry* eb = SourceFile(b);
    if (!ea || !eb)
        return;
    int c = eb->tempIncFile;
    if (c == 0 || c == a)
        return;
    for (TempDependNode* n = ea->depends; n; n = n->next)
        if (n->file == c)
            return;
    appendNode(*ea, nullptr, nullptr, c);
}

void InsertTempDepend(int a, ClassType* cls)
{
    FE_ASSERT(cls != nullptr);
    SourceFileEntry* ea = SourceFile(a);
    if (!ea)
        return;
    if (cls->declFile && (cls->defined || cls->key == 96)) {
        InsertTempDepend(a, static_cast<int>(cls->declFile));
    } else {
        bool known = false;
        for (TempDependNode* n = ea->depends; n; n = n->next)
            if (n->cls == cls)
                known = true;
        if (!known) {
            if (cls->key == 96) {
                appendNode(*ea, nullptr, cls, 0);
            } else {
                std::string text = std::string("class ") + Type::Print(cls, nullptr, nullptr) + ";";
                appendNode(*ea, text.c_str(), cls, 0);
            }
        }
    }
    cls->dependencyRecorded = 1;
}

void InsertTempDepend(int a, VarName* var)
{
    FE_ASSERT(var != nullptr);
    SourceFileEntry* ea = SourceFile(a);
    if (!ea)
        return;
    if (var->scope && var->scope->IsClassObject()) {
        InsertTempDepend(a, var->scope->TheClass());
        return;
    }
    if (var->scope || !var->type)
        return;
    std::string text = std::string("extern ") +
                       Type::Print(var->type, var->Print(0, nullptr), nullptr) + ";";
    for (TempDependNode* n = ea->depends; n; n = n->next)
        if (n->text && static_cast<size_t>(n->length) == text.size() && text == n->text)
            return;
    appendNode(*ea, text.c_str(), nullptr, 0);
}

void ResolveIncludeDepend(ClassType* cls, int a)
{
    SourceFileEntry* ea = SourceFile(a);
    if (!ea || !ea->tempIncFile)
        return;
    int b = ea->tempIncFile;
    for (int i = 1; i < SourceFileCount(); ++i) {
        SourceFileEntry* e = SourceFile(i);
        bool dependsOnB = false;
        for (TempDependNode* n = e->depends; n; n = n->next)
            if (n->file == b)
                dependsOnB = true;
        for (TempDependNode* n = e->depends; n; n = n->next) {
            if (n->cls != cls)
                continue;
            feDelete(n->text);
            n->text = nullptr;
            n->cls = nullptr;
            n->length = 0;
            n->file = static_cast<int16_t>(dependsOnB ? 0 : b);
        }
    }
}

void BuildTempIncFiles()
{
    char* current = CurrentPath();
    bool dirMade = false;
    for (int i = 1; i < SourceFileCount(); ++i) {
        SourceFileEntry& src = *SourceFile(i);
        if (!src.instances)
            continue;
        // 1. Implementation includes, then the file itself, in front.
        std::vector<TempDependNode*> front;
        NameNode none = {nullptr, nullptr};
        for (NameNode* n = src.implNames ? src.implNames : &none; n; n = n->next) {
            TempDependNode* d = new TempDependNode{nullptr, n->name ? StrDup(n->name) : nullptr,
                                                   nullptr, 0, -1, {0, 0}};
            if (!n->name)
                d->text = nullptr;
            front.push_back(d);
        }
        front.push_back(new TempDependNode{nullptr, nullptr, nullptr, 0,
                                           static_cast<int16_t>(i), {0, 0}});
        for (size_t k = front.size(); k-- > 0;) {
            front[k]->next = src.depends;
            src.depends = front[k];
        }
        // 2. Include lines.
        for (TempDependNode* d = src.depends; d; d = d->next) {
            std::string line;
            std::string target;
            if (d->file == -1) {
                char* impl = TempImplementName(src.longName, d->text);
                feDelete(d->text);
                d->text = nullptr;
                if (!impl || !fileExists(impl) || std::strcmp(impl, src.longName) == 0) {
                    feDelete(impl);
                    d->file = 0;
                    continue;
                }
                line = "/*0000000000";
                target = impl;
                feDelete(impl);
            } else if (d->file > 0 && !d->text) {
                SourceFileEntry* f = SourceFile(d->file);
                if (!f)
                    continue;
                char stamp[24];
                std::snprintf(stamp, sizeof stamp, "/*%.10ld", static_cast<long>(f->timeStamp));
                line = stamp;
                target = f->longName;
            } else {
                continue;
            }
            line += "*/#include \"";
            if (!(target[0] == '\\' || (target.size() > 1 && target[1] == ':')))
                line += std::string(current) + "\\";
            line += target + "\"";
            d->text = StrDup(line.c_str());
            d->length = static_cast<int16_t>(line.size());
        }
        // 3. One file per bucket.
        for (;;) {
            TempIncEntry* pick = nullptr;
            for (TempIncEntry* e = src.instances; e; e = e->next)
                if (!e->written && e->bucket >= 0) {
                    pick = e;
                    break;
                }
            if (!pick)
                break;
            int32_t bucket = pick->bucket;
            char* name = TempIncName(src.longName, bucket);
            if (!name)
                break;
            std::vector<ExistingLine> lines;
            bool existed = false;
            {
                InTextFile in(name);
                if (in.IsOpen()) {
                    existed = true;
                    char buf[1002];
                    bool after = false;
                    while (in.GetLine(buf, sizeof buf)) {
                        std::string l = buf;
                        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                            l.pop_back();
                        if (!l.empty() && std::strncmp(kMarker, l.c_str(), l.size()) == 0) {
                            after = true;
                            continue;
                        }
                        lines.push_back({l, after, false});
                    }
                }
            }
            // 4. What the file holds already.
            bool rewrite = false;
            for (TempDependNode* d = src.depends; d; d = d->next) {
                d->flags[1] = 0;
                if (!d->text)
                    continue;
                std::string dt = d->text;
                for (ExistingLine& l : lines) {
                    if (l.text.size() != dt.size())
                        continue;
                    // An equal line is there already (also a declaration line,
                    // which would otherwise be written again on every build).
                    if (l.text == dt) {
                        d->flags[1] = 1;
                        break;
                    }
                    if (dt.size() > TIMESTAMPSIZE && l.text.size() > TIMESTAMPSIZE &&
                        l.text.compare(TIMESTAMPSIZE, std::string::npos, dt, TIMESTAMPSIZE,
                                       std::string::npos) == 0) {
                        d->flags[1] = 1;
                        if (dt.compare(0, TIMESTAMPSIZE, l.text, 0, TIMESTAMPSIZE) > 0) {
                            l.text = dt;
                            rewrite = true;
                        }
                        break;
                    }
                }
            }
            for (TempIncEntry* e = src.instances; e; e = e->next) {
                if (e->written || e->bucket != bucket)
                    continue;
                for (ExistingLine& l : lines) {
                    if (l.text == e->text) {
                        e->written = 1;
                        if (l.afterMarker && !e->undeclared) {
                            l.moveBefore = true;
                            rewrite = true;
                        }
                        break;
                    }
                }
            }
            bool unwritten = false;
            for (TempDependNode* d = src.depends; d; d = d->next)
                if (d->text && !d->flags[1])
                    unwritten = true;
            for (TempIncEntry* e = src.instances; e; e = e->next)
                if (e->bucket == bucket && !e->written)
                    unwritten = true;
            if (!existed || rewrite || unwritten) {
                // 5. Write the merged file.
                if (!dirMade) {
                    MakeTempIncPath();
                    dirMade = true;
                }
                OutTextFile out;
                out.SetName(name);
                out.openFile(0);
                if (out.IsOpen()) {
                    for (ExistingLine& l : lines)
                        if (l.text.compare(0, 3, "/*0") == 0)
                            out.PutLine(l.text.c_str());
                    bool pragmaDone = false;
                    for (TempDependNode* d = src.depends; d; d = d->next) {
                        if (!d->text || d->flags[1])
                            continue;
                        if (!pragmaDone) {
                            WriteNewTempincIncludes(out);
                            pragmaDone = true;
                        }
                        if (d->cls) {
                            std::string t = d->text;
                            error(M_TemplateIncludeFileNeedsDeclaration, 0, 0, t.substr(0, t.find(';')).c_str(), nullptr, nullptr);
                        }
                        out.PutLine(d->text);
                        d->flags[1] = 1;
                    }
                    for (ExistingLine& l : lines)
                        if ((!l.afterMarker || l.moveBefore) && l.text.compare(0, 3, "/*0") != 0)
                            out.PutLine(l.text.c_str());
                    for (TempIncEntry* e = src.instances; e; e = e->next)
                        if (e->bucket == bucket && !e->written && !e->undeclared) {
                            out.PutLine(e->text);
                            e->written = 1;
                        }
                    out.PutLine(kMarker);
                    for (ExistingLine& l : lines)
                        if (l.afterMarker && !l.moveBefore && l.text.compare(0, 3, "/*0") != 0)
                            out.PutLine(l.text.c_str());
                    for (TempIncEntry* e = src.instances; e; e = e->next)
                        if (e->bucket == bucket && !e->written) {
                            out.PutLine(e->text);
                            e->written = 1;
                        }
                }
            }
            for (TempIncEntry* e = src.instances; e; e = e->next)
                if (e->bucket == bucket)
                    e->written = 1;
            feDelete(name);
        }
        // 6. The lists are done with.
        ReleaseTempIncLists(src);
    }
    feDelete(current);
}
