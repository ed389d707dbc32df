// Tests of the C expression parser: text in, expression node tree out.
#include <dlfcn.h>
#include "../shared/tempdir.hpp"
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "evalprot.hpp"
#include "exprnode.hpp"

// The fake host's answer to the parser's type-name lookup: per context, the
// names that are types (with their index) and those that are data names.
namespace {
// Lookups are keyed by context and name together, so one name can be a type in one context and
// data in another. For data just the presence of the key counts, not the bool. asked counts the
// type-name lookups by name alone, over all contexts; tag lookups are not counted.
struct FakeHost {
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> types;
  std::map<std::pair<std::uint32_t, std::string>, bool> data;
  std::map<std::string, int> asked;
};
FakeHost host;
}  // namespace

// The parser library calls this by its C name. There are three answers: 0 with out filled for a
// type, 0 with out untouched for a data name, and 1 for a name the host does not know. Data is
// looked at first, so a name entered in both maps for a context counts as data.
extern "C" std::uint16_t DbgpQueryTypeIndex(const char *name, std::uint32_t context,
                                            _TYPE_INDEX *out) {
  ++host.asked[name];
  if (host.data.count({context, name})) return 0;
  auto it = host.types.find({context, name});
  if (it == host.types.end()) return 1;
  // A made-up address: the tests compare the index and check that the table is not null, so
  // nothing here reads through it.
  out->table = reinterpret_cast<RDR_Debug_Type_Table *>(0x5000);
  out->index = it->second;
  return 0;
}

// Its tag lookup: the same types, whatever data has the name.
extern "C" std::uint16_t DbgpQueryTagIndex(const char *name, std::uint32_t context, _TYPE_INDEX *out) {
  auto it = host.types.find({context, name});
  if (it == host.types.end()) return 1;
  out->table = reinterpret_cast<RDR_Debug_Type_Table *>(0x5000);
  out->index = it->second;
  return 0;
}

extern "C" ExprNode *ParseExpr_C(const char *text);

namespace {

// One loaded parser library and the function table its main filled. Slot 0 builds a tree, slot 1
// resets it and slot 2 frees it. When the library or its entry is not found the slots stay null,
// which is why the tests look at table[0] or handle before building.
struct Parser {
  DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};
  void *handle = nullptr;

  // Loads the library image at `path` (a fresh copy has fresh state) and
  // fills a table through its main.
  explicit Parser(const char *path = nullptr) {
    // Without a path the handle is to the image this program is linked with, so that parser shares
    // its state with parser(). RTLD_LOCAL keeps the symbols of a separate copy from being used to
    // resolve those of other libraries.
    handle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : own_handle();
    if (!handle) return;
    auto entry = reinterpret_cast<DbgLibraryMainFn>(dlsym(handle, "main"));
    if (entry) entry(table);
  }

  static void *own_handle() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ParseExpr_C), &info)) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }

  std::uint16_t build(const char *text, std::uint32_t ctx, ExprNode **out) {
    return reinterpret_cast<DbgBuildExprIntRepFn>(table[0])(text, ctx, out);
  }
  ExprNode *reset(ExprNode *t) { return reinterpret_cast<DbgResetExprIntRepFn>(table[1])(t); }
  void release(ExprNode *t) { reinterpret_cast<DbgFreeExprIntRepFn>(table[2])(t); }
};

// One instance serves all the CParser tests and is made at first use. State inside the library
// therefore carries over from one test to the next, unlike the host's maps, which SetUp clears.
Parser &parser() {
  static Parser p;
  return p;
}

// The tree as text: operators "(code L R)", identifiers their name,
// constants "#value", strings "\"...\"", casts "cast<index,levels,ptr>(L R)";
// "-" for a missing child where a later one exists.
void render(std::ostringstream &os, const ExprNode *n) {
  if (!n) {
    os << "-";
    return;
  }
  // For operators a missing right child is left out, so a unary minus prints as (1 a) and a call
  // without arguments as (44 f). A missing left child is still marked "-" when there is a right
  // one.
  auto children = [&]() {
    if (n->Left || n->Right) {
      os << " ";
      render(os, n->Left);
      if (n->Right) {
        os << " ";
        render(os, n->Right);
      }
    }
  };
  // For operands and casts both places are printed once either is filled, so the side a child
  // hangs on can be read: (char)x gives (- x), while +5 gives (#5 -). With no children nothing is
  // added, as for sizeof(int).
  auto operands = [&]() {
    if (n->Left || n->Right) {
      os << "(";
      render(os, n->Left);
      os << " ";
      render(os, n->Right);
      os << ")";
    }
  };
  if (n->Type == EXPR_NODE_OPERATOR) {
    os << "(" << n->Operator->Type;
    children();
    os << ")";
  } else if (n->Type == EXPR_NODE_OPERAND) {
    const OperandNode *o = n->Operand;
    if (o->Type == EXPR_OPERAND_IDENTIFIER) os << o->Name;
    else if (o->Type == EXPR_OPERAND_CONSTANT && o->DataType == EXPR_DATA_LONG) os << "#" << o->Long;
    else if (o->Type == EXPR_OPERAND_CONSTANT) os << "#f" << o->DataType;
    else if (o->Type == EXPR_OPERAND_STRING) os << "\"" << o->Value << "\"";
    else os << "args";
    operands();
  } else {
    const TypecastNode *t = n->TypeCast;
    // Type indexes are printed in hex. The stream is shared by the whole recursion, so decimal has
    // to be restored before the levels and the later nodes are written.
    os << "cast<" << std::hex << t->DataType.index << std::dec << "," << t->LevelIndirect << ","
       << int(t->PointerType) << ">";
    operands();
  }
}

std::string shape(const ExprNode *n) {
  std::ostringstream os;
  render(os, n);
  return os.str();
}

class CParser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(parser().table[0], nullptr);
    // Types, data names and counts start empty in each test, so a test enters just the names it
    // needs.
    host = FakeHost{};
  }
  void TearDown() override {
    // Trees handed out by parse belong to the fixture. A test that releases them itself must also
    // clear the vector, or they would be released twice here.
    for (ExprNode *t : trees) parser().release(t);
  }
  // The tree of `text`, or null when it did not build (checking the status).
  ExprNode *parse(const std::string &text, std::uint32_t ctx = 1) {
    // The start value is not null, so that a build which fails without writing its output is
    // noticed: t would stay 0x1, 0 would be expected, and the status 1 would not match.
    ExprNode *t = reinterpret_cast<ExprNode *>(0x1);
    std::uint16_t rc = parser().build(text.c_str(), ctx, &t);
    EXPECT_EQ(rc, t ? 0 : 1) << text;
    if (t) trees.push_back(t);
    return t;
  }
  std::string tree(const std::string &text, std::uint32_t ctx = 1) {
    ExprNode *t = parse(text, ctx);
    return t ? shape(t) : "FAIL";
  }
  struct Case {
    const char *text;
    const char *expect;
  };
  void check(std::initializer_list<Case> cases) {
    for (const Case &c : cases) EXPECT_EQ(tree(c.text), c.expect) << "text: " << c.text;
  }
  std::vector<ExprNode *> trees;
};

}  // namespace


TEST_F(CParser, EveryOperatorGetsItsEvaluatorCode) {
  check({
                  {"a*b", "(10 a b)"},   {"a/b", "(11 a b)"},   {"a%b", "(12 a b)"},
                  {"a+b", "(13 a b)"},   {"a-b", "(14 a b)"},   {"a<<b", "(15 a b)"},
                  {"a>>b", "(16 a b)"},  {"a<b", "(17 a b)"},   {"a>b", "(18 a b)"},
                  {"a<=b", "(19 a b)"},  {"a>=b", "(20 a b)"},  {"a==b", "(21 a b)"},
                  {"a!=b", "(22 a b)"},  {"a&b", "(23 a b)"},   {"a|b", "(24 a b)"},
                  {"a^b", "(25 a b)"},   {"a&&b", "(26 a b)"},  {"a||b", "(27 a b)"},
                  {"a=b", "(29 a b)"},   {"a*=b", "(30 a b)"},  {"a/=b", "(31 a b)"},
                  {"a%=b", "(32 a b)"},  {"a+=b", "(33 a b)"},  {"a-=b", "(34 a b)"},
                  {"a<<=b", "(35 a b)"}, {"a>>=b", "(36 a b)"}, {"a&=b", "(37 a b)"},
                  {"a|=b", "(38 a b)"},  {"a^=b", "(39 a b)"},  {"a.b", "(40 a b)"},
                  {"a[b]", "(41 a b)"},  {"a->b", "(42 a b)"},  {"f(a)", "(44 f args(- a))"},
                  {"f()", "(44 f)"},     {"a:b", "(45 a b)"},   {"a : b", "(45 a b)"},
                  {"-a", "(1 a)"},       {"~a", "(2 a)"},       {"!a", "(3 a)"},
                  {"*a", "(4 a)"},       {"&a", "(5 a)"},       {"++a", "(6 a)"},
                  {"--a", "(7 a)"},      {"a++", "(8 a)"},      {"a--", "(9 a)"},
                  {"(a)", "(51 a)"},     {"((a))", "(51 a)"},   {"?\?-x", "(2 x)"},
              });
}

// Nesting shows the binding: in a-b*c the product is the right child of the minus, and a-b-c
// groups to the left while a=b=c groups to the right. Parentheses stay in the tree as node 51. A
// cast binds like a unary operator, so (long)a+b casts a alone.
TEST_F(CParser, PrecedenceAndAssociativity) {
  check({
                  {"a-b*c", "(14 a (10 b c))"},
                  {"(a-b)*c", "(10 (51 (14 a b)) c)"},
                  {"a-b-c", "(14 (14 a b) c)"},
                  {"a=b=c", "(29 a (29 b c))"},
                  {"a||b&&c", "(27 a (26 b c))"},
                  {"a|b^c&d", "(24 a (25 b (23 c d)))"},
                  {"a==b<c", "(21 a (17 b c))"},
                  {"a<b<<c", "(17 a (15 b c))"},
                  {"a<<b+c", "(15 a (13 b c))"},
                  {"a&b==c", "(23 a (21 b c))"},
                  {"-a*b", "(10 (1 a) b)"},
                  {"*p++", "(4 (8 p))"},
                  {"!a==b", "(21 (3 a) b)"},
                  {"a[i].m->n", "(42 (40 (41 a i) m) n)"},
                  {"(long)a+b", "(13 cast<82,0,0>(- a) b)"},
                  {"-(long)a", "(1 cast<82,0,0>(- a))"},
                  {"a+=b|c", "(33 a (24 b c))"},
                  {"p->m", "(42 p m)"},
              });
}

// The three figures are type index in hex, levels of indirection and pointer kind, where 1 is near
// and 2 is far. Plain char gives the index of unsigned char, 84, and int that of long, 82. The
// order of the words does not matter, and const leaves no mark. A unary plus on a constant becomes
// a cast with the constant on the left, and near before an operand is dropped.
TEST_F(CParser, CastsTakeTheTargetTypeFromTheTypeName) {
  check({
                  {"(char far *)p", "cast<84,1,2>(- p)"},
                  {"(far char *)p", "cast<84,1,2>(- p)"},
                  {"(char *)p", "cast<84,1,1>(- p)"},
                  {"(char)x", "cast<84,0,0>(- x)"},
                  {"(unsigned char)x", "cast<84,0,0>(- x)"},
                  {"(signed char)x", "cast<80,0,0>(- x)"},
                  {"(short)x", "cast<81,0,0>(- x)"},
                  {"(unsigned short)x", "cast<85,0,0>(- x)"},
                  {"(long)x", "cast<82,0,0>(- x)"},
                  {"(unsigned long int)x", "cast<86,0,0>(- x)"},
                  {"(unsigned)x", "cast<86,0,0>(- x)"},
                  {"(float)x", "cast<88,0,0>(- x)"},
                  {"(double)x", "cast<89,0,0>(- x)"},
                  {"(long double)x", "cast<8a,0,0>(- x)"},
                  {"(double long)x", "cast<8a,0,0>(- x)"},
                  {"(void *)p", "cast<97,1,1>(- p)"},
                  {"(int **)p", "cast<82,2,1>(- p)"},
                  {"(const int *)p", "cast<82,1,1>(- p)"},
                  {"(int * const)p", "cast<82,1,1>(- p)"},
                  {"(int (*))p", "cast<82,1,1>(- p)"},
                  {"sizeof(int)", "cast<82,0,0>"},
                  {"+5", "cast<82,0,0>(#5 -)"},
                  {"near x", "x"},
              });
}

TEST_F(CParser, FarMarkBelongsToItsOwnPointer) {
  // The far word marks the pointer it qualifies, not every later pointer.
  EXPECT_EQ(tree("(char far *)p - (char *)q"), "(14 cast<84,1,2>(- p) cast<84,1,1>(- q))");
}

// The texts fall into groups: words that contradict or repeat one another, a name inside the type,
// array and function types, and a structure with a body. long may go with double but not with
// float, and long long is no type here.
TEST_F(CParser, InvalidTypeNamesFail) {
  for (const char *text :
       {"(long float)x", "(short double)x", "(unsigned float)x", "(int int)x", "(long long)x",
        "(float long)x", "(double short)x", "(double unsigned)x", "(float signed)x",
        "(void long)x", "(void unsigned)x",
        "(signed unsigned)x", "(long char)x", "(long void)x", "(const const int)x", "(int x)y",
        "(int[3])x", "(int (*)())x", "(static static int)x", "(struct { int a; })x"})
    EXPECT_EQ(tree(text), "FAIL") << text;
}

TEST_F(CParser, ConstantsKeepTheirValuesAndTypes) {
  struct C {
    const char *text;
    std::uint16_t data_type;
    // A double holds each 32-bit integer exactly, so one column serves the integer and floating
    // rows alike.
    double value;
  } cases[] = {
      {"2.5", EXPR_DATA_DOUBLE, 2.5}, {"2.5F", EXPR_DATA_FLOAT, 2.5},
      {"1.5l", EXPR_DATA_DOUBLE, 1.5}, {"2.5L", EXPR_DATA_LONG_DOUBLE, 2.5},
      {".5", EXPR_DATA_DOUBLE, 0.5},   {"1e3", EXPR_DATA_DOUBLE, 1000},
      {"'A'", EXPR_DATA_LONG, 65},     {"'ab'", EXPR_DATA_LONG, 0x6162},
      {"'\\377'", EXPR_DATA_LONG, 255}, {"'\\n'", EXPR_DATA_LONG, 10},
      {"'\\x41'", EXPR_DATA_LONG, 0x41}, {"0xFFFFFFFF", EXPR_DATA_LONG, -1},
      {"4294967295", EXPR_DATA_LONG, -1}, {"2147483647", EXPR_DATA_LONG, 2147483647},
      {"017", EXPR_DATA_LONG, 15},     {"10UL", EXPR_DATA_LONG, 10},
      {"L'A'", EXPR_DATA_LONG, 65},
  };
  for (const C &c : cases) {
    ExprNode *t = parse(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    ASSERT_EQ(t->Type, EXPR_NODE_OPERAND) << c.text;
    const OperandNode *o = t->Operand;
    EXPECT_EQ(o->Type, EXPR_OPERAND_CONSTANT) << c.text;
    EXPECT_EQ(o->DataType, c.data_type) << c.text;
    switch (o->DataType) {
      case EXPR_DATA_LONG: EXPECT_EQ(o->Long, static_cast<std::int32_t>(c.value)) << c.text; break;
      case EXPR_DATA_DOUBLE: EXPECT_EQ(o->Double, c.value) << c.text; break;
      case EXPR_DATA_FLOAT: EXPECT_EQ(o->Float, static_cast<float>(c.value)) << c.text; break;
      default: {
        long double ld = 0;
        // The node stores the 10 bytes of an extended value. The target is zeroed first because a
        // long double has padding beyond them.
        std::memcpy(&ld, o->Long_Double, 10);
        EXPECT_EQ(ld, static_cast<long double>(c.value)) << c.text;
      }
    }
  }
}

// Several of these are range errors rather than bad spelling: 1e39f is beyond the largest float,
// about 3.4e38, '\400' is 256 and does not fit a byte, and 99999999999 does not fit 32 bits. 08
// fails because a leading zero means octal.
TEST_F(CParser, MalformedConstantsFail) {
  for (const char *text : {"0x", "08", "1e", "1e39f", "''", "'\\400'", "'a", "12abc", "1.5q",
                           "99999999999", "'\\x'"})
    EXPECT_EQ(tree(text), "FAIL") << text;
}

// Value begins where the previous token ended, so blanks and comments in front of an operand
// belong to it, while Name has the bare identifier. A constant has no Name.
TEST_F(CParser, OperandValueHoldsTheTextBackToThePreviousToken) {
  ExprNode *t = parse(" /*c*/ abc+  12");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->Left->Operand->Value, " /*c*/ abc");
  EXPECT_STREQ(t->Left->Operand->Name, "abc");
  EXPECT_STREQ(t->Right->Operand->Value, "  12");
  EXPECT_EQ(t->Right->Operand->Name, nullptr);
}

TEST_F(CParser, StringLiterals) {
  ExprNode *t = parse("\"ab\\n\"");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Operand->Type, EXPR_OPERAND_STRING);
  EXPECT_EQ(t->Operand->DataType, EXPR_DATA_STRING);
  EXPECT_STREQ(t->Operand->Value, "ab\n");

  // Adjacent literals are joined into one operand, and a comment between them does not hinder
  // this.
  t = parse("\"a\" /* x */ \"b\"");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->Operand->Value, "ab");

  // Two literals in one expression must each keep their own text; a shared buffer would show "zw"
  // on both sides.
  t = parse("s == \"xy\" || s == \"zw\"");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->Left->Right->Operand->Value, "xy");
  EXPECT_STREQ(t->Right->Right->Operand->Value, "zw");

  t = parse("L\"ab\"");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Operand->DataType, EXPR_DATA_WSTRING);
  const char wide[] = {'a', 0, 'b', 0, 0, 0};
  // Wide characters are stored as two bytes, low byte first, and closed by two zero bytes. The
  // zero high byte of 'a' would end a string comparison after one character, so the bytes are
  // compared as memory.
  EXPECT_EQ(std::memcmp(t->Operand->Value, wide, sizeof wide), 0);

  EXPECT_EQ(tree("\"a\" L\"b\""), "FAIL");
  EXPECT_EQ(tree("\"abc"), "FAIL");

  // A literal as a call argument: the argument list's text is the literal's own.
  t = parse("f(\"ab\") + g(\"xyz\")");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(shape(t), "(13 (44 f args(- \"ab\")) (44 g args(- \"xyz\")))");
  EXPECT_STREQ(t->Left->Right->Operand->Value, "ab");
  EXPECT_STREQ(t->Right->Right->Operand->Value, "xyz");

  // A narrow literal holds up to 4096 characters, a wide one up to 4096 bytes.
  struct {
    const char *open;
    std::size_t length;
    bool builds;
  } sizes[] = {{"\"", 4096, true}, {"\"", 4097, false}, {"\"", 5000, false},
               {"L\"", 2048, true}, {"L\"", 2049, false}};
  for (const auto &c : sizes) {
    std::string text = c.open + std::string(c.length, 'x') + "\"";
    // Both limits come to 4096 bytes of characters: 4096 narrow ones or 2048 wide ones of two
    // bytes. One character more makes the build fail.
    EXPECT_EQ(parse(text) != nullptr, c.builds) << c.open << c.length;
  }
}

// The text is accepted where it could stand as the initialiser of a declaration, so further
// declarations may follow a semicolon and the last initialiser gives the tree: "x; int y = 2"
// yields #2. A declaration without one keeps the earlier tree, and so does an array with a braced
// list. A top-level comma does not build, nor does a function declarator with an initialiser,
// while a pointer to a function may have one.
TEST_F(CParser, TheWrappedDeclarationDecidesWhatIsAccepted) {
  check({
                  {"x; int y = 2", "#2"},
                  {"{1}", "#1"},
                  {"{5}", "#5"},
                  {"x; y = 3", "#3"},
                  {"x; int f() { return 1; } int z = 4", "#4"},
                  {"a,b", "FAIL"},
                  {"f(a,b)", "FAIL"},
                  {"x , y", "FAIL"},
                  {"{5, 6}", "FAIL"},
                  {"a ? b : c", "FAIL"},
                  {"x +", "FAIL"},
                  {"", "FAIL"},
                  {"x; f() {", "FAIL"},
                  {"x; f() = 1", "FAIL"},
                  {"{{7}}", "#7"},
                  {"x; int", "x"},
                  {"x;", "x"},
                  {"__offsetof(struct s, m)", "FAIL"},
                  {"x = 1; y", "(29 x #1)"},
                  // pointer, array and function declarators of further declarations
                  {"x; char *p = \"abc\"", "\"abc\""},
                  {"x; int **q = 5", "#5"},
                  {"x; int (*fp)() = 0", "#0"},
                  {"x; int *f() = 0", "FAIL"},
                  {"x; int a[3] = {1}", "x"},
                  {"x; f() { char *p; int a[2]; } int z = 8", "#8"},
              });
}

TEST_F(CParser, ScannerRejectsWhatIsNotCText) {
  for (const char *text : {"a // b", "a /* b", "a@b", "#x", "a\\\nb", "a $ b", "a \\ b",
                           "a\x1a", "x\x80", "`x"})
    EXPECT_EQ(tree(text), "FAIL") << text;
  // A closed comment is the accepted counterpart: it separates tokens and leaves nothing in the
  // tree.
  EXPECT_EQ(tree("a/*c*/+b"), "(13 a b)");
}

TEST_F(CParser, DebuggeeTypeNamesAreAskedOfTheHost) {
  host.types[{7, "T"}] = 0x1234;
  ExprNode *t = parse("(T)x", 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->TypeCast->DataType.index, 0x1234u);
  EXPECT_NE(t->TypeCast->DataType.table, nullptr);
  EXPECT_EQ(t->TypeCast->LevelIndirect, 0);
  // A host type carries the near kind even with no level of indirection, so it prints as 1234,0,1.
  // The built-in types have kind 0 there, as in cast<82,0,0>.
  EXPECT_EQ(t->TypeCast->PointerType, EXPR_PTR_NEAR);
  EXPECT_EQ(tree("(T *)p", 7), "cast<1234,1,1>(- p)");
  EXPECT_EQ(tree("(T far *)p", 7), "cast<1234,1,2>(- p)");
  EXPECT_EQ(tree("sizeof(T)", 7), "cast<1234,0,1>");
  // This parse breaks off inside a type name. The next line shows that the words read so far do
  // not spill into the following text.
  EXPECT_EQ(tree("(int", 7), "FAIL");
  EXPECT_EQ(tree("(T)x", 7), "cast<1234,0,1>(- x)") << "a failed parse leaves no trace";
  EXPECT_EQ(tree("p->T + s.T", 7), "(13 (42 p T) (40 s T))") << "a member may be named as a type";

  // A type name is no operand, and a name the host does not know is no type.
  EXPECT_EQ(tree("T", 7), "FAIL");
  EXPECT_EQ(tree("(U)x", 7), "FAIL");
  EXPECT_EQ(tree("(long T)x", 7), "FAIL");
  EXPECT_EQ(tree("(T long)x", 7), "FAIL");
  EXPECT_EQ(tree("(T unsigned)x", 7), "FAIL");

  // A structure tag is looked up by its name.
  host.types[{7, "node"}] = 0x2000;
  // The tag goes through the second lookup function, which reads the same map in this fake host. A
  // tag that is not found fails the whole text, and so does a tag combined with basic type words.
  EXPECT_EQ(tree("(struct node *)p", 7), "cast<2000,1,1>(- p)");
  EXPECT_EQ(tree("(struct nothing *)p", 7), "FAIL");
  EXPECT_EQ(tree("(struct node short *)p", 7), "FAIL");
  EXPECT_EQ(tree("(unsigned struct node *)p", 7), "FAIL");
}

// The same name is a type in context 1 and data in context 2, and the builds switch between the
// two. What the parser learnt about stat in one context must not decide how it reads the name in
// the other.
TEST_F(CParser, TypeNamesDoNotLeakIntoContextsWhereTheNameIsData) {
  host.types[{1, "stat"}] = 0x300;
  EXPECT_EQ(tree("(stat *)p", 1), "cast<300,1,1>(- p)");
  host.data[{2, "stat"}] = true;
  EXPECT_EQ(tree("stat + 1", 2), "(13 stat #1)");
  EXPECT_EQ(tree("(stat *)p", 1), "cast<300,1,1>(- p)");
  // The count has grown with the earlier builds, so the difference is what the next build added.
  int before = host.asked["stat"];
  EXPECT_EQ(tree("(stat *)p", 1), "cast<300,1,1>(- p)");
  EXPECT_EQ(host.asked["stat"] - before, 1) << "only the transform asks again in the same context";
}

// Unary plus builds on a constant, as +5 does in the cast test, and sizeof builds on a type name
// in parentheses; with other operands both are refused.
TEST_F(CParser, UnaryPlusAndSizeofOfAnExpressionDoNotBuild) {
  EXPECT_EQ(tree("+x"), "FAIL");
  EXPECT_EQ(tree("sizeof x"), "FAIL");
  EXPECT_EQ(tree("+(a+b)"), "FAIL");
}

TEST_F(CParser, RepeatedParsesGiveEqualTrees) {
  std::string big = "a";
  for (int i = 0; i < 60; ++i) big += "+b" + std::to_string(i);  // several node blocks
  std::string first = tree(big);
  ASSERT_NE(first, "FAIL");
  // A failing parse is put between two equal ones, so nodes left over from it would show up in the
  // next tree.
  EXPECT_EQ(tree("x +"), "FAIL");
  EXPECT_EQ(tree(big), first);
  EXPECT_EQ(tree("a-b*c"), "(14 a (10 b c))");
}

// A text built again in its context gives a tree of its own, equal to the
// first, and asks the host about its names at each build; once a name's
// answer changes, the text is parsed as it reads now.
TEST_F(CParser, TextsBuiltAgainAreScannedAgainAndGiveTreesOfTheirOwn) {
  // The blank in "- -1.5" matters: without it the two signs would be read as one decrement
  // operator.
  const char *text = " /*c*/ zq[2] + s.f * 12 - -1.5";
  ExprNode *first = parse(text, 9);
  ASSERT_NE(first, nullptr);
  std::string expect = shape(first);
  for (int round = 1; round <= 3; ++round) {
    // asked goes on counting through the rounds, so each round measures its own difference.
    int asked = host.asked["zq"];
    ExprNode *again = parse(text, 9);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(shape(again), expect) << "round " << round;
    EXPECT_EQ(host.asked["zq"] - asked, 1) << "round " << round;
    // Both trees are walked down their left side in step, which works because their shapes were
    // just found equal. The walk passes the minus, the plus and the subscript and ends at zq.
    const ExprNode *leaf = again, *first_leaf = first;
    while (leaf->Left) leaf = leaf->Left, first_leaf = first_leaf->Left;
    EXPECT_NE(again, first);
    ASSERT_NE(leaf->Operand, nullptr);
    EXPECT_NE(leaf->Operand, first_leaf->Operand);
    // Tree, operand and text must all be separate storage; a shared one would be freed twice or
    // carry marks from one build into the next.
    EXPECT_NE(leaf->Operand->Value, first_leaf->Operand->Value);
    EXPECT_STREQ(leaf->Operand->Value, " /*c*/ zq");
    EXPECT_STREQ(leaf->Operand->Name, "zq");
    // The evaluator's marks on one tree are not on the other.
    again->Status = 3;
    EXPECT_EQ(first->Status, 0);
  }
  // Released, the trees leave the kept one whole.
  for (ExprNode *t : trees) parser().release(t);
  // The trees are already released, so the list is emptied before TearDown walks it.
  trees.clear();
  EXPECT_EQ(tree(text, 9), expect);

  // The same text where zq names a type, and in another context.
  host.types[{9, "zq"}] = 0x77;
  // As a type name zq cannot be an operand, so the text that built before now fails. Context 10
  // has no such entry and still gives the old tree, and once the name is data in context 9 the
  // text builds there again.
  EXPECT_EQ(tree(text, 9), "FAIL");
  EXPECT_EQ(tree("(zq)s.f", 9), "cast<77,0,1>(- (40 s f))");
  EXPECT_EQ(tree(text, 10), expect);
  host.types.erase({9, "zq"});
  host.data[{9, "zq"}] = true;
  EXPECT_EQ(tree(text, 9), expect);
}

// The marks are set on the root, an operator, and on its right child, a cast, so reset has to
// reach below the root and handle both kinds of node. It returns the tree it was given. Null is
// accepted by reset, which returns null, and by release.
TEST_F(CParser, ResetClearsOnlyTheEvaluatorFields) {
  ExprNode *t = parse("a+(char*)b");
  ASSERT_NE(t, nullptr);
  std::string before = shape(t);
  int dummy;
  t->WorkSlot = &dummy;
  t->Status = 5;
  t->Right->WorkSlot = &dummy;
  t->Right->Status = 7;
  EXPECT_EQ(parser().reset(t), t);
  EXPECT_EQ(t->WorkSlot, nullptr);
  EXPECT_EQ(t->Status, 0);
  EXPECT_EQ(t->Right->WorkSlot, nullptr);
  EXPECT_EQ(t->Right->Status, 0);
  EXPECT_EQ(shape(t), before);
  EXPECT_EQ(parser().reset(nullptr), nullptr);
  parser().release(nullptr);
}

// A failed build must also set the output to null, here replacing the 0x1 put in beforehand.
TEST_F(CParser, NullTextBuildsNothing) {
  ExprNode *t = reinterpret_cast<ExprNode *>(0x1);
  EXPECT_EQ(parser().build(nullptr, 1, &t), 1);
  EXPECT_EQ(t, nullptr);
}

TEST(CParserEntry, MainFillsOnlyTheParserSlots) {
  Parser p;
  ASSERT_NE(p.handle, nullptr);
  DbgAnyFn table[DBG_RUNTIME_SLOTS];
  DbgAnyFn marker = reinterpret_cast<DbgAnyFn>(&ParseExpr_C);
  // Each slot starts with a known address, so a slot the entry wrote can be told from one it left
  // alone. Slots 0 to 2 must change and the rest must keep the marker.
  for (auto &s : table) s = marker;
  auto entry = reinterpret_cast<DbgLibraryMainFn>(dlsym(p.handle, "main"));
  ASSERT_NE(entry, nullptr);
  // The parser's entry returns null: it has no initialiser to hand back.
  EXPECT_EQ(entry(table), nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(table[i], nullptr);
    EXPECT_NE(table[i], marker);
  }
  for (unsigned i = 3; i < DBG_RUNTIME_SLOTS; ++i) EXPECT_EQ(table[i], marker) << i;
}

// Each text must end in an ordinary failure, whether it is malformed, nested too deep or simply
// too long. Some are valid C, such as the long sum, so these also show that the parser's limits
// are reported through the status.
TEST_F(CParser, HostileTextFailsWithoutHarm) {
  std::string cases[] = {
      "((a)",
      "a)",
      "]]]]]",
      "(((((((((",
      std::string(5000, 'x'),
      std::string(100000, 'y') + "+1",
      std::string(5000, '(') + "x" + std::string(5000, ')'),
      std::string(50000, '-') + "x",
      std::string(100000, '('),
      [] {  // every ')' recovers deep in a full parser stack
        std::string s(3900, '(');
        while (s.size() < 100000) s += "x) ";
        return s;
      }(),
      [] {
        std::string s = "a";
        while (s.size() < 100000) s += "+a";
        return s;
      }(),
      [] {
        std::string s;
        unsigned v = 12345;
        for (int i = 0; i < 100000; ++i) {
          v = v * 1103515245u + 12345u;
          // The generator starts from a fixed number, so each run sees the same bytes. The result
          // lies in 1 to 255; a zero would end the text early, because it is passed on as a C
          // string.
          s += static_cast<char>(1 + (v >> 16) % 255);
        }
        return s;
      }(),
      std::string("\xff\xfe\x81\x01\x02\x7f", 6),
  };
  for (const std::string &text : cases) EXPECT_EQ(tree(text), "FAIL") << text.substr(0, 40);
  // Nesting well inside the limits still works.
  std::string nested = std::string(500, '(') + "x" + std::string(500, ')');
  // 500 levels of parentheses build and still collapse into a single node 51.
  EXPECT_EQ(tree(nested), "(51 x)");
  std::string id(300, 'v');
  ExprNode *t = parse(id);
  ASSERT_NE(t, nullptr);
  // The 300-character name builds but is cut to 255, whereas the 5000-character one above fails.
  EXPECT_EQ(std::strlen(t->Operand->Name), 255u) << "255 characters are significant";
}

namespace {

// A fresh instance of the parser library (its own first call), loaded from a
// copy of the library file in a scratch folder that is also the working folder.
struct FreshLibrary {
  std::filesystem::path dir, old_cwd;
  std::unique_ptr<Parser> p;
  FreshLibrary() {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&ParseExpr_C), &info);
    std::string tmpl = temp_template("cevalp_test_");
    // mkdtemp writes the final name into its argument, so the template has to be a modifiable
    // string.
    dir = mkdtemp(tmpl.data());
    std::filesystem::copy_file(info.dli_fname, dir / "libcopy.so");
    old_cwd = std::filesystem::current_path();
    // The debug files are written to the working folder, so it is moved to the scratch folder,
    // where file() and the existence checks look for them. The working folder belongs to the whole
    // process; while one of these objects lives, relative paths elsewhere resolve there too.
    std::filesystem::current_path(dir);
    // The copy is a different file, so the loader maps it as a second image with static data of
    // its own instead of returning the one already loaded.
    p = std::make_unique<Parser>((dir / "libcopy.so").c_str());
  }
  ~FreshLibrary() {
    // The old working folder is restored before the scratch folder is deleted, so the process is
    // not left in a folder that no longer exists.
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
  // A file that does not exist reads as an empty string, so the searches and line counts in the
  // tests fail without a separate check.
  std::string file(const char *name) {
    std::ifstream in(dir / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

int count_lines(const std::string &s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

}  // namespace

TEST(CParserDebug, DebugSwitchWritesTimingAndDumpFiles) {
  // The variable must be set before the first build, as that is when the library looks at it. It
  // is unset after that build, yet the later builds still write their lines and dumps.
  setenv("PARSERDEBUG", "", 1);
  FreshLibrary lib;
  ASSERT_NE(lib.p->table[0], nullptr);
  ExprNode *t = nullptr;
  EXPECT_EQ(lib.p->build("x%y", 1, &t), 0);
  unsetenv("PARSERDEBUG");
  lib.p->release(t);
  EXPECT_EQ(count_lines(lib.file("early.tim")), 4);
  // The text holds a percent sign on purpose of the check below: it must appear in the dump as
  // written, not be taken as a format.
  EXPECT_EQ(lib.p->build("a %d +", 1, &t), 1);
  EXPECT_EQ(count_lines(lib.file("early.tim")), 6);
  // A text built again is parsed again, its parse dumped again.
  EXPECT_EQ(lib.p->build("x%y", 1, &t), 0);
  lib.p->release(t);
  std::string dump = lib.file("parser.dta");
  size_t at = dump.find("string = x%y\n");
  ASSERT_NE(at, std::string::npos);
  // The search for the second x%y starts at the dump of the failed text, so it can only find the
  // one written by the repeated build. Were the failed text missing, the search would start past
  // the end and fail too.
  EXPECT_NE(dump.find("string = x%y\n", dump.find("string = a %d +")), std::string::npos);
  EXPECT_NE(dump.find("Zelk tree =  "), std::string::npos);
  // 12 is the code of the % operator, as in the table of operator codes above.
  EXPECT_NE(dump.find("Operator->Type = 12\n"), std::string::npos);
  EXPECT_NE(dump.find("string = a %d +\nThe string was not parsed.\n"), std::string::npos);
}

// From a library's first parse on (where the wrapper's own name is not yet
// entered), a text built again gives the same tree each time, and its names
// are asked of the host at each build.
TEST(CParserKept, FirstBuildsOfALibraryGiveEqualTrees) {
  FreshLibrary lib;
  std::string first;
  for (int round = 0; round < 4; ++round) {
    // This test has no fixture, so the host's counts are not cleared before it; the difference
    // keeps it independent of what ran earlier.
    int asked = host.asked["kq"];
    ExprNode *t = nullptr;
    ASSERT_EQ(lib.p->build("kq->m + 3", 1, &t), 0);
    ASSERT_NE(t, nullptr);
    // The shape is kept as a string because the tree itself is released at the end of each round.
    if (round == 0) first = shape(t);
    EXPECT_EQ(shape(t), first) << "round " << round;
    EXPECT_EQ(host.asked["kq"] - asked, 1) << "round " << round;
    lib.p->release(t);
  }
  EXPECT_EQ(first, "(13 (42 kq m) #3)");
}

// The first build runs with the variable unset and settles the matter for this copy of the
// library. The scratch folder is new, so a debug file found there could only come from the second
// build.
TEST(CParserDebug, SwitchSetAfterTheFirstCallHasNoEffect) {
  FreshLibrary lib;
  ExprNode *t = nullptr;
  EXPECT_EQ(lib.p->build("x", 1, &t), 0);
  lib.p->release(t);
  setenv("PARSERDEBUG", "1", 1);
  EXPECT_EQ(lib.p->build("x", 1, &t), 0);
  lib.p->release(t);
  unsetenv("PARSERDEBUG");
  EXPECT_FALSE(std::filesystem::exists(lib.dir / "early.tim"));
  EXPECT_FALSE(std::filesystem::exists(lib.dir / "parser.dta"));
}

TEST(CParserDbcs, LeadBytesKeepTheirTrailByteInLiterals) {
  // "<0x81><backslash>": with a double-byte code page the backslash is the
  // second byte of a character, not an escape.
  const char text[] = {'"', '\x81', '\\', '"', 0};
  {
    // The code page is read from the environment at the first build, so it is set before the copy
    // is loaded. It can be unset right after that build, and the wide literals below are still
    // read as double-byte text.
    setenv("TARN_CODEPAGE", "932", 1);
    FreshLibrary lib;
    ExprNode *t = nullptr;
    std::uint16_t rc = lib.p->build(text, 1, &t);
    unsetenv("TARN_CODEPAGE");
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(t->Operand->Value, "\x81\\");
    lib.p->release(t);

    // A wide literal or constant takes a lead byte and its trail byte as one
    // 16-bit character.
    ASSERT_EQ(lib.p->build("L\"\x81\x40z\"", 1, &t), 0);
    // The pair 0x81 0x40 becomes the single character 0x8140, stored low byte first as 40 81.
    // Taken byte by byte it would fill two characters instead of one.
    const char wide[] = {'\x40', '\x81', 'z', 0, 0, 0};
    EXPECT_EQ(std::memcmp(t->Operand->Value, wide, sizeof wide), 0);
    lib.p->release(t);
    ASSERT_EQ(lib.p->build("L'\x81\x40'", 1, &t), 0);
    EXPECT_EQ(t->Operand->Long, 0x8140);
    lib.p->release(t);
  }
  {
    // A second copy is needed because the first has already settled on its code page. Without one
    // the backslash escapes the closing quote, the literal has no end, and the same bytes fail to
    // build.
    FreshLibrary lib;
    ExprNode *t = nullptr;
    EXPECT_EQ(lib.p->build(text, 1, &t), 1);
  }
}

// The parser library exports a "main" of its own (its table entry); the
// program's main must come from here, not from the library.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
