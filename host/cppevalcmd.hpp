// The expression commands over the C++ evaluator's function table: print
// (class objects with their bases and members as the result tree offers
// them), ptype and set var, with the output habits of the C commands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cppevalprot.hpp"
#include "evalcmd.hpp"

class CPP_Eval_Commands : public Eval_Commands {
public:
    // table: the C++ evaluator's function table, initialised; messages: its
    // export that hands out the front end's messages (null: statuses only).
    explicit CPP_Eval_Commands(DbgAnyFn *table, cppeval::QueryMessagesFn messages = nullptr)
        : table_(table), messages_(messages) {}

    std::string print(const char *expr, std::uint32_t ctx, char format = 0) override;
    std::string ptype(const char *expr, std::uint32_t ctx) override;
    bool print_typed(const char *expr, std::uint32_t ctx, char format, Number_Format number_format,
                     Shown &shown) override;
    std::string whatis(const char *expr, std::uint32_t ctx) override;
    std::string set_var(const char *assignment, std::uint32_t ctx) override;
    bool object_of(const char *expr, std::uint32_t ctx, std::uint32_t *address, _TYPE_INDEX *type) override;
    bool readable(const char *expr, std::uint32_t ctx) override;

    // Whether the data member MEMBER of the object OBJECT (of its class or
    // of a base) is declared as a reference.
    bool member_is_reference(const char *object, const char *member, std::uint32_t ctx);
    // The address a reference expression refers to ("0x20000"), else "".
    std::string referent(const std::string &reference, std::uint32_t ctx);

    // Arrays show at most this many elements.
    std::uint32_t max_elements = evalshow::kMostElements;
    // In a member function's frame: its class ("Calc::Part") and qualifiers
    // ("const "), the type of the object this points at. The debug
    // information gives this as a plain pointer; the function's own record
    // says whether it is const.
    std::string this_class, this_marks;
    // The names of the enumerations that list an enumerator of the name.
    std::function<std::vector<std::string>(const std::string &enumerator)> enumerations_listing;

private:
    struct Evaluated;
    struct Reading;
    // Commands that read values, nested (a value's members evaluated in turn).
    int reading_ = 0;
    // type_only: validation alone; the result's tree then describes the type.
    bool evaluate(const char *expr, std::uint32_t ctx, Evaluated &e, std::string &error, bool type_only = false);
    // An object in memory whose first byte does not read has no value to show.
    bool readable_object(const Evaluated &e, std::string &error);
    std::string failure(std::uint16_t st) const;
    // object: the text that names a class node's members ("(w)." for w,
    // "(w).Base::" for those of its base Base); empty where none does.
    std::string show(const Evaluated &e, cppeval::TreeNodeInfo *node, char format, int depth,
                     const std::string &object = "");
    std::string enumerator_shown(const std::string &name, std::uint32_t ctx);
    // The value print shows of an evaluated expression.
    std::string shown(const Evaluated &e, const char *expr, std::uint32_t ctx, char format);
    std::string show_class(const Evaluated &e, cppeval::TreeNodeInfo *node, char format, int depth,
                           const std::string &object);
    // A member declared as a reference, inside a class's value: "@ADDRESS".
    std::string reference_member(const Evaluated &e, cppeval::TreeNodeInfo *member, const std::string &name,
                                 const std::string &object);
    std::string name_of(const Evaluated &e, cppeval::TreeNodeInfo *node);
    // The evaluator's answer on a node's result type (the root's asked once);
    // name, when given, gets the type's name if the evaluator gives one.
    std::uint16_t result_type(const Evaluated &e, cppeval::TreeNodeInfo *node, std::uint16_t *count,
                              const std::uint16_t **kinds, const std::uint16_t **reps, std::uint16_t *current,
                              std::string *name);
    std::string root_name(const Evaluated &e, const std::string &expr, std::uint32_t ctx);
    std::string pointed_function_pointer(const std::string &expr, std::uint32_t ctx);
    // 1 when expr is this, 2 when it is *this, in a member function's frame; else 0.
    int names_this(const std::string &expr) const;
    // The enumeration an expression that is an enumerator's name belongs to,
    // as a type name ("Shape::Kind"); empty for any other expression.
    std::string enumeration_named(const char *expr, std::uint32_t ctx);
    // The expression with each "union NAME" as NAME where NAME is a class
    // laid out as a union: the evaluator's classes are no unions, and a tag
    // is a type name in C++. Any other "union" stays, for the evaluator to
    // refuse.
    std::string unions_as_classes(const char *expr, std::uint32_t ctx);
    std::string enumeration_scope(const Evaluated &e, cppeval::TreeNodeInfo *node);
    std::string declared(const Evaluated &e, cppeval::TreeNodeInfo *node);
    // declared() of a node whose name is given without its const and volatile marks.
    std::string declared_as(const Evaluated &e, cppeval::TreeNodeInfo *node, const std::string &name);
    std::string class_declaration(const Evaluated &e, cppeval::TreeNodeInfo *node, const std::string &name);
    cppeval::TreeNodeInfo *element_of(const Evaluated &e, cppeval::TreeNodeInfo *node, std::string &dims);
    std::string member_declaration(const Evaluated &e, cppeval::TreeNodeInfo *node, const std::string &label);
    std::string with_type(const char *expr, std::uint32_t ctx,
                          const std::function<std::string(const Evaluated &, const std::string &)> &fn);

    template <typename F>
    F slot(unsigned i) const { return reinterpret_cast<F>(table_[i]); }

    DbgAnyFn *table_;
    cppeval::QueryMessagesFn messages_;
};
