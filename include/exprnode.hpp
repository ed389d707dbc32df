// The expression node tree that the C parser (cevalp) hands to the C evaluator
// (ceval). Both libraries are built against this one declaration, so every
// record is packed and its layout exact (i386: pointers are 4 bytes).
#pragma once

#include <cstdint>

#include "rdrtypes.hpp"  // _TYPE_INDEX

extern "C" {

// Evaluator operator codes (OperatorNode::Type).
enum ExprOperatorCode : std::uint16_t {
  EXPR_OP_NEGATE = 1,
  EXPR_OP_COMPLEMENT = 2,
  EXPR_OP_NOT = 3,
  EXPR_OP_INDIRECT = 4,
  EXPR_OP_ADDRESS = 5,
  EXPR_OP_PREINC = 6,
  EXPR_OP_PREDEC = 7,
  EXPR_OP_POSTINC = 8,
  EXPR_OP_POSTDEC = 9,
  EXPR_OP_MUL = 10,
  EXPR_OP_DIV = 11,
  EXPR_OP_MOD = 12,
  EXPR_OP_ADD = 13,
  EXPR_OP_SUB = 14,
  EXPR_OP_SHL = 15,
  EXPR_OP_SHR = 16,
  EXPR_OP_LT = 17,
  EXPR_OP_GT = 18,
  EXPR_OP_LE = 19,
  EXPR_OP_GE = 20,
  EXPR_OP_EQ = 21,
  EXPR_OP_NE = 22,
  EXPR_OP_BITAND = 23,
  EXPR_OP_BITOR = 24,
  EXPR_OP_BITXOR = 25,
  EXPR_OP_LOGAND = 26,
  EXPR_OP_LOGOR = 27,
  EXPR_OP_COMMA = 28,
  EXPR_OP_ASSIGN = 29,
  EXPR_OP_MUL_ASSIGN = 30,
  EXPR_OP_DIV_ASSIGN = 31,
  EXPR_OP_MOD_ASSIGN = 32,
  EXPR_OP_ADD_ASSIGN = 33,
  EXPR_OP_SUB_ASSIGN = 34,
  EXPR_OP_SHL_ASSIGN = 35,
  EXPR_OP_SHR_ASSIGN = 36,
  EXPR_OP_AND_ASSIGN = 37,
  EXPR_OP_OR_ASSIGN = 38,
  EXPR_OP_XOR_ASSIGN = 39,
  EXPR_OP_DOT = 40,
  EXPR_OP_SUBSCRIPT = 41,
  EXPR_OP_ARROW = 42,
  EXPR_OP_CONDITIONAL = 43,  // evaluator only; the parser never makes it
  EXPR_OP_CALL = 44,
  EXPR_OP_SEGOFF = 45,
  EXPR_OP_PAREN = 51,
};

// The operator as the source spells it; null for codes that have none.
inline const char* expr_op_spelling(std::uint16_t op) {
  switch (op) {
    case EXPR_OP_NEGATE: return "unary -";
    case EXPR_OP_COMPLEMENT: return "~";
    case EXPR_OP_NOT: return "!";
    case EXPR_OP_INDIRECT: return "unary *";
    case EXPR_OP_ADDRESS: return "unary &";
    case EXPR_OP_PREINC: case EXPR_OP_POSTINC: return "++";
    case EXPR_OP_PREDEC: case EXPR_OP_POSTDEC: return "--";
    case EXPR_OP_MUL: return "*";
    case EXPR_OP_DIV: return "/";
    case EXPR_OP_MOD: return "%";
    case EXPR_OP_ADD: return "+";
    case EXPR_OP_SUB: return "-";
    case EXPR_OP_SHL: return "<<";
    case EXPR_OP_SHR: return ">>";
    case EXPR_OP_LT: return "<";
    case EXPR_OP_GT: return ">";
    case EXPR_OP_LE: return "<=";
    case EXPR_OP_GE: return ">=";
    case EXPR_OP_EQ: return "==";
    case EXPR_OP_NE: return "!=";
    case EXPR_OP_BITAND: return "&";
    case EXPR_OP_BITOR: return "|";
    case EXPR_OP_BITXOR: return "^";
    case EXPR_OP_LOGAND: return "&&";
    case EXPR_OP_LOGOR: return "||";
    case EXPR_OP_COMMA: return ",";
    case EXPR_OP_ASSIGN: return "=";
    case EXPR_OP_MUL_ASSIGN: return "*=";
    case EXPR_OP_DIV_ASSIGN: return "/=";
    case EXPR_OP_MOD_ASSIGN: return "%=";
    case EXPR_OP_ADD_ASSIGN: return "+=";
    case EXPR_OP_SUB_ASSIGN: return "-=";
    case EXPR_OP_SHL_ASSIGN: return "<<=";
    case EXPR_OP_SHR_ASSIGN: return ">>=";
    case EXPR_OP_AND_ASSIGN: return "&=";
    case EXPR_OP_OR_ASSIGN: return "|=";
    case EXPR_OP_XOR_ASSIGN: return "^=";
    case EXPR_OP_DOT: return ".";
    case EXPR_OP_SUBSCRIPT: return "[]";
    case EXPR_OP_ARROW: return "->";
    case EXPR_OP_CONDITIONAL: return "?:";
    case EXPR_OP_CALL: return "()";
    case EXPR_OP_SEGOFF: return ":>";
    default: return nullptr;
  }
}

// ExprNode::Type
enum : std::uint8_t { EXPR_NODE_OPERATOR = 1, EXPR_NODE_OPERAND = 2, EXPR_NODE_TYPECAST = 3 };

// OperandNode::Type
enum : std::uint8_t {
  EXPR_OPERAND_ARGLIST = 0,
  EXPR_OPERAND_IDENTIFIER = 1,
  EXPR_OPERAND_CONSTANT = 2,
  EXPR_OPERAND_STRING = 3,
};

// OperandNode::DataType
enum : std::uint16_t {
  EXPR_DATA_LONG = 1,
  EXPR_DATA_DOUBLE = 2,
  EXPR_DATA_FLOAT = 3,
  EXPR_DATA_LONG_DOUBLE = 4,
  EXPR_DATA_STRING = 6,
  EXPR_DATA_WSTRING = 7,
};

// TypecastNode::PointerType
enum : std::uint8_t { EXPR_PTR_UNSET = 0, EXPR_PTR_NEAR = 1, EXPR_PTR_FAR = 2 };

struct __attribute__((packed)) OperatorNode {
  std::uint16_t Type;  // ExprOperatorCode
};

struct __attribute__((packed)) OperandNode {
  std::uint8_t Type;         // 1 identifier, 2 constant, 3 string literal, 0 argument list
  char *Name;                // identifier or member name; null otherwise
  char *Value;               // operand text (string literal: its converted contents)
  std::uint16_t RegId;       // 0 from the parser
  std::uint16_t DataType;    // EXPR_DATA_*; 0 for identifiers
  std::int32_t Long;         // integer and character constants
  double Double;             // double constants
  float Float;               // float constants
  std::uint8_t Long_Double[10];  // long double constants (x87 extended)
  std::uint8_t Reserved[14];
};

struct __attribute__((packed)) TypecastNode {
  char *Name;                // always null from the parser
  _TYPE_INDEX DataType;      // target type; table 0: primitive code
  std::uint16_t LevelIndirect;  // flat pointer levels
  std::uint8_t PointerType;  // EXPR_PTR_*
};

struct __attribute__((packed)) ExprNode {
  ExprNode *Left;
  ExprNode *Right;
  void *WorkSlot;            // evaluator's result record; null when built
  std::uint16_t Status;      // evaluator's outcome code; 0 when built
  std::uint8_t Type;         // EXPR_NODE_*
  OperatorNode *Operator;
  OperandNode *Operand;
  TypecastNode *TypeCast;
  std::uint32_t ObjFlags;    // evaluator's object-model check record
  _TYPE_INDEX ClassType;     // static type recorded during validation
  std::uint32_t ObjectId;    // object identity last checked
};

}  // extern "C"

static_assert(sizeof(_TYPE_INDEX) == 8, "_TYPE_INDEX is 8 bytes");
static_assert(sizeof(OperatorNode) == 2, "OperatorNode is 2 bytes");
static_assert(sizeof(OperandNode) == 53, "OperandNode is 53 bytes");
static_assert(sizeof(TypecastNode) == 15, "TypecastNode is 15 bytes");
static_assert(sizeof(ExprNode) == 43, "ExprNode is 43 bytes");
