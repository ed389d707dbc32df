// The runtime demangler on names mangled by the compiler's scheme.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rt/demangle.hpp"

namespace {

// One name and what is expected of it. For a name without a class the qualifier is an empty
// string, not null.
struct Case {
  const char* mangled;
  const char* text;
  DemangledName::Kind kind;
  const char* unqualified;
  const char* qualifier;
};

// Calls Demangle and checks its contract on the rest pointer for every name passed through here:
// after a success it stands at the terminating zero, so the whole name was used; after a failure
// it is back at the start of the name. The result belongs to the caller, hence the unique_ptr.
std::unique_ptr<DemangledName> demangle(const char* name, unsigned long options = DemangleAll) {
  char* rest = nullptr;
  std::unique_ptr<DemangledName> d(Demangle(name, rest, options));
  if (d) {
    EXPECT_EQ(*rest, '\0') << name;
  } else {
    // This compares addresses, not texts: rest must point to the first character of the very name
    // that was passed.
    EXPECT_EQ(rest, name) << name;
  }
  return d;
}

// Names carry their length, as in 5Stack. In an argument list T and a position repeat one earlier
// argument, and N, a count and a position repeat it several times: FiN21 is an int and two more of
// argument 1. A position of more than one digit ends with an underscore, as in T10_ and N210_.
// Without one the position is a single digit, so FiT11A reads as int, T1 and the class 1A.
const Case kCases[] = {
    // Functions: argument types and repeat codes.
    {"main__Fv", "main()", DemangledName::Function, "main", ""},
    {"f__Fi", "f(int)", DemangledName::Function, "f", ""},
    {"f__FiN21", "f(int,int,int)", DemangledName::Function, "f", ""},
    {"g__FPcT1", "g(char*,char*)", DemangledName::Function, "g", ""},
    {"h__F1AiT1", "h(A,int,A)", DemangledName::Function, "h", ""},
    {"k__FiN91", "k(int,int,int,int,int,int,int,int,int,int)", DemangledName::Function, "k", ""},
    {"t__FiT11A", "t(int,int,A)", DemangledName::Function, "t", ""},
    {"m__FcsilfdrwUcUsT10_",
     "m(char,short,int,long,float,double,long double,wchar_t,unsigned char,unsigned short,"
     "unsigned short)",
     DemangledName::Function, "m", ""},
    {"q__FUcScUlt", "q(unsigned char,signed char,unsigned long,__int32)", DemangledName::Function,
     "q", ""},
    {"p__FPCcCPc", "p(const char*,char*const)", DemangledName::Function, "p", ""},
    {"a__FA10_iA_i", "a(int[10],int[])", DemangledName::Function, "a", ""},
    {"r__FR1XRC1X", "r(X&,const X&)", DemangledName::Function, "r", ""},
    {"cb__FPFc_i", "cb(int(*)(char))", DemangledName::Function, "cb", ""},
    {"cr__FRCPFiT1_v", "cr(void(*const&)(int,int))", DemangledName::Function, "cr", ""},
    {"mp__FM1XiM1XFv_i", "mp(int X::*,int(X::*)())", DemangledName::Function, "mp", ""},
    {"far__FOPc", "far(char*_Seg16)", DemangledName::Function, "far", ""},
    {"cf__FCOPc", "cf(char*_Seg16const)", DemangledName::Function, "cf", ""},
    {"pmf__FM1XCFv_iM1XVFi_v", "pmf(int(X::*)() const,void(X::*)(int) volatile)",
     DemangledName::Function, "pmf", ""},
    {"pa__FPA3_iA10_Pc", "pa(int(*)[3],char*[10])", DemangledName::Function, "pa", ""},
    {"cv__FCVi", "cv(const volatile int)", DemangledName::Function, "cv", ""},
    {"res__F__rPci", "res(int)", DemangledName::Function, "res", ""},
    {"rep__FPcdN92T2", "rep(char*,double,double,double,double,double,double,double,double,"
     "double,double,double)", DemangledName::Function, "rep", ""},
    {"n__FcsilfdrwUcUsN210_",
     "n(char,short,int,long,float,double,long double,wchar_t,unsigned char,unsigned short,"
     "unsigned short,unsigned short)",
     DemangledName::Function, "n", ""},
    {"v__Fie", "v(int,...)", DemangledName::Function, "v", ""},
    {"w__Fe", "w(...)", DemangledName::Function, "w", ""},
    {"my__name__Fi", "my__name(int)", DemangledName::Function, "my__name", ""},
    // Member functions, qualified and template classes.
    {"f__1XCFv", "X::f() const", DemangledName::MemberFunction, "f", "X"},
    {"g__1XVFi", "X::g(int) volatile", DemangledName::MemberFunction, "g", "X"},
    {"get__Q2_1A1BFv", "A::B::get()", DemangledName::MemberFunction, "get", "A::B"},
    {"get__Q21A1BFv", "A::B::get()", DemangledName::MemberFunction, "get", "A::B"},
    {"push__5StackXTi_Fi", "Stack<int>::push(int)", DemangledName::MemberFunction, "push",
     "Stack<int>"},
    {"put__3BufXTiSP16_FPCc", "Buf<int,16>::put(const char*)", DemangledName::MemberFunction,
     "put", "Buf<int,16>"},
    {"f__3NegXSN3_Fv", "Neg<-3>::f()", DemangledName::MemberFunction, "f", "Neg<-3>"},
    {"f__3MinXSM_Fv", "Min<-2147483648>::f()", DemangledName::MemberFunction, "f",
     "Min<-2147483648>"},
    {"f__4ListXT5StackXTi__Fv", "List<Stack<int> >::f()", DemangledName::MemberFunction, "f",
     "List<Stack<int> >"},
    {"f__L1a2b_1XFv", "X::f()", DemangledName::MemberFunction, "f", "X"},
    {"f__3FooXA8f__1XFPc_Fv", "Foo<&X::f>::f()", DemangledName::MemberFunction, "f",
     "Foo<&X::f>"},
    {"f__3FooXA7counter_Fv", "Foo<&counter>::f()", DemangledName::MemberFunction, "f",
     "Foo<&counter>"},
    {"f__3AnyXT*U4294967295_Fv", "Any<*,4294967295>::f()", DemangledName::MemberFunction, "f",
     "Any<*,4294967295>"},
    {"f__3MaxXSP2147483647_Fv", "Max<2147483647>::f()", DemangledName::MemberFunction, "f",
     "Max<2147483647>"},
    {"f__3FooXTPFi_vSP3_Fv", "Foo<void(*)(int),3>::f()", DemangledName::MemberFunction, "f",
     "Foo<void(*)(int),3>"},
    {"x__Q10_1a1b1c1d1e1f1g1h1i1j", "a::b::c::d::e::f::g::h::i::j::x",
     DemangledName::MemberVariable, "x", "a::b::c::d::e::f::g::h::i::j"},
    // Operators, constructors, destructors and conversions.
    {"__pl__1XFRC1X", "X::operator+(const X&)", DemangledName::MemberFunction, "operator+", "X"},
    {"__as__Q2_1A1BFRCQ2_1A1B", "A::B::operator=(const A::B&)", DemangledName::MemberFunction,
     "operator=", "A::B"},
    {"__amu__1XFi", "X::operator*=(int)", DemangledName::MemberFunction, "operator*=", "X"},
    {"__ad__1XFv", "X::operator&()", DemangledName::MemberFunction, "operator&", "X"},
    {"__cl__1XFii", "X::operator()(int,int)", DemangledName::MemberFunction, "operator()", "X"},
    {"__vc__1XFi", "X::operator[](int)", DemangledName::MemberFunction, "operator[]", "X"},
    {"__nw__FUi", "operator new(unsigned int)", DemangledName::Function, "operator new", ""},
    {"__ls__FR7ostreamPCc", "operator<<(ostream&,const char*)", DemangledName::Function,
     "operator<<", ""},
    {"__ct__1XFv", "X::X()", DemangledName::MemberFunction, "X", "X"},
    {"__dt__1XFv", "X::~X()", DemangledName::MemberFunction, "~X", "X"},
    {"__ct__Q2_1A1BFRCQ2_1A1B", "A::B::B(const A::B&)", DemangledName::MemberFunction, "B",
     "A::B"},
    {"__ct__5StackXTi_Fi", "Stack<int>::Stack(int)", DemangledName::MemberFunction, "Stack",
     "Stack<int>"},
    {"__opi__1XFv", "X::operator int()", DemangledName::MemberFunction, "operator int", "X"},
    {"__opPCc__1XCFv", "X::operator const char*() const", DemangledName::MemberFunction,
     "operator const char*", "X"},
    // Duplicated template functions: the unique prefix is dropped.
    {"__tf11_5F3A2B1C07f__Fi", "f(int)", DemangledName::Function, "f", ""},
    {"__tf11_5F3A2B1C07__pl__1XFi", "X::operator+(int)", DemangledName::MemberFunction,
     "operator+", "X"},
    // Static data members.
    {"count__1X", "X::count", DemangledName::MemberVariable, "count", "X"},
    {"size__3BufXTiSP16_", "Buf<int,16>::size", DemangledName::MemberVariable, "size",
     "Buf<int,16>"},
    {"n__Q3_1A1B1C", "A::B::C::n", DemangledName::MemberVariable, "n", "A::B::C"},
};

TEST(Demangle, DecodesMangledNames) {
  for (const auto& c : kCases) {
    auto d = demangle(c.mangled);
    // Ends the test at the first name that gives null, as the checks below go through the pointer.
    ASSERT_TRUE(d) << c.mangled;
    EXPECT_STREQ(d->text(), c.text) << c.mangled;
    EXPECT_EQ(d->kind(), c.kind) << c.mangled;
    // For a constructor this is the last class name without its template arguments: Stack for
    // Stack<int>, and B for A::B.
    EXPECT_STREQ(d->unqualified(), c.unqualified) << c.mangled;
    EXPECT_STREQ(d->qualifier(), c.qualifier) << c.mangled;
  }
}

// Builds a member of X taking an int for each code: amu becomes __amu__1XFi and must read
// X::operator*=(int). The demangler does not ask whether an operator can have such an argument, so
// the same pattern serves for ~ and -> too.
TEST(Demangle, EveryOperatorCodeHasItsSpelling) {
  // The spelling is joined directly to the word operator, which is why new and delete bring their
  // own leading space.
  const char* codes[][2] = {
      {"ml", "*"},   {"dv", "/"},    {"md", "%"},    {"pl", "+"},    {"mi", "-"},
      {"ls", "<<"},  {"rs", ">>"},   {"ad", "&"},    {"er", "^"},    {"or", "|"},
      {"as", "="},   {"co", "~"},    {"lt", "<"},    {"gt", ">"},    {"cm", ","},
      {"rf", "->"},  {"pp", "++"},   {"mm", "--"},   {"rm", "->*"},  {"le", "<="},
      {"ge", ">="},  {"eq", "=="},   {"ne", "!="},   {"aa", "&&"},   {"oo", "||"},
      {"nt", "!"},   {"amu", "*="},  {"adv", "/="},  {"amd", "%="},  {"apl", "+="},
      {"ami", "-="}, {"als", "<<="}, {"ars", ">>="}, {"aad", "&="},  {"aer", "^="},
      {"aor", "|="}, {"cl", "()"},   {"vc", "[]"},   {"nw", " new"}, {"dl", " delete"},
  };
  for (const auto& c : codes) {
    std::string mangled = std::string("__") + c[0] + "__1XFi";
    std::string op = std::string("operator") + c[1];
    auto d = demangle(mangled.c_str());
    ASSERT_TRUE(d) << mangled;
    EXPECT_EQ(d->text(), "X::" + op + "(int)");
    EXPECT_EQ(d->unqualified(), op);
  }
}

TEST(Demangle, MemberFunctionQualifiersAreReported) {
  // The letters C and V stand between the class and the F of the argument list, so they qualify
  // the function and not an argument.
  auto d = demangle("f__1XCVFv");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->is_const());
  EXPECT_TRUE(d->is_volatile());
  EXPECT_STREQ(d->text(), "X::f() const volatile");
}

TEST(Demangle, StaticMemberFunctionsHaveTheirClass) {
  // An S in front of the F marks the static member. The text does not show it, and the kind is the
  // same as for other member functions.
  auto d = demangle("count__6WidgetSFv");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind(), DemangledName::MemberFunction);
  EXPECT_STREQ(d->text(), "Widget::count()");
  EXPECT_STREQ(d->unqualified(), "count");
}

TEST(Demangle, OptionsSelectTheParts) {
  // The options are independent: each adds its own part to the bare name, and DemangleQualifiers
  // gives a trailing const even when the argument list is left out.
  const struct {
    unsigned long options;
    const char* text;
  } cases[] = {
      {0, "f"},
      {DemangleScope, "X::f"},
      {DemangleParameters, "f(int)"},
      {DemangleQualifiers, "f const"},
      {DemangleAll, "X::f(int) const"},
  };
  for (const auto& c : cases) {
    auto d = demangle("f__1XCFi", c.options);
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->text(), c.text) << c.options;
    // The options shape the text alone; the unqualified name is the same for all of them.
    EXPECT_STREQ(d->unqualified(), "f");
  }
}

TEST(Demangle, NamesThatAreNotMangledGiveNull) {
  // Refused are, among others, lengths of zero or beyond the end of the text (x__0X, x__9X),
  // repeats of an argument not yet given (FT1, FiT2), a repeat count of one (N11), arguments after
  // void or the ellipsis, constructors without a class, and text after a complete name. 4294967296
  // is one more than the largest unsigned template value accepted in the table above.
  const char* names[] = {
      "", "main", "_main", "__", "f__", "f__F", "f__Fi_", "foo__bar", "x__1", "x__9X",
      "x__0X", "__ct__Fv", "__dt__Fv", "f__FT1", "f__FiT2", "f__FiN11", "f__FPX", "f__1XQ",
      "f__Q0_1XFv", "f__FSv_", "f__1XXTi", "f__FA10i", "f__SFv", "f__1XSCFv", "__ct__1XSFv", "__opq__1XFv", "f__Fvi", "f__Fei",
      "f__1XFi junk", "__tf", "__tf11_5F3A", "__tf11_5F3A2B1C07f", "__tf99f__Fi", "f__3AnyXU4294967296_Fv",
  };
  // The helper also checks that rest is back at the start of each name, so a part that was read
  // before the refusal must not show.
  for (const char* n : names) EXPECT_FALSE(demangle(n)) << n;
  char* rest = nullptr;
  // A null name gives null too. It goes to Demangle directly, and what rest holds afterwards is
  // not checked.
  EXPECT_EQ(Demangle(nullptr, rest, DemangleAll), nullptr);
}

TEST(Demangle, HostileNamesNeitherCrashNorHang) {
  // Deep nesting is refused, not followed to the end of the stack.
  std::string deep = "f__F" + std::string(100000, 'P') + "i";
  // Each P wraps one more pointer around the type that follows, so this name asks for 100000
  // levels.
  EXPECT_FALSE(demangle(deep.c_str()));
  std::string shallow = "f__F" + std::string(20, 'P') + "i";
  auto d = demangle(shallow.c_str());
  ASSERT_TRUE(d);
  // Twenty levels are within the limit and come out in full, as twenty stars behind the int.
  EXPECT_EQ(std::string(d->text()), "f(int" + std::string(20, '*') + ")");
  // Each round wraps the name so far as a symbol argument of template class X, with its length in
  // front. The first has 8 characters, so round one gives f__1XXA8f__1XXTA_. The size must be
  // taken before the text is joined, or the length would not match.
  std::string nested = "f__1XXTA";
  for (int i = 0; i < 200; ++i) nested = "f__1XXA" + std::to_string(nested.size()) + nested + "_";
  // Symbol arguments nested beyond the limit are shown as stored.
  auto n = demangle((nested + "Fv").c_str());
  // Reaching the nesting limit must not make the whole name fail, as the outer levels are still
  // well formed.
  ASSERT_TRUE(n);
  // Finding the text at position 0 makes this a test of the beginning: at least three levels must
  // have been decoded, and how deep it goes beyond that is left open.
  EXPECT_EQ(std::string(n->text()).rfind("X<&X<&X<&", 0), 0u);
  // Random texts over the scheme's alphabet: any answer is a whole-name decoding.
  const char alphabet[] = "_0123456789QXTNFCVSUPORAMLEcsilfdrwtvexTpl";
  // A fixed start value gives the same texts in every run, so a failure can be repeated.
  unsigned seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    std::string s = n % 2 ? "f__" : "__";
    int len = static_cast<int>(seed % 24);
    for (int i = 0; i < len; ++i) {
      // The unsigned arithmetic wraps modulo 2 to the 32nd, which is well defined and part of the
      // generator.
      seed = seed * 1103515245u + 12345u;
      // The upper bits are used because the low bits of such a generator repeat after short
      // periods. The 1 taken from the size keeps the terminating zero out of the names.
      s += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    // The result is dropped: the checks are those of the helper, that rest is at the end of the
    // name or back at its start.
    demangle(s.c_str());
  }
}

}  // namespace
