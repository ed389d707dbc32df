// Internal declarations of the C parser: the front end of a C compiler run
// over a one-line translation unit ("hqv4_string =" EXPR ";").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "evalprot.hpp"
#include "exprnode.hpp"

namespace cevalp {

// ---- token codes -------------------------------------------------------
enum Token : int {
  T_IDENT = 1, T_LPAREN = 2, T_STAR = 3, T_MINUS = 4, T_PLUS = 5, T_AMP = 6, T_DEC = 7,
  T_INC = 8, T_OFFSETOF = 9, T_FCONST = 10, T_ICONST = 11, T_LSTRING = 12, T_NOT = 13,
  T_SIZEOF = 14, T_STRING = 15, T_TILDE = 16, T_TYPEDEF_NAME = 34, T_SEMI = 36,
  T_PACKED = 37, T_COMMA = 38, T_SEG16 = 39, T_CONST = 40, T_VOLATILE = 41, T_STRUCT = 44,
  T_UNION = 45, T_RPAREN = 70, T_LBRACE = 71, T_WHILE = 79, T_BREAK = 80, T_CASE = 81,
  T_CONTINUE = 82, T_DEFAULT = 83, T_DO = 84, T_FOR = 85, T_IF = 87, T_RETURN = 88,
  T_SWITCH = 89, T_RBRACE = 104, T_LBRACKET = 107, T_ELSE = 178, T_END = 181,
};
constexpr int kTokenRange = 196;

// ---- diagnostics -------------------------------------------------------
// Every diagnostic only counts: any diagnostic fails the parse.
extern int error_index;
void errfe(const char *id);

// ---- front-end type records --------------------------------------------
enum : std::uint16_t {
  TC_INTEGRAL = 0x700F, TC_ENUM = 0x7010, TC_FLOATING = 0x3011, TC_POINTER = 0x1812,
  TC_VOID = 19, TC_TYPEDEF = 27, TC_STRUCT = 0x0616, TC_UNION = 0x0617, TC_ARRAY = 0x0C15,
  TC_FUNCTION = 20, TC_ERROR = 9,
};
enum : std::uint8_t { Q_CONST = 0x04, Q_VOLATILE = 0x02, Q_PACKED = 0x01, Q_SEG16 = 0x08 };
constexpr std::uint32_t kFarMark = 0x80000000u;

struct DeclRec;

struct TypeRec {
  TypeRec *next;            // the pointed-to type; the last record is the base
  std::uint32_t size;       // bytes; in a pointer record bit 31 is the far mark
  char letter;              // I U E A G V, or another letter for named types
  std::uint16_t cls;        // TC_*
  std::uint8_t size_class;  // 0, 2 char, 3 short/float, 4 int, 5 long/double, 6 long double
  std::uint8_t sign;        // 0, 1 signed, 2 unsigned
  std::uint8_t qual;        // Q_* (low nibble as written, high nibble carried)
  std::uint8_t flags;       // bit 0: packed storage
  DeclRec *decl;            // the typedef or tag record naming the type
};

// ---- dictionary ---------------------------------------------------------
enum : std::uint8_t { K_TYPEDEF = 27, K_SWALLOWED = 28, K_KEYWORD = 29 };

struct DictNode {
  DeclRec *sym;
  DictNode *next;
};

struct DeclRec {
  char *name;
  DictNode *node;
  std::uint16_t kind;     // K_* or the object's type class
  int code;               // keyword token code, or storage class
  std::uint8_t scope;     // 1 file, 2 block
  int block;
  DeclRec *next_same;     // next record of the same name
  TypeRec *type;
  int storage;            // storage number, 0 until allocated
  std::uint32_t context;  // type names from the debuggee: the context they were found in
  bool host_type;         // entered from the debuggee's types
};

// Looks a name up; on a miss *node is where to enter it and *copy a pooled copy.
bool d_hash(const char *name, std::size_t len, DictNode **node, char **copy);
DeclRec *d_find(const char *name, std::size_t len);
DeclRec *new_decl(char *name);             // persistent record
DeclRec *dummydr();                        // per-parse record named "#n"
char *pool_name(const char *s, std::size_t len);  // persistent copy
void *parse_alloc(std::size_t bytes);      // zeroed, released after each parse
void parse_release();

// ---- scanner -----------------------------------------------------------
struct Position {
  const char *start;  // end of the previous token: leading blanks belong to the token
  const char *end;
};

struct TokenRec {
  int code;
  Position pos;
  DeclRec *sym;
  char *name;
  DictNode *node;
  std::uint8_t value[16];  // constants; strings: see str
  TypeRec type;            // constants
  const std::uint8_t *str; // string literal bytes (wide: 16-bit units and a 16-bit zero)
  std::uint32_t str_len;   // bytes including the terminating zero
  bool wide;
};

extern bool lex_td;             // typedef names allowed
extern std::uint32_t PtrIsFar;  // far mark of the next pointer
extern std::uint32_t parser_text_string_context;
extern std::uint8_t dbcsmask1[256];

void initscn();
void predef();
void add_mig_keywords();
void scan_start(char *text);
const TokenRec &scan();

// ---- parser ------------------------------------------------------------
struct FeNode;

struct Attr {
  std::uint16_t cls;
  std::uint8_t size_class;
  std::uint8_t sign;
  std::uint8_t qual;
  std::uint8_t storage;  // 0 or the storage-class token code
  bool packed_storage;
  bool err;
  char derived;          // declared object: 'F' function, 'P' pointer, 'R' array, 0 neither
  TypeRec *chain;        // declarator chain (pointer records), or the complete type
  DeclRec *decl;         // declarator record
  DeclRec *base;         // typedef or tag record of the base type
};

struct Entry {
  int state;
  bool decl_mark;
  int sym;
  int tcode;
  Position pos;
  FeNode *node;
  char *name;
  DictNode *dnode;
  DeclRec *rec;
  bool is_const;
  const std::uint8_t *str;
  std::uint32_t str_len;
  bool wide;
  Attr attr;
  // A constant token's value and type, set with the token and read only
  // from its entry: a pushed entry leaves them as they were.
  std::uint8_t value[16];
  TypeRec ctype;
};

extern Entry *mp;  // first right-side entry of the production being reduced
extern Entry *sp;  // last right-side entry
extern FeNode *root_ptr;

int gettoken();
void cparse(int first_token);
const char *TknSpelling(int code);
void reset_parse_counters();

// ---- front-end tree ------------------------------------------------------
struct FeNode {
  FeNode *left, *right, *parent;
  std::uint8_t kind;
  DeclRec *sym;
  DictNode *dnode;
  char *name;
  std::uint8_t value[16];
  TypeRec *type;
  std::uint8_t flags;  // 8: wide string literal
  Position pos;
  const std::uint8_t *str;
  std::uint32_t str_len;
  int depth;
};

FeNode *mknode(int kind, FeNode *left, FeNode *right, const Entry *pos);
FeNode *mkleaf(int kind, const Entry *e);
void reset_node_pools();
void init_cleanup();

// ---- expression node tree ----------------------------------------------
ExprNode *treetransform(FeNode *node);
void free_tree(ExprNode *node);
// A copy of a tree whose operands' texts end at their first zero (no string
// literal); ok turns false when some piece of it could not be had (the copy
// so far is then still the caller's to free).
ExprNode *copy_tree(const ExprNode *from, bool &ok);
void free_node(ExprNode *node);
void clean_tree(ExprNode *node);
void printZelktree(std::FILE *f, const ExprNode *node);

// ---- parses kept --------------------------------------------------------
// While a parse's tokens are noted (noting_tokens), each token the parser
// reads is handed to note_token with the typedef switch it was scanned under.
extern bool noting_tokens;
void note_token(bool lex_td_before, const TokenRec &t);
// Before a parse of the wrapped text (whose first `fixed` characters are the
// wrapper's own): a copy of the tree of a parse kept for it, when the text
// scans as it did then; else null, and the parse's tokens are noted from here on.
ExprNode *kept_parse(char *text, std::size_t len, std::size_t fixed, std::uint32_t context);
// After that parse: the parse is kept when all it read was its tokens.
void keep_parse(const char *text, std::size_t len, std::uint32_t context, const ExprNode *tree);
void printparsetree(std::FILE *f, const FeNode *node);

// Type-name lookup of the evaluator (0 and a nonzero index: a type name).
std::uint16_t query_type_index(const char *name, _TYPE_INDEX *out);
// The type a structure, union or enumeration tag names; without the
// runtime's tag lookup, the type-name lookup's answer.
std::uint16_t query_tag_index(const char *name, _TYPE_INDEX *out);

}  // namespace cevalp
