// The compiler runtime's demangler: turns a name in the compiler's
// length-prefixed mangling scheme back into its readable form.
//
//   char* rest;
//   DemangledName* d = Demangle("f__1XCFi", rest, 7);
//   // d->text() "X::f(int) const", d->kind() DemangledName::MemberFunction,
//   // d->unqualified() "f", d->qualifier() "X"; rest points past the name.
//   delete d;
//
// Names that are not mangled (plain C names, ill-formed encodings) give null.
#pragma once

#include <string>

// Which parts of the readable form Demangle writes.
enum DemangleOptions : unsigned long {
  DemangleParameters = 1,  // the parameter list of a function: "f(int,char*)"
  DemangleQualifiers = 2,  // const and volatile of a member function: "f() const"
  DemangleScope = 4,       // the class qualification: "X::f"
  DemangleAll = 7
};

class DemangledName {
 public:
  enum Kind {
    MemberVariable = 1,  // a static data member: "count__1X"
    Function = 2,        // a function outside any class: "f__Fi"
    MemberFunction = 3   // a member function, constructor, destructor or operator
  };

  DemangledName(Kind kind, std::string text, std::string unqualified, std::string qualifier,
                bool is_const, bool is_volatile)
      : kind_(kind), text_(std::move(text)), unqualified_(std::move(unqualified)),
        qualifier_(std::move(qualifier)), const_(is_const), volatile_(is_volatile) {}

  Kind kind() const { return kind_; }
  // The whole readable form, as far as the options asked for.
  const char* text() const { return text_.c_str(); }
  // The name without class qualification and parameters: "f", "operator+", "~X".
  const char* unqualified() const { return unqualified_.c_str(); }
  // The readable class qualification ("X", "A::B", "Stack<int>"); empty outside a class.
  const char* qualifier() const { return qualifier_.c_str(); }
  bool is_const() const { return const_; }
  bool is_volatile() const { return volatile_; }

 private:
  Kind kind_;
  std::string text_;
  std::string unqualified_;
  std::string qualifier_;
  bool const_;
  bool volatile_;
};

// Demangles name. On success answers a new result object (the caller deletes it) and
// sets rest to the first character after the decoded name (its terminating NUL for a
// name decoded in full). On failure answers null and sets rest to name.
// options: DemangleOptions bits.
DemangledName* Demangle(const char* name, char*& rest, unsigned long options);

