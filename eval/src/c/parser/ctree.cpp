// The transform from the front end's parse tree to the evaluator's expression
// node tree, and the node tree's release, reset and debug dump.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "cfront.hpp"

namespace cevalp {

namespace {

// Turns each front-end node into a zeroed ExprNode by looking its kind up in a table, hanging an
// operator, operand or typecast record on it, and then doing the same for its two children. Nodes,
// records and their texts all come from the piece allocator, so they must go back through
// free_node or free_tree rather than plain free. Building reports trouble through error_index and
// copying through its ok flag; in both cases a partial tree can come back and still has to be
// freed. The dump functions only read the trees.
struct Translation {
  std::uint16_t code;
  std::uint8_t type;  // 1 operator, 2 operand, 3 typecast, 0 none
};

// Indexed by the front end's node kind.
const Translation translation_type[78] = {
    {0, 0},  {1, 2},  {2, 2},  {3, 2},  {3, 2},  {1, 2},  {0, 0},  {0, 0},   // 0-7
    {13, 1}, {14, 1}, {10, 1}, {11, 1}, {12, 1}, {29, 1}, {33, 1}, {34, 1},  // 8-15
    {30, 1}, {31, 1}, {32, 1}, {35, 1}, {36, 1}, {37, 1}, {39, 1}, {38, 1},  // 16-23
    {0, 0},  {15, 1}, {16, 1}, {15, 1}, {16, 1}, {23, 1}, {24, 1}, {25, 1},  // 24-31
    {26, 1}, {27, 1}, {0, 0},  {0, 0},  {18, 1}, {17, 1}, {20, 1}, {19, 1},  // 32-39
    {21, 1}, {22, 1}, {41, 1}, {44, 1}, {44, 1}, {1, 2},  {40, 1}, {42, 1},  // 40-47
    {8, 1},  {9, 1},  {0, 0},  {1, 1},  {3, 1},  {2, 1},  {5, 1},  {4, 1},   // 48-55
    {6, 1},  {7, 1},  {0, 0},  {0, 3},  {28, 1}, {0, 0},  {0, 0},  {0, 0},   // 56-63
    {0, 0},  {0, 0},  {0, 0},  {0, 0},  {0, 0},  {0, 0},  {0, 0},  {0, 0},   // 64-71
    {0, 0},  {0, 0},  {0, 0},  {0, 0},  {51, 1}, {0, 0},                     // 72-77
};

// The pieces of a node tree. Every expression builds and frees a few, so the
// small ones freed are kept on a short list and handed out again; each piece
// is preceded by its size class.
constexpr std::size_t kSmall = 56;  // bytes of a small piece
// Caps the idle memory: once 64 small pieces wait on the list, further ones go straight back to
// the heap.
constexpr int kKeptMost = 64;       // small pieces kept for reuse
// The link and the size class share storage, so piece_free has to read small before it writes
// next, and a piece taken off the list needs small set again. The align member keeps the memory
// behind the header suitably aligned for ordinary types.
union Piece_Head {
  Piece_Head *next;    // kept: the next one kept
  std::size_t small;   // in use: whether the piece is a small one
  std::max_align_t align;
};
Piece_Head *kept_pieces = nullptr;
int kept_count = 0;

// Returns zeroed memory, or null with error_index set to 1. Every small request gets the full 56
// bytes, so a kept piece fits the next small request whatever its size: a 6-byte text can take
// over the piece of a 40-byte one, while 57 bytes get a block of their own.
void *piece_alloc(std::size_t bytes) {
  Piece_Head *h = nullptr;
  if (bytes <= kSmall && kept_pieces) {
    h = kept_pieces;
    kept_pieces = h->next;
    --kept_count;
    // A reused piece still holds its old contents, and callers count on zeros for unset fields and
    // for the ends of texts.
    std::memset(h + 1, 0, kSmall);
  } else {
    h = static_cast<Piece_Head *>(std::calloc(1, sizeof(Piece_Head) + (bytes <= kSmall ? kSmall : bytes)));
    if (!h) {
      error_index = 1;
      return nullptr;
    }
  }
  h->small = bytes <= kSmall;
  return h + 1;
}

// Accepts only pointers from piece_alloc or piece_for_copy, because it steps back one header to
// find the size class. Null is ignored.
void piece_free(void *p) {
  if (!p) return;
  Piece_Head *h = static_cast<Piece_Head *>(p) - 1;
#ifdef FE_SYSTEM_BLOCKS
  // With this switch nothing is ever kept, so kept_pieces stays null and each request becomes a
  // fresh calloc block.
  const bool keep = false;
#else
  const bool keep = h->small && kept_count < kKeptMost;
#endif
  if (!keep) {
    std::free(h);
    return;
  }
  h->next = kept_pieces;
  kept_pieces = h;
  ++kept_count;
}

// A piece for a copy of `bytes` bytes, which the caller fills whole.
void *piece_for_copy(std::size_t bytes) {
  // Only a piece taken from the list skips the zeroing; anything else goes through piece_alloc.
  // That is why a caller that fills less than it asked for would see leftovers of the previous
  // use.
  if (bytes > kSmall || !kept_pieces) return piece_alloc(bytes);
  Piece_Head *h = kept_pieces;
  kept_pieces = h->next;
  --kept_count;
  h->small = true;
  return h + 1;
}

// No constructor runs: the record is all zero bytes, so a null pointer or a zero code means "not
// set" in every field.
template <class T>
T *make_record() {
  return static_cast<T *>(piece_alloc(sizeof(T)));
}

// The trailing zeros are never written here; they come from piece_alloc's zeroing, so this must
// not be switched to piece_for_copy. A null src is fine as long as len is 0.
char *copy_bytes(const void *src, std::size_t len, std::size_t extra_zeros) {
  char *p = static_cast<char *>(piece_alloc(len + extra_zeros));
  if (!p) {
    error_index = 1;
    return nullptr;
  }
  if (len) std::memcpy(p, src, len);
  return p;
}

char *copy_text(const Position &pos) {
  // A missing or reversed span counts as empty and yields a single zero byte. A span of four
  // characters yields five bytes.
  std::size_t len = pos.start && pos.end > pos.start ? static_cast<std::size_t>(pos.end - pos.start) : 0;
  return copy_bytes(pos.start, len, 1);
}

// Value gets the literal's characters for kinds 3 and 4 and the source text for the rest. If the
// record cannot be made, Operand stays null and error_index is already set.
void make_operand(ExprNode *e, const FeNode *n, int kind) {
  OperandNode *op = make_record<OperandNode>();
  e->Operand = op;
  if (!op) return;
  if (kind == 3 || kind == 4) {
    // A length of 0 is taken as 1, so one byte of str is still copied. The two zeros added behind
    // it end a wide string as well as a narrow one.
    std::size_t len = n->str_len ? n->str_len : 1;
    op->Value = copy_bytes(n->str, n->str ? len : 0, 2);
  } else {
    op->Value = copy_text(n->pos);
  }
  switch (kind) {
    case 1:
    case 5:
      // Without a name the operand keeps Type 0 and has only its source text.
      if (n->name) {
        op->Name = copy_bytes(n->name, std::strlen(n->name), 1);
        op->Type = EXPR_OPERAND_IDENTIFIER;
      }
      break;
    case 2: {
      op->Type = EXPR_OPERAND_CONSTANT;
      const TypeRec *t = n->type;
      // A constant with no type record is handled as a 4-byte integer.
      char letter = t ? t->letter : 'I';
      if (letter == 'R' || letter == 'E' || letter == 'L') {
        if (t->size == 4) {
          op->DataType = EXPR_DATA_FLOAT;
          std::memcpy(&op->Float, n->value, 4);
        } else if (t->size == 8) {
          op->DataType = EXPR_DATA_DOUBLE;
          std::memcpy(&op->Double, n->value, 8);
        } else {
          op->DataType = EXPR_DATA_LONG_DOUBLE;
          // Reached for every real size other than 4 or 8; ten bytes is the length of an x87
          // extended value.
          std::memcpy(op->Long_Double, n->value, 10);
        }
      } else {
        op->DataType = EXPR_DATA_LONG;
        std::memcpy(&op->Long, n->value, 4);
      }
      break;
    }
    case 3:
      op->Type = EXPR_OPERAND_STRING;
      op->DataType = EXPR_DATA_STRING;
      break;
    case 4:
      op->Type = EXPR_OPERAND_STRING;
      op->DataType = EXPR_DATA_WSTRING;
      break;
    default:
      break;
  }
}

// Reads the target type from the left child's chain of type records: the leading records give the
// pointer depth and the last one gives the base type.
void make_typecast(ExprNode *e, const FeNode *n) {
  TypecastNode *tc = make_record<TypecastNode>();
  e->TypeCast = tc;
  if (!tc) return;
  const FeNode *child = n->left;
  TypeRec *first = child ? child->type : nullptr;
  const TypeRec *last = first;
  for (const TypeRec *t = first; t && t->next; t = t->next) {
    if (t->letter == 'A') ++tc->LevelIndirect;
    last = t->next;
  }
  // Reading the mark also clears it in the front end's own record, so a second call for the same
  // record would answer near.
  auto far_mark = [&]() -> std::uint8_t {
    if (first && (first->size & kFarMark)) {
      first->size &= ~kFarMark;
      return EXPR_PTR_FAR;
    }
    return EXPR_PTR_NEAR;
  };
  char letter = last ? last->letter : 0;
  // The mark is masked out because the last record may also be the first, which still carries it
  // at this point; size 4 would otherwise miss its case.
  std::uint32_t size = last ? (last->size & ~kFarMark) : 0;
  std::uint32_t index = 0;
  switch (letter) {
    case 'A': case 'V': index = 0x97; break;
    case 'R': case 'E': case 'L': index = size == 4 ? 0x88 : size == 8 ? 0x89 : 0x8A; break;
    case 'G': index = 0x94; break;
    case 'I': index = size == 1 ? 0x80 : size == 2 ? 0x81 : 0x82; break;
    case 'U': index = size == 1 ? 0x84 : size == 2 ? 0x85 : 0x86; break;
    default: {
      const DeclRec *sym = child ? child->sym : nullptr;
      // The declaration on the last type record takes precedence over the child's own symbol.
      if (last && last->decl) sym = last->decl;
      if (!sym || !sym->name || !sym->name[0] || sym->name[0] == '#') {
        error_index = 1;
      } else {
        _TYPE_INDEX ti{};
        // A name that is no type (a data name leaves the index 0) is no
        // cast; a tag after struct, union or enum is looked up as a tag.
        bool tag = letter == 'S' || letter == 'N';
        if ((tag ? query_tag_index(sym->name, &ti) : query_type_index(sym->name, &ti)) != 0 || ti.index == 0) {
          std::memset(&tc->DataType, 0, sizeof tc->DataType);
          error_index = 1;
        } else {
          tc->DataType = ti;
        }
      }
      // Named types get a pointer type even with no indirection; the built-in ones below get it
      // only when LevelIndirect is above 0.
      tc->PointerType = far_mark();
      return;
    }
  }
  std::memset(&tc->DataType, 0, sizeof tc->DataType);
  tc->DataType.index = index;
  if (tc->LevelIndirect) tc->PointerType = far_mark();
}

}  // namespace

// Null and kind 6 give no node. The result is null as well when memory runs out, so a caller must
// look at error_index to tell the cases apart.
ExprNode *treetransform(FeNode *n) {
  if (!n || n->kind == 6) return nullptr;
  // Kinds beyond the table fall back to entry 0, which has type 0 and so takes the typecast branch
  // below, like type 3.
  int k = n->kind < 78 ? n->kind : 0;
  ExprNode *e = make_record<ExprNode>();
  if (!e) return nullptr;
  const Translation &tr = translation_type[k];
  if (tr.type == 1) {
    e->Type = EXPR_NODE_OPERATOR;
    e->Operator = make_record<OperatorNode>();
    if (e->Operator) {
      e->Operator->Type = tr.code;
      // Two source forms share kind 8, and only the last character of the source text tells them
      // apart: a ':' there makes it selector:offset instead of code 13.
      if (k == 8 && n->pos.end && n->pos.end > n->pos.start && n->pos.end[-1] == ':')
        e->Operator->Type = EXPR_OP_SEGOFF;
    }
  } else if (tr.type == 2) {
    e->Type = EXPR_NODE_OPERAND;
    make_operand(e, n, k);
  } else {
    e->Type = EXPR_NODE_TYPECAST;
    make_typecast(e, n);
  }
  if (n->left) e->Left = treetransform(n->left);
  if (n->right) e->Right = treetransform(n->right);
  return e;
}

namespace {

// A copy of a block of the tree, or null (and ok false) when there is no room.
template <class T>
T *copied(const T *from, bool &ok) {
  // After one failure ok stays false and later calls return null without allocating, so a caller
  // can chain copies and test the flag once at the end.
  if (!from || !ok) return nullptr;
  T *to = static_cast<T *>(piece_for_copy(sizeof(T)));
  if (to) std::memcpy(to, from, sizeof(T));
  ok = to != nullptr;
  return to;
}

char *copied_text(const char *from, bool &ok) {
  if (!from || !ok) return nullptr;
  std::size_t bytes = std::strlen(from) + 1;
  char *to = static_cast<char *>(piece_for_copy(bytes));
  if (to) std::memcpy(to, from, bytes);
  ok = to != nullptr;
  return to;
}

}  // namespace

// The caller must set ok to true first. If it comes back false, the returned tree is partial but
// well formed, and free_tree can release it.
ExprNode *copy_tree(const ExprNode *from, bool &ok) {
  ExprNode *to = copied(from, ok);
  if (!to) return nullptr;
  // The block copy brought over the source's child pointers. Clearing them at once keeps a failed
  // copy from pointing into, and later freeing, the source tree.
  to->Left = to->Right = nullptr;
  to->Operator = copied(from->Operator, ok);
  to->Operand = copied(from->Operand, ok);
  if (to->Operand) {
    // Both texts are replaced even after a failure, then by null, so the copy never owns the
    // source's strings.
    to->Operand->Name = copied_text(from->Operand->Name, ok);
    to->Operand->Value = copied_text(from->Operand->Value, ok);
  }
  to->TypeCast = copied(from->TypeCast, ok);
  if (from->Left) to->Left = copy_tree(from->Left, ok);
  if (from->Right) to->Right = copy_tree(from->Right, ok);
  return to;
}

// Frees the node with its records and operand texts, but neither its children nor its WorkSlot.
void free_node(ExprNode *node) {
  if (!node) return;
  if (node->Operand) {
    piece_free(node->Operand->Name);
    piece_free(node->Operand->Value);
  }
  piece_free(node->Operator);
  piece_free(node->Operand);
  piece_free(node->TypeCast);
  piece_free(node);
}

// Children go first, since their pointers are lost once the node is freed.
void free_tree(ExprNode *node) {
  if (!node) return;
  free_tree(node->Left);
  free_tree(node->Right);
  free_node(node);
}

// Loops along the right links and recurses only into the left ones, so a long right chain costs no
// stack. The slots are merely forgotten here, not freed.
void clean_tree(ExprNode *node) {
  for (; node; node = node->Right) {
    node->WorkSlot = nullptr;
    node->Status = 0;
    clean_tree(node->Left);
  }
}

namespace {

// Keeps only what fits an int, so on a 64-bit build two different addresses can print alike.
int as_int(const void *p) { return static_cast<int>(reinterpret_cast<std::intptr_t>(p)); }

void printZelknode(std::FILE *f, const ExprNode *n) {
  std::fprintf(f, " \n");
  std::fprintf(f, "node = %i, node->Left = %i, node->Right = %i", as_int(n), as_int(n->Left),
               as_int(n->Right));
  std::fprintf(f, " \n");
  if (n->Type == EXPR_NODE_OPERATOR && n->Operator) {
    std::fprintf(f, "Type           = %i\n", 1);
    std::fprintf(f, "Operator->Type = %i\n", n->Operator->Type);
  } else if (n->Type == EXPR_NODE_OPERAND && n->Operand) {
    const OperandNode *o = n->Operand;
    const char *value = o->Value ? o->Value : "";
    const char *name = o->Name ? o->Name : "";
    switch (o->Type) {
      case 1:
      case 5:
        std::fprintf(f, "Type           = %i\n", n->Type);
        std::fprintf(f, "Operand->Type  = %i\n", o->Type);
        std::fprintf(f, "Operand->Name  = %s\n", name);
        if (o->Type == 5) std::fprintf(f, "Operand->RegId = %i\n", o->RegId);
        break;
      case 2: {
        std::fprintf(f, "Type               = %i\n", n->Type);
        std::fprintf(f, "Operand->Type      = %i\n", o->Type);
        std::fprintf(f, "Operand->DataType  = %i\n", o->DataType);
        if (o->DataType == 1) {
          std::fprintf(f, "Operand->Long   = %i\n", static_cast<int>(o->Long));
        } else if (o->DataType == 2) {
          double d = o->Double;
          std::fprintf(f, "Operand->Double = %g\n", d);
        } else if (o->DataType == 3) {
          float fl = o->Float;
          std::fprintf(f, "Operand->Float  = %g\n", static_cast<double>(fl));
        } else if (o->DataType == 4) {
          long double ld = 0;
          // Only ten bytes are stored, so the variable is zeroed first to give its remaining bytes
          // a known value.
          std::memcpy(&ld, o->Long_Double, 10);
          std::fprintf(f, "Operand->Long_Double = %Lg\n", ld);
        }
        std::fprintf(f, "Operand->Value     = %s\n", value);
        break;
      }
      case 3:
        std::fprintf(f, "Type           = %i\n", n->Type);
        std::fprintf(f, "Operand->Type  = %i\n", o->Type);
        std::fprintf(f, "Operand->Value = %s\n", value);
        break;
      default:
        break;
    }
  } else if (n->TypeCast) {
    const TypecastNode *t = n->TypeCast;
    std::fprintf(f, "Type                    = %i\n", n->Type);
    std::fprintf(f, "%s", t->PointerType == 1   ? "TypeCast->PointerType   = Near\n"
                          : t->PointerType == 2 ? "TypeCast->PointerType   = Far\n"
                                                : "TypeCast->PointerType   = ????\n");
    std::fprintf(f, "TypeCast->Name          = %s\n", t->Name ? t->Name : "");
    std::fprintf(f, "TypeCast->DataType.Index= %i\n", static_cast<int>(t->DataType.index));
    std::fprintf(f, "TypeCast->DataType.Table= %i\n", as_int(t->DataType.table));
    std::fprintf(f, "TypeCast->LevelIndirect = %i\n", t->LevelIndirect);
  }
  std::fprintf(f, " \n \n \n");
}

void printnode(std::FILE *f, const FeNode *n) {
  std::fprintf(f, " \n");
  std::fprintf(f, "node = %i, node->left = %i, node->right = %i", as_int(n), as_int(n->left),
               as_int(n->right));
  std::fprintf(f, " \n");
  std::fprintf(f, "node label        = %i,", n->kind);
  std::fprintf(f, "node->ss.name_ptr = %s,", n->name ? n->name : "");
  std::fprintf(f, " \n \n \n");
}

}  // namespace

// Prints in order: left subtree, node, right subtree, which puts a binary operator between its
// operands.
void printZelktree(std::FILE *f, const ExprNode *node) {
  if (!node) return;
  printZelktree(f, node->Left);
  printZelknode(f, node);
  printZelktree(f, node->Right);
}

void printparsetree(std::FILE *f, const FeNode *node) {
  if (!node) return;
  printparsetree(f, node->left);
  printnode(f, node);
  printparsetree(f, node->right);
}

}  // namespace cevalp
