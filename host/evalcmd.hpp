// The front end's expression commands over a loaded evaluator function
// table: print an expression's value (structures and arrays expanded as the
// result tree offers them), show its type, and set a variable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "evalhost.hpp"
#include "evalshow.hpp"
#include "evalprot.hpp"

// The commands as both evaluators offer them.
class Eval_Commands {
public:
    virtual ~Eval_Commands() {}
    // The debuggee's memory, where a value shows what it points at (the
    // characters of a character pointer); null: the evaluator's own text.
    Eval_Target *memory = nullptr;
    // "<name+offset>" of the variable or function at an address, empty for
    // none: a pointer inside a structure or an array names what it points at.
    std::function<std::string(std::uint32_t address)> symbol_name;
    // format: 0 for each node's current representation, or one of 'x'
    // (hexadecimal), 'd' (decimal), 'c' (character), 's' (string), 'f'
    // (floating point). Answers the text shown, or "error: ..." text.
    virtual std::string print(const char *expr, std::uint32_t ctx, char format = 0) = 0;
    // The type's declaration: a structure or class with its members, on
    // several lines.
    virtual std::string ptype(const char *expr, std::uint32_t ctx) = 0;
    // The type's name alone.
    virtual std::string whatis(const char *expr, std::uint32_t ctx) = 0;
    // What print and ptype show of one evaluation: the value in format and
    // its type; with number_format (of the type, 0 for none) the value in that
    // format too. False with "error: ..." text in shown.text.
    struct Shown {
        std::string text, type, number;
        // The format number is in (0: none).
        char number_as = 0;
    };
    using Number_Format = char (*)(const std::string &type, const std::string &text);
    virtual bool print_typed(const char *expr, std::uint32_t ctx, char format, Number_Format number_format,
                             Shown &shown) = 0;

protected:
    // Shown of one evaluated result: its value through show (in a format),
    // its type through type_of.
    static void fill(Shown &shown, char format, Number_Format number_format,
                     const std::function<std::string(char)> &show, const std::function<std::string()> &type_of);

public:
    // "LVALUE = VALUE": the value of LVALUE's object becomes VALUE. A value
    // too wide for a bit field is cut to the field's width, and warning says so.
    virtual std::string set_var(const char *assignment, std::uint32_t ctx) = 0;
    std::string warning;
    // The object an expression stands for or points at: its address and its
    // class or structure type; false when the expression is neither.
    virtual bool object_of(const char *expr, std::uint32_t ctx, std::uint32_t *address, _TYPE_INDEX *type) = 0;
    // Whether the evaluator reads the text as an expression at all, whatever
    // its names mean here.
    virtual bool readable(const char *expr, std::uint32_t ctx) = 0;

    // A pointer's text ("0x20014") with the name of what it points at
    // ("0x20014 <second>"); any other text as it is.
    std::string with_symbol(const std::string &text) const;
    // "error: Cannot access memory at address ADDRESS".
    static std::string access_error(std::uint32_t address);

protected:
    // The value text a bit field is given: VALUE's integer as the field keeps
    // it; VALUE as it is when it is no integer.
    std::string fitted_value(const Type_Bit_String *field, const std::string &value, std::uint32_t ctx);
    // A character pointer's text from its hexadecimal form ("0x00030FC0"):
    // its address and the characters there; empty without memory.
    std::string pointed_text(const char *hex) const;
    // Whether the byte at an object's address reads; else the error naming it.
    bool readable_at(std::uint32_t address, std::string &error) const;
};

// The C evaluator's commands.
class C_Eval_Commands : public Eval_Commands {
public:
    // table: the evaluator function table, filled by both evaluator halves
    // and initialised.
    explicit C_Eval_Commands(DbgAnyFn *table) : table_(table) {}

    std::string print(const char *expr, std::uint32_t ctx, char format = 0) override;
    std::string ptype(const char *expr, std::uint32_t ctx) override;
    bool print_typed(const char *expr, std::uint32_t ctx, char format, Number_Format number_format,
                     Shown &shown) override;
    std::string whatis(const char *expr, std::uint32_t ctx) override;
    std::string set_var(const char *assignment, std::uint32_t ctx) override;
    bool object_of(const char *expr, std::uint32_t ctx, std::uint32_t *address, _TYPE_INDEX *type) override;
    bool readable(const char *expr, std::uint32_t ctx) override;

    // Arrays show at most this many elements.
    std::uint32_t max_elements = evalshow::kMostElements;

private:
    struct Evaluated;
    // The command an expression is evaluated for, which a refusal names;
    // print unless whatis or ptype is in hand.
    const char *command_ = "print";
    struct Command_Named {
        Command_Named(C_Eval_Commands &c, const char *command) : c_(c), was_(c.command_) { c.command_ = command; }
        ~Command_Named() { c_.command_ = was_; }
        Command_Named(const Command_Named &) = delete;
        Command_Named &operator=(const Command_Named &) = delete;
        C_Eval_Commands &c_;
        const char *was_;
    };
    bool evaluate(const char *expr, std::uint32_t ctx, Evaluated &e, std::string &error);
    // For a text the parser refused: "error: No symbol ..." when a cast in it
    // names what is neither a type nor a variable, "error: No struct type
    // named ..." when it names a structure that is not there; else empty.
    std::string unknown_cast(const char *expr, std::uint32_t ctx);
    // The address of the object an expression stands for ("0x4"); empty for none.
    std::string address_of(const char *expr, std::uint32_t ctx);
    // An object in memory whose first byte does not read has no value to show.
    void watch_object(const Evaluated &e);
    bool readable_object(const Evaluated &e, std::string &error);
    // The evaluator's answer on a node's result type (the root's asked once).
    std::uint16_t result_type(const Evaluated &e, const TreeNodeInfo *node, std::uint16_t *count, std::uint16_t **kinds,
                              std::uint16_t **reps, std::uint16_t *current, char **name);
    std::string show(const Evaluated &e, TreeNodeInfo *node, char format, int depth);
    // The value print shows of an evaluated expression.
    std::string shown(const Evaluated &e, const char *expr, char format);
    std::string type_of(const Evaluated &e, const TreeNodeInfo *node, int depth);
    std::string name_of(const Evaluated &e, const char *expr, std::uint32_t ctx);
    std::string qualified(std::string name, const char *expr);
    std::string array_pointer(const Evaluated &e, const char *expr, std::uint32_t ctx);
    TreeNodeInfo *element_of(const Evaluated &e, const TreeNodeInfo *node, std::string &dims);

    template <typename F>
    F slot(unsigned i) const { return reinterpret_cast<F>(table_[i]); }

    DbgAnyFn *table_;
    // Set while address_of evaluates, which asks for no address again.
    bool locating_ = false;
};
