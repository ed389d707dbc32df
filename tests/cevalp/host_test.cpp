// The parser's type-name lookups answered by the evaluator runtime over a fake
// host: contexts, their nesting and the symbols found in each.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "evalprot.hpp"
#include "exprnode.hpp"

extern "C" ExprNode *ParseExpr_C(const char *text);

namespace {

// Context 1 is the file level; context 2 a function scope inside it.
struct Symbol {
  std::uint32_t ctx;
  std::string name;
  bool type;  // found by the type-name search, else by the data search
  std::vector<std::uint8_t> record;
};
std::vector<Symbol> symbols;
bool context_query_fails = false;
// The type-name searches the runtime made of each name.
std::map<std::string, int> type_searches;

std::vector<std::uint8_t> type_record(std::uint8_t kind, std::uint32_t table, std::uint32_t index) {
  std::vector<std::uint8_t> r(13, 0);
  r[0] = kind;
  std::memcpy(&r[5], &table, 4);
  std::memcpy(&r[9], &index, 4);
  return r;
}

std::uint16_t context_type(std::uint32_t ctx, std::uint16_t *kind) {
  if (context_query_fails || (ctx != 1 && ctx != 2)) return 1;
  *kind = ctx == 1 ? 1 : 2;
  return 0;
}

std::uint16_t containing(std::uint32_t ctx, std::uint32_t *outer, std::uint32_t *is_file) {
  if (ctx != 2) return 1;
  *outer = 1;
  *is_file = 1;
  return 0;
}

std::uint16_t search(std::uint32_t ctx, const char *name, std::uint32_t, std::uint32_t flags,
                     std::uint8_t **sym) {
  // A tag search finds the type symbols too; the runtime takes only tags.
  bool want_type = flags == DBG_SEARCH_TYPES || flags == DBG_SEARCH_TAGS;
  if (flags == DBG_SEARCH_TYPES) ++type_searches[name];
  for (Symbol &s : symbols)
    if (s.ctx == ctx && s.name == name && s.type == want_type) {
      *sym = s.record.data();
      return 0;
    }
  return 1;
}

struct Host {
  DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};
  DbgAnyFn services[DBG_SERVICE_SLOTS] = {};

  static void *library_of(void *symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info)) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }

  Host() {
    services[DBG_SVC_CONTEXT_TYPE] = reinterpret_cast<DbgAnyFn>(&context_type);
    services[DBG_SVC_CONTAINING_CONTEXT] = reinterpret_cast<DbgAnyFn>(&containing);
    services[DBG_SVC_SEARCH_SYMBOL] = reinterpret_cast<DbgAnyFn>(&search);
    void *parser = library_of(reinterpret_cast<void *>(&ParseExpr_C));
    void *runtime = library_of(reinterpret_cast<void *>(&DbgpQueryTypeIndex));
    if (!parser || !runtime) return;
    reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"))(table);
    DbgAnyFn init = reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"))(table);
    if (init) reinterpret_cast<DbgInitializeFn>(init)(table, services);
  }

  ExprNode *build(const char *text, std::uint32_t ctx) {
    ExprNode *t = nullptr;
    reinterpret_cast<DbgBuildExprIntRepFn>(table[0])(text, ctx, &t);
    return t;
  }
  void release(ExprNode *t) { reinterpret_cast<DbgFreeExprIntRepFn>(table[2])(t); }
};

class ParserOverHost : public ::testing::Test {
 protected:
  void SetUp() override {
    symbols = {
        {1, "T", true, type_record(9, 0x7000, 0x205)},
        {1, "node", true, type_record(12, 0x7000, 0x206)},
        {1, "stat", true, type_record(12, 0x7000, 0x207)},
        {2, "stat", false, type_record(2, 0, 0)},
        {1, "count", false, type_record(3, 0, 0)},
        {1, "V", true, type_record(9, 0x7000, 0x208)},
    };
    context_query_fails = false;
    type_searches.clear();
    ASSERT_NE(host.table[0], nullptr);
    ASSERT_NE(host.table[3], nullptr);
  }
  // The cast at the root of `text`, checked to be one.
  const TypecastNode *cast_of(const char *text, std::uint32_t ctx) {
    ExprNode *t = host.build(text, ctx);
    trees.push_back(t);
    if (!t || t->Type != EXPR_NODE_TYPECAST) return nullptr;
    return t->TypeCast;
  }
  void TearDown() override {
    for (ExprNode *t : trees) host.release(t);
  }
  Host host;
  std::vector<ExprNode *> trees;
};

}  // namespace

TEST_F(ParserOverHost, TypedefsAndTagsOfEnclosingContextsAreTypeNames) {
  const TypecastNode *c = cast_of("(T *)p", 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c->DataType.table), 0x7000u);
  EXPECT_EQ(c->DataType.index, 0x205u);
  EXPECT_EQ(c->LevelIndirect, 1);

  c = cast_of("(struct node *)p", 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->DataType.index, 0x206u);

  // A data name is no type, and neither is a name the host does not know.
  EXPECT_EQ(cast_of("(count)x", 1), nullptr);
  EXPECT_EQ(cast_of("(unknown)x", 1), nullptr);
}

TEST_F(ParserOverHost, ANameIsDataWhereTheInnerScopeDeclaresIt) {
  const TypecastNode *c = cast_of("(struct stat *)p", 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->DataType.index, 0x207u);

  ExprNode *t = host.build("stat", 2);
  trees.push_back(t);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Type, EXPR_NODE_OPERAND);
  EXPECT_STREQ(t->Operand->Name, "stat");

  c = cast_of("(struct stat *)p", 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->DataType.index, 0x207u);

  // Tags are apart from data: where stat is data, struct stat still names
  // the structure, and stat alone no type; a typedef is no tag.
  c = cast_of("(struct stat *)p", 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->DataType.index, 0x207u);
  EXPECT_EQ(cast_of("(stat *)p", 2), nullptr);
  EXPECT_EQ(cast_of("(struct T *)p", 1), nullptr);
}

TEST_F(ParserOverHost, AFailingContextQueryLeavesNamesIdentifiers) {
  context_query_fails = true;
  EXPECT_EQ(cast_of("(V)x", 1), nullptr);
  ExprNode *t = host.build("V", 1);
  trees.push_back(t);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->Operand->Name, "V");
}

// A name that is no type name is asked about at every parse that meets it:
// one that becomes a type name of the context later (a unit loaded since)
// is then one.
TEST_F(ParserOverHost, ANameThatIsNoTypeIsAskedAgainAtEachParse) {
  EXPECT_EQ(cast_of("(U)x", 2), nullptr);
  EXPECT_EQ(cast_of("(U)x", 2), nullptr);
  const int asked = type_searches["U"];
  EXPECT_GE(asked, 2);
  symbols.push_back({2, "U", true, type_record(9, 0x7000, 0x209)});
  const TypecastNode *c = cast_of("(U)x", 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->DataType.index, 0x209u);
  EXPECT_GT(type_searches["U"], asked);
}

// Both evaluator libraries export a "main" of their own (their table entry);
// the program's main must come from here.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
