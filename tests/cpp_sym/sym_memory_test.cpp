// Memory over many expressions: every import and lookup of an expression
// is released when the expression is freed.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"

#include "base/hashtab.hpp"

#include <malloc.h>

#include <string>
#include <vector>

namespace {

class Memory : public SymTest {};

size_t inUse()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST_F(Memory, TenThousandImportingExpressionsLeaveTheHeapFlat)
{
    ScopeRecord* v = sym::cls(sym::file, "V", 8);
    ScopeRecord* a = sym::cls(sym::file, "A", 16);
    ScopeRecord* b = sym::cls(sym::file, "B", 16);
    ScopeRecord* d = sym::cls(sym::file, "D", 40);
    ScopeRecord* in = sym::cls(*d, "In", 4, "Q2_1D2In");
    sym::base(*a, *v, 0, true);
    sym::base(*b, *v, 4, true);
    sym::base(*d, *a, 0);
    sym::base(*d, *b, 16);
    sym::var(*v, "m", "i", 4);
    sym::var(*in, "k", "PQ2_1D2In");
    sym::var(sym::file, "obj", "1D");
    sym::var(sym::file, "nested", "RQ2_1D2In");
    sym::var(sym::file, "mp", "M1DA3_P1V");
    sym::enumeration(sym::file, "En", 2, true);
    sym::var(sym::file, "e", "E2En");
    ScopeRecord* fn = sym::block(sym::file);
    sym::var(*fn, "local", "P1A");
    auto one = [&] {
        CompoundStatement* blk = Block(fn);
        VarChain* o = FindVar(N("obj"), nullptr);
        ASSERT_NE(o, nullptr);
        ClassType* dc = GetClassType(o->var->type);
        ASSERT_NE(FindVar(N("m"), dc), nullptr);
        VarChain* n = FindVar(N("nested"), nullptr);
        ASSERT_NE(n, nullptr);
        ASSERT_NE(FindVar(N("k"), GetClassType(n->var->type)), nullptr);
        ASSERT_NE(FindVar(N("mp"), nullptr), nullptr);
        ASSERT_NE(FindVar(N("e"), nullptr), nullptr);
        ASSERT_NE(FindVar(N("local"), blk), nullptr);
        ASSERT_TRUE(Abandons([&] { DemangleType("1D3", nullptr); }));
    };
    // The texts of the names an expression interns and the mangled texts
    // of its classes stay for the whole session by design (arenas are never
    // freed); a second loop that only interns the same names and mangles
    // classes of the same names measures that part of the growth.
    one();
    std::vector<std::string> names;
    for (int32_t i = 0; i < nameTable.BucketCount(); ++i)
        for (HashEntry* e = nameTable.Buckets()[i]; e; e = e->bucketLink)
            names.emplace_back(e->text, static_cast<size_t>(e->length));
    ASSERT_GT(names.size(), 20u);
    NextExpression();
    auto internOnly = [&] {
        for (const std::string& n : names)
            N(n.c_str());
        ClassType* outer = new ClassType(72, N("D"), nullptr);
        ClassType* made[] = {outer, new ClassType(72, N("In"), outer),
                             new ClassType(72, N("V"), nullptr), new ClassType(72, N("A"), nullptr),
                             new ClassType(72, N("B"), nullptr)};
        for (ClassType* c : made)
            c->Mangle();
        for (ClassType* c : made)
            delete c;
        NextExpression();
    };
    auto imports = [&] {
        one();
        NextExpression();
    };
    for (int i = 0; i < 200; ++i)
        imports();
    size_t start = inUse();
    for (int i = 0; i < 10000; ++i)
        internOnly();
    size_t kept = inUse() - start;
    start = inUse();
    for (int i = 0; i < 10000; ++i)
        imports();
    size_t grown = inUse() - start;
    EXPECT_LT(grown, kept + 64 * 1024) << "names alone " << kept << ", with imports " << grown;
}

} // namespace
