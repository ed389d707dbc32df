// What ptype of both evaluators shares to write a type as it is declared: a
// bit field as the integer it is declared with and its width, an array as its
// element type and its dimensions.
#pragma once

#include <cstdint>
#include <string>

#include "rdrfmt.hpp"
#include "rdrtypes.hpp"

namespace evaldecl {

// A node's own type record in the debug information; null for built-in types
// and pointer levels over them.
template <class Node>
const _TYPE_ENTRY *own_record(const Node *node) {
    if (node->levels || !node->type.table) return nullptr;
    RDR_Debug_Type *d = node->type.table->get_type(node->type.index);
    return d ? d->type_entry() : nullptr;
}

template <class Node>
const Type_Bit_String *bit_field(const Node *node) {
    const _TYPE_ENTRY *e = own_record(node);
    return e && e->kind == TT_BIT_STRING ? reinterpret_cast<const Type_Bit_String *>(e) : nullptr;
}

// The evaluators' names of the built-in integer types and void (a code
// without pointer-mode bits); empty for any other code.
inline const char *builtin_integer(std::uint32_t code) {
    switch (code) {
    case TB_CHAR: return "char";
    case TB_SHORT: return "short";
    case TB_LONG: return "long";
    case TB_UCHAR: return "unsigned char";
    case TB_USHORT: return "unsigned short";
    case TB_ULONG: return "unsigned long";
    case TB_VOID: return "void";
    default: return "";
    }
}

// The integer a bit field is declared with: unsigned when its record says so
// or it is one bit wide, as the evaluators read it.
inline std::string declared_integer(const Type_Bit_String *b) {
    return (b->flags & 0x08) || b->length == 1 ? "unsigned int" : "int";
}

// The value a bit field keeps of `value` given to it: the value as the
// integer the field is declared with holds it, whole when it fits the
// field's width (a negative one as the width's negative number), else its
// low bits, and then `truncated` is set. It is given in the field's own
// range, as the field reads back.
inline long long fitted_bits(const Type_Bit_String *b, long long value, bool &truncated) {
    truncated = false;
    std::uint32_t w = b->length;
    if (w == 0 || w >= 32) return value;
    bool is_unsigned = (b->flags & 0x08) || w == 1;
    long long v = is_unsigned ? static_cast<long long>(static_cast<std::uint32_t>(value))
                              : static_cast<long long>(static_cast<std::int32_t>(value));
    long long mask = (1ll << w) - 1;
    if (v < 0 && (~v & ~(mask >> 1)) == 0) v &= mask;
    else if (v & ~mask) truncated = true, v &= mask;
    return !is_unsigned && v > (mask >> 1) ? v - (mask + 1) : v;
}

// " : WIDTH" after the name of a bit-field member.
template <class Node>
std::string width_of(const Node *node) {
    const Type_Bit_String *b = bit_field(node);
    return b ? " : " + std::to_string(+b->length) : "";
}

// The innermost element of an array node and the array's dimensions,
// outermost first ("[2][3]"); null for a node that is no array. count_of
// answers a node's element count (0 for a node that is no array), first_of
// its first element as a new node (or null), release frees such a node.
template <class Node, class Count, class First, class Release>
Node *innermost_element(Node *node, std::string &dims, int max_depth, Count count_of, First first_of,
                        Release release) {
    Node *element = nullptr;
    for (int level = 0; level < max_depth; ++level) {
        Node *at = element ? element : node;
        std::uint32_t n = count_of(at);
        Node *next = n ? first_of(at) : nullptr;
        if (!next) break;
        dims += "[" + std::to_string(n) + "]";
        if (element) release(element);
        element = next;
    }
    return element;
}

}  // namespace evaldecl
