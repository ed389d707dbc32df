// What ptype of a C++ class or enumeration reads from the type records
// themselves, where the result tree says nothing: the class key word, the
// bases with their access, each member's access, the member functions with
// their signatures, and the enumerators of an enumeration.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rdrtypes.hpp"

namespace cppdecl {

// The access a member, base or member function is declared with.
enum Access : std::uint8_t { Private = 0, Protected = 1, Public = 2 };
const char *access_word(std::uint8_t protection);

// "char*" as "char *", "int&" as "int &": a blank before the pointer and
// reference marks at the end of a type.
std::string spaced(std::string type);

// A type's name with the const and volatile marks of its mangled text
// ("PCPi" makes "long **" "long * const *", "CE5Color" makes "Color" "const
// Color"); unchanged when the text has none or its levels are not the name's.
std::string with_qualifiers(const char *mangled, const std::string &name);
// The const and volatile marks a type's name begins with, with their blank
// ("const " of "const Shape"); empty when it begins with none.
std::string leading_qualifiers(const std::string &name);

// The name of a type text that leads through pointers or an array to a
// function ("PFi_i" as "int (*)(int)", "A3_PFv_v" as "void (*[3])(void)");
// empty for any other text.
std::string function_pointer_name(const char *mangled);

// TYPE LABEL: "long value", "char *name", "long &ref"; the label of a
// pointer to a function or an array stands after its stars ("long (*fn)(long)",
// "long (*table[2])(long)", "char (*row)[8]").
std::string declare(const std::string &type, const std::string &label);

// The parameter types of a procedure type record, in order.
std::vector<_TYPE_INDEX> parameter_types(const Type_Procedure &p);

// A procedure type as declared, the declarator between its result and its
// parameters: "long (long)", with "(*)" "long (*)(long)". Each parameter is
// named by name (its type's name when null); empty for a record that is no
// procedure or a part without a name.
std::string procedure(const _TYPE_INDEX &type, const std::string &declarator,
                      const std::function<std::string(const _TYPE_INDEX &, std::size_t)> &name = nullptr);

// The name of a type that is a procedure or leads to one through pointers,
// with levels more pointer levels ("long (*)(long)", "long (**)(long)"); empty
// for any other type.
std::string function_type_name(const _TYPE_INDEX &type, unsigned levels = 0);

// Whether a type is an array of no elements ("long pad[0]"), which has no
// element to name it by; element receives its element type.
bool zero_length_array(const _TYPE_INDEX &type, _TYPE_INDEX *element);

// The record a type index leads to, through nested-type definitions; null for
// a built-in type or a record that cannot be read.
const _TYPE_ENTRY *record_of(const _TYPE_INDEX &type);
// Whether a record is a procedure type (false for null).
bool is_procedure(const _TYPE_ENTRY *e);
const _TYPE_ENTRY *defined_record(const _TYPE_INDEX &type);

// The procedure type a function's symbol gives: a procedure's own, a member
// function's through its member-function record.
_TYPE_INDEX function_type_of(const _SYMBOL_ENTRY *e);

// A type's name as a declaration reads it: "long", "Shape::Extent", "Point *".
std::string type_name(const _TYPE_INDEX &type);

// "enum Color {red, green = 5, blue, black = -2}": an enumerator's value
// shows where it is not the one after the previous; scope ("Shape::")
// qualifies the enumerators of a nested enumeration.
// With holder_shown, the integer type holding its values follows its name
// ("enum Color : long {...}"), as C++ declares it.
std::string enumeration(const std::string &name, const Type_Enumeration &e, const std::string &scope = "",
                        bool holder_shown = false);

// A value of an enumeration whose enumerators are flags (none negative, none
// of more than one bit) that no one enumerator names, as the enumerators
// whose bits it has: "(Shape::round | Shape::square)", "(red | unknown: 0x8)";
// empty for another enumeration, and for 0.
std::string flag_enumerators(const Type_Enumeration &e, std::uint32_t value, const std::string &scope = "");
// The decimal text of a value of the enumeration record rec as its flags
// when it is one of flags; the text as it is otherwise (and for no record).
std::string flags_or_number(const _TYPE_ENTRY *rec, const std::string &text, const std::string &scope = "");

// The entries of a class record's member list, in declaration order.
std::vector<const _TYPE_ENTRY *> class_entries(const Type_Class &c);

// Whether a structure or class record is laid out as a union: the debug
// information has no union records, so a union is an aggregate whose data
// members (none a bit field, no bases) all start at offset 0, two or more of
// them taking room (an array of no elements or an empty aggregate takes none).
bool laid_out_as_union(const _TYPE_ENTRY *record);

// "union" for a class laid out as one; "class" when some member, base or
// member function is not public, else "struct": the records do not keep the
// key word the source used.
const char *class_key(const Type_Class &c);

// " : public Base, public virtual Shared": the bases of a class.
std::string bases(const Type_Class &c);

// A member function as declared in its class: "static long count(void)",
// "virtual void draw(int)", "long get(void) const", "Shape(int &)"; empty for
// an entry that is no member function.
std::string member_function(const _TYPE_ENTRY *entry, const std::string &class_name);

}  // namespace cppdecl
