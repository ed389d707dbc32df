// Semantic routines of the C front end: the parse tree of expressions, type
// names, the declaration of the wrapped text and its initializer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cfront.hpp"

namespace cevalp {

// Builds the expression tree and the type descriptions while the parser reduces. In the grammar
// actions mp is the first entry of the reduced right side and sp the last, and results are left in
// mp. Nodes come from pools that reset_node_pools clears for reuse, and types from parse_alloc, so
// a tree is valid only until either is reset. A type name gathers its parts in Attr values, which
// d_type joins into one chain, outermost type first. For an initialized declaration, d_id,
// ext_asgn and d_init1 run in that order, and init_bld puts an assignment in root_ptr.
FeNode *root_ptr = nullptr;

// ---- node pools ------------------------------------------------------------

namespace {

constexpr int kBlockNodes = 40;
// A deeper tree is refused: every walk over it recurses once per level.
constexpr int kMaxDepth = 1000;

struct Pool {
  FeNode *block;
  // Points at the final node of the block, so next_node can tell by address that the pool is used
  // up.
  FeNode *last;
  Pool *next;
};

Pool *header_start = nullptr;
Pool *header = nullptr;
FeNode *avail_node = nullptr;  // the node handed out last; null before the first

Pool *new_pool() {
  auto *p = static_cast<Pool *>(std::calloc(1, sizeof(Pool)));
  auto *b = static_cast<FeNode *>(std::calloc(kBlockNodes, sizeof(FeNode)));
  if (!p || !b) {
    std::free(p);
    std::free(b);
    return nullptr;
  }
  p->block = b;
  p->last = b + kBlockNodes - 1;
  return p;
}

// Moves avail_node on by one and, when the current pool is spent, enters the next one, which may
// be left from an earlier parse. The node is zeroed, by calloc or by reset_node_pools, and mknode
// and mkleaf rely on that.
FeNode *next_node() {
  if (!header_start) {
    header_start = header = new_pool();
    if (!header) return nullptr;
    avail_node = nullptr;
  }
  if (!avail_node) {
    avail_node = header->block;
    return avail_node;
  }
  if (avail_node == header->last) {
    if (!header->next) header->next = new_pool();
    if (!header->next) return nullptr;
    header = header->next;
    avail_node = header->block;
    return avail_node;
  }
  return ++avail_node;
}

FeNode *take_node() {
  FeNode *n = next_node();
  if (!n) errfe("40 QZT0247");
  return n;
}

}  // namespace

void reset_node_pools() {
  // Only the nodes handed out since the last reset are cleared: the pools
  // before the current one whole, the current one up to the last node.
  for (Pool *p = header_start; p && avail_node; p = p->next) {
    // With 45 nodes handed out, the 40 of the first pool are cleared and then 5 of the second,
    // where the loop stops.
    FeNode *end = p == header ? avail_node + 1 : p->block + kBlockNodes;
    std::memset(p->block, 0, sizeof(FeNode) * (end - p->block));
    if (p == header) break;
  }
  header = header_start;
  avail_node = nullptr;
}

// Links the children back to the new node, so a child can belong to one parent only. Either child
// may be null, but pos may not.
FeNode *mknode(int kind, FeNode *left, FeNode *right, const Entry *pos) {
  FeNode *n = take_node();
  if (!n) return nullptr;
  n->kind = static_cast<std::uint8_t>(kind);
  n->left = left;
  n->right = right;
  int depth = 0;
  if (left) {
    left->parent = n;
    depth = left->depth;
  }
  if (right) {
    right->parent = n;
    if (right->depth > depth) depth = right->depth;
  }
  // One more than the deeper child, so the limit is checked without walking the tree.
  n->depth = depth + 1;
  if (n->depth > kMaxDepth) errfe("40 QZT0247");
  n->pos = pos->pos;
  return n;
}

// The kind decides which fields are filled: 2 takes a number with its type, 3 and 4 a string, the
// rest a name with its records. For a string just the pointer and length are taken, not the bytes.
FeNode *mkleaf(int kind, const Entry *e) {
  FeNode *n = take_node();
  if (!n) return nullptr;
  n->kind = static_cast<std::uint8_t>(kind);
  n->depth = 1;
  if (kind == 2) {
    std::memcpy(n->value, e->value, sizeof n->value);
    auto *t = static_cast<TypeRec *>(parse_alloc(sizeof(TypeRec)));
    if (t) *t = e->ctype;
    n->type = t;
  } else if (kind == 3 || kind == 4) {
    n->str = e->str;
    n->str_len = e->str_len;
    if (kind == 4) n->flags |= 8;
  } else {
    n->sym = e->rec;
    n->name = e->name;
    n->dnode = e->dnode;
  }
  n->pos = e->pos;
  return n;
}

// ---- expressions -------------------------------------------------------------

namespace {

// The operands are the outer two of three symbols; the operator between them, mp + 1, gives the
// position.
void binary(int kind) { mp->node = mknode(kind, mp->node, sp->node, mp + 1); }
void prefix(int kind) { mp->node = mknode(kind, sp->node, nullptr, mp); }
void leaf(int kind) { mp->node = mkleaf(kind, mp); }

void clear_attr(Entry *e) { std::memset(&e->attr, 0, sizeof e->attr); }

// A type-name leaf carrying the complete type of a type-name entry.
FeNode *type_leaf(const Entry *e) {
  FeNode *n = take_node();
  if (!n) return nullptr;
  n->kind = 6;
  n->depth = 1;
  n->type = e->attr.chain;
  // The last record of the chain is the base type. For "struct s *" its decl is the record of s;
  // for "int *" the base has none, so the placeholder made by fillptr is used.
  TypeRec *last = e->attr.chain;
  while (last && last->next) last = last->next;
  n->sym = last && last->decl ? last->decl : e->attr.decl;
  n->name = n->sym ? n->sym->name : nullptr;
  n->pos = e->pos;
  return n;
}

}  // namespace

void egcse88() { leaf(1); }
void egcse90() { leaf(2); }
void egcse87() { leaf(3); }
void egcse86() { leaf(4); }
void d_agg6() { leaf(5); }

void egcse89() {
  FeNode *inner = (mp + 1)->node;
  // Repeated parentheses share one node: ((a)) gives a single node of kind 76, moved to the
  // position of the outermost parenthesis.
  if (inner && inner->kind == 76) {
    inner->pos = mp->pos;
    mp->node = inner;
  } else {
    mp->node = mknode(76, inner, nullptr, mp);
  }
}

void post_arr() { mp->node = mknode(42, mp->node, (mp + 2)->node, mp + 1); }
void post_fnh() { mp->node = mknode(43, mp->node, nullptr, mp); }
// Arguments form a list leaning to the left: for f(a, b) the outer 45 node has b on its right and,
// on its left, the 45 node of a, whose own left is null.
void post_arg() { mp->node = mknode(45, nullptr, mp->node, mp); }
void post_agl() { mp->node = mknode(45, mp->node, sp->node, sp); }

void post_fpa() {
  // post_fnh makes the call node without its arguments, so the list is attached here, and the
  // parent link and depth that mknode would have set are brought up to date by hand.
  FeNode *call = mp->node, *list = (mp + 1)->node;
  if (!call) return;
  call->right = list;
  if (list) {
    list->parent = call;
    if (list->depth + 1 > call->depth) call->depth = list->depth + 1;
    if (call->depth > kMaxDepth) errfe("40 QZT0247");
  }
}

void post_dot() { binary(46); }
void post_arw() { binary(47); }
void post_inc() { mp->node = mknode(48, mp->node, nullptr, sp); }
void post_dec() { mp->node = mknode(49, mp->node, nullptr, sp); }
void egcse70() { prefix(56); }
void egcse59() { prefix(57); }
void unryplus() { prefix(50); }
void unry_neg() { prefix(51); }
void unrynot() { prefix(52); }
void unrytilde() { prefix(53); }
void unryaddr() { prefix(54); }
void unryind() { prefix(55); }

void unrysize() {
  if (sp - mp == 3) {  // 'sizeof' '(' type-name ')'
    clear_attr(mp);
    mp->node = mknode(58, type_leaf(mp + 2), nullptr, mp);
  } else {
    prefix(58);
  }
}

void egcse56() { mp->node = mknode(59, type_leaf(mp + 1), sp->node, mp); }

void egcse52() { binary(10); }
void egcse53() { binary(11); }
void egcse54() { binary(12); }
void egcse48() { binary(8); }
void egcse49() { binary(9); }
void egcse45() { binary(25); }
void egcse44() { binary(26); }
void egcse38() { binary(37); }
void egcse39() { binary(36); }
void egcse40() { binary(39); }
void egcse41() { binary(38); }
void egcse33() { binary(40); }
void egcse35() { binary(41); }
void egcse31() { binary(29); }
void egcse29() { binary(31); }
void egcse27() { binary(30); }
void log_and() { binary(32); }
void log_or() { binary(33); }

void egcse17() {
  // For a ? b : c the five symbols become 34(a, 35(b, c)), with the inner node placed at the
  // colon.
  FeNode *colon = mknode(35, (mp + 2)->node, sp->node, mp + 3);
  mp->node = mknode(34, mp->node, colon, mp + 1);
}

void asgn() { binary(13); }
void egcse8() { binary(16); }
void egcse9() { binary(17); }
void egcse10() { binary(18); }
void egcse6() { binary(14); }
void egcse7() { binary(15); }
void egcse12() { binary(19); }
void egcse11() { binary(20); }
void egcse13() { binary(21); }
void egcse14() { binary(22); }
void egcse15() { binary(23); }
void comma() { binary(60); }

void s_offset() { mp->node = mknode(62, (mp + 2)->node, nullptr, mp); }
void s1offset() { binary(63); }
void s2offset() { mp->node = mknode(65, mp->node, (mp + 2)->node, mp); }
void s3a_offset() { mp->node = type_leaf(mp); }
void s3b_offset() { mp->node = mknode(64, type_leaf(sp), nullptr, mp); }
void s3c_offset() {
  mp->node = mknode(64, type_leaf(mp), nullptr, sp);
  sp->node = mp->node;
}

void s4offset() {
  // A typedef name used as the type stands for the type it names.
  DeclRec *r = mp->rec;
  clear_attr(mp);
  mp->attr.cls = TC_TYPEDEF;
  mp->attr.base = r;
  if (r && r->type) mp->attr.chain = r->type;
  lex_td = true;
}

// ---- type names ----------------------------------------------------------------

namespace {

TypeRec *new_type() { return static_cast<TypeRec *>(parse_alloc(sizeof(TypeRec))); }

// A field given as 0 means not specified, and d_tspec2 fills it from other specifiers. lex_td goes
// false so that a name after the type is read as an identifier, even if it is also a typedef name.
void specifier(std::uint16_t cls, std::uint8_t size_class, std::uint8_t sign) {
  clear_attr(mp);
  lex_td = false;
  mp->attr.cls = cls;
  mp->attr.size_class = size_class;
  mp->attr.sign = sign;
}

void mark_error(Attr &a, const char *id) {
  errfe(id);
  a.err = true;
}

bool is_tagged(std::uint16_t cls) { return cls == TC_STRUCT || cls == TC_UNION || cls == TC_ENUM; }

// The base type of a specifier list, completed.
TypeRec *filltyp(const Attr &a) {
  TypeRec *t = new_type();
  if (!t) return nullptr;
  t->cls = a.cls;
  t->size_class = a.size_class;
  t->sign = a.sign;
  // The qualifier bits are stored twice, in the low and the high half of the byte: 1 becomes 0x11.
  t->qual = static_cast<std::uint8_t>(a.qual | (a.qual << 4));
  t->flags = a.packed_storage ? 1 : 0;
  if (a.err) {
    t->cls = TC_ERROR;
    t->letter = '?';
  } else if (a.cls == TC_TYPEDEF) {
    t->letter = 'T';
    t->decl = a.base;
  } else if (is_tagged(a.cls)) {
    t->letter = a.cls == TC_ENUM ? 'N' : 'S';
    t->decl = a.base;
  } else if (a.cls == TC_VOID) {
    t->letter = 'V';
    t->size = 0;
  } else if (a.cls == TC_FLOATING) {
    t->letter = 'E';
    t->size = a.size_class == 3 ? 4 : a.size_class == 6 ? 16 : 8;
  } else if (a.size_class == 2) {  // char; plain char is unsigned
    t->cls = TC_INTEGRAL;
    t->size = 1;
    if (a.sign == 1) {
      t->letter = 'I';
    } else {
      t->letter = 'U';
      t->sign = 2;
    }
  } else {
    // Size class 3 takes 2 bytes; int with class 0 and long with class 5 both take 4. A list such
    // as plain "unsigned", which names no class, becomes integral here.
    t->cls = TC_INTEGRAL;
    t->size = a.size_class == 3 ? 2 : 4;
    t->letter = a.sign == 2 ? 'U' : 'I';
  }
  return t;
}

TypeRec *pointer_record(std::uint8_t qual, std::uint32_t far_mark) {
  TypeRec *t = new_type();
  if (!t) return nullptr;
  t->cls = TC_POINTER;
  t->letter = (qual & Q_SEG16) ? 'G' : 'A';
  t->size_class = 4;
  t->size = 4 | far_mark;
  t->qual = qual;
  return t;
}

// Chains run from the outermost type inwards, so a part that stands further left in the text is
// added at the tail.
void append_tail(Attr &a, TypeRec *t) {
  if (!a.chain) {
    a.chain = t;
    return;
  }
  TypeRec *k = a.chain;
  while (k->next) k = k->next;
  k->next = t;
}

}  // namespace

void def_char() { specifier(TC_INTEGRAL, 2, 0); }
void def_ints() { specifier(TC_INTEGRAL, 0, 0); }
void def_flot() { specifier(TC_FLOATING, 3, 0); }
void def_dbl() { specifier(TC_FLOATING, 0, 0); }
void def_void() { specifier(TC_VOID, 0, 0); }
void def_long() { specifier(0, 5, 0); }
void def_shrt() { specifier(0, 3, 0); }
void def_sign() { specifier(0, 0, 1); }
void def_unsi() { specifier(0, 0, 2); }

void d_tspec4() { lex_td = false; }

void d_tspec3() {
  DeclRec *r = mp->rec;
  clear_attr(mp);
  mp->attr.cls = TC_TYPEDEF;
  mp->attr.base = r;
}

namespace {

void qualifier(std::uint8_t q) {
  clear_attr(mp);
  mp->attr.qual = q;
}

void storage(int code) {
  clear_attr(mp);
  mp->attr.storage = static_cast<std::uint8_t>(code);
}

}  // namespace

void q_const() { qualifier(Q_CONST); }
void q_volatile() { qualifier(Q_VOLATILE); }
void q_packed() { qualifier(Q_PACKED); }
void q_seg16() { qualifier(Q_SEG16); }
void q_merge() {
  if (mp->attr.qual & sp->attr.qual) errfe("30 QZT0278");
  mp->attr.qual |= sp->attr.qual;
}

void sc_auto() { storage(49); }
void sc_extern() { storage(53); }
void sc_register() { storage(57); }
void sc_static() { storage(60); }
void sc_typedef() { storage(61); }

void d_tspec1() {
  Attr &a = mp->attr;
  if (a.err) return;
  if (a.storage || a.packed_storage) {
    mark_error(a, "30 QZT0265");
    return;
  }
  a.storage = sp->attr.storage;
}

void d_tspec2() {
  Attr &a = mp->attr;
  const Attr &n = sp->attr;
  // Once an error is marked, later specifiers are passed over, so one clash does not set off
  // further messages.
  if (a.err) return;
  if (n.err) {
    a.err = true;
    return;
  }
  bool named = n.cls == TC_TYPEDEF;
  if (n.cls && a.cls) return mark_error(a, "30 QZT0262");
  if (n.cls == TC_VOID && a.size_class) return mark_error(a, "30 QZT0270");
  if (n.cls == TC_VOID && a.sign) return mark_error(a, "30 QZT0271");
  if (named && a.size_class) return mark_error(a, "30 QZT0274");
  if (named && a.sign) return mark_error(a, "30 QZT0275");
  if (is_tagged(n.cls) && a.size_class) return mark_error(a, "30 QZT0272");
  if (is_tagged(n.cls) && a.sign) return mark_error(a, "30 QZT0273");
  if (n.cls == TC_FLOATING && a.sign) return mark_error(a, "30 QZT0266");
  if (n.cls == TC_FLOATING && a.size_class == 3) return mark_error(a, "30 QZT0267");
  if (n.cls == TC_FLOATING && n.size_class == 3 && a.size_class == 5)
    return mark_error(a, "30 QZT0268");
  // "long double" arrives as size class 5 meeting a floating class of size class 0; the result is
  // size class 6, which filltyp makes 16 bytes.
  if (n.cls == TC_FLOATING && a.size_class == 5) {  // long double
    a.cls = TC_FLOATING;
    a.size_class = 6;
    return;
  }
  // The same combinations with the class written first.
  if (a.cls == TC_VOID && n.size_class) return mark_error(a, "30 QZT0270");
  if (a.cls == TC_VOID && n.sign) return mark_error(a, "30 QZT0271");
  if (a.cls == TC_TYPEDEF && n.size_class) return mark_error(a, "30 QZT0274");
  if (a.cls == TC_TYPEDEF && n.sign) return mark_error(a, "30 QZT0275");
  if (is_tagged(a.cls) && n.size_class) return mark_error(a, "30 QZT0272");
  if (is_tagged(a.cls) && n.sign) return mark_error(a, "30 QZT0273");
  if (a.cls == TC_FLOATING && n.sign) return mark_error(a, "30 QZT0266");
  if (a.cls == TC_FLOATING && !a.size_class && n.size_class == 3)
    return mark_error(a, "30 QZT0267");
  if (a.cls == TC_FLOATING && !a.size_class && n.size_class == 5) {  // double long
    a.size_class = 6;
    return;
  }
  if (n.size_class == 2 && a.size_class) return mark_error(a, "30 QZT0269");
  if (a.size_class == 2 && n.size_class) return mark_error(a, "30 QZT0269");
  if (n.size_class && a.size_class) return mark_error(a, "30 QZT0261");
  if (n.sign && a.sign) return mark_error(a, "30 QZT0260");
  if (n.qual & a.qual) return mark_error(a, "30 QZT0278");
  // Only fields the new specifier sets are taken over. "unsigned" (sign 2) followed by "long"
  // (size class 5) ends with class 0, size class 5 and sign 2, which filltyp turns into an
  // unsigned 4-byte integer.
  if (n.cls) {
    a.cls = n.cls;
    a.base = n.base;
    if (n.chain) a.chain = n.chain;
  }
  if (n.size_class) a.size_class = n.size_class;
  if (n.sign) a.sign = n.sign;
  a.qual |= n.qual;
  if (n.storage) a.storage = n.storage;
}

// Handles the rightmost star, which is the outermost pointer, so it starts the chain. The
// placeholder record stands where a declared name would be. sp equals mp when the star has no
// qualifiers.
void fillptr() {
  std::uint8_t qual = sp != mp ? sp->attr.qual : 0;
  clear_attr(mp);
  if (qual & Q_PACKED) {
    mark_error(mp->attr, "30 QZT0277");
    return;
  }
  mp->attr.decl = dummydr();
  mp->attr.chain = pointer_record(qual, PtrIsFar);
  PtrIsFar = 0;  // the mark belongs to this one pointer
}

// Handles a star with more stars to its right. Their chain is kept and this pointer goes behind
// it: "int * const *" ends as pointer, const pointer, int.
void adorptr() {
  std::uint8_t qual = sp - mp == 2 ? (mp + 1)->attr.qual : 0;
  mp->attr = sp->attr;
  if (mp->attr.err) return;
  if (qual & Q_PACKED) {
    mark_error(mp->attr, "30 QZT0277");
    return;
  }
  append_tail(mp->attr, pointer_record(qual, 0));
}

void d_paren() { mp->attr = (mp + 1)->attr; }

// Array and function declarators have no form in the expression tree.
void d_func() { mark_error(mp->attr, "30 QZT0133"); }
void d_func0() {
  // Without an inner declarator mp carries no attributes worth keeping, so they are cleared before
  // the error is marked.
  clear_attr(mp);
  d_func();
}
void d_array() { d_func(); }
void d_array0() { d_func0(); }

void d_type() {
  // The type name is complete: typedef names count again, and a far that met no pointer must not
  // mark a later one.
  lex_td = true;
  PtrIsFar = 0;
  Attr spec = mp->attr;
  Attr decl{};
  bool has_decl = sp != mp;
  if (has_decl) decl = sp->attr;
  // A type name may not declare anything. Placeholders from fillptr start with '#' and pass this
  // test.
  if (has_decl && decl.decl && decl.decl->name && decl.decl->name[0] != '#') {
    mark_error(mp->attr, "30 QZT0133");
    return;
  }
  if (spec.err || decl.err) {
    spec.err = true;
    // An error drops the declarator, which leaves a chain of one TC_ERROR record.
    has_decl = false;
  }
  TypeRec *base = filltyp(spec);
  if (has_decl) {
    append_tail(decl, base);
    mp->attr = decl;
    mp->attr.base = spec.base;
  } else {
    mp->attr.chain = base;
    mp->attr.decl = spec.base;
  }
}

// Structure, union and enumeration specifiers name their type by the tag.
namespace {

// Prefers the record the scanner found for the tag's name. An unknown tag gets a record holding
// just its name, which lasts for this parse and is not entered in the dictionary.
DeclRec *tag_record(const Entry *tag) {
  if (tag->rec && tag->rec->name) return tag->rec;
  if (!tag->name) return nullptr;
  auto *r = static_cast<DeclRec *>(parse_alloc(sizeof(DeclRec)));
  if (r) r->name = tag->name;
  return r;
}

void tagged(std::uint16_t cls, DeclRec *tag) {
  clear_attr(mp);
  lex_td = false;
  mp->attr.cls = cls;
  mp->attr.base = tag;
}

}  // namespace

// This and d_union must run before the tag is scanned: they turn lex_td off, so a tag that is also
// a type name reads as an identifier, and they leave the class in mp for d_tag and d_anon.
void d_struct() { specifier(TC_STRUCT, 0, 0); }
void d_union() { specifier(TC_UNION, 0, 0); }
void d_tag() { tagged(mp->attr.cls, tag_record(mp + 1)); }
void d_anon() { tagged(mp->attr.cls, nullptr); }
void d_etag() { tagged(TC_ENUM, tag_record(mp + 1)); }
void d_eanon() { tagged(TC_ENUM, nullptr); }

// ---- the declaration and its initializer ---------------------------------------

namespace {

int s_blk, nextlbl, sc_blk, s_plx, s_length, sc_length, init_size;
int next_storage = 42;

// The initializer walk of the declared object.
struct InitWalk {
  // Set by init_begin and cleared by init_cleanup; init_bld ignores elements met outside that
  // span.
  bool active;
  bool scalar;
  bool done;        // an erroneous object: the elements are not looked at
  DeclRec *object;
  Position at;      // the '=' token
  int elements;
  int depth;
};
InitWalk walk;

enum InitKind { INIT_ELEMENT, INIT_OPEN, INIT_CLOSE };

void init_begin(Entry *declarator, const Entry *equals) {
  walk = InitWalk{};
  walk.active = true;
  walk.object = declarator->attr.decl;
  walk.at = equals->pos;
  const Attr &a = declarator->attr;
  if (a.derived == 'F') {
    errfe("30 QZT0170");
    walk.done = true;
    return;
  }
  if (a.err) {
    walk.done = true;
    return;
  }
  // Arrays and plain structures or unions are aggregates. A pointer to a structure has derived 'P'
  // and so counts as scalar.
  bool aggregate = a.derived == 'R' ||
                   (!a.derived && !a.chain && is_tagged(a.cls) && a.cls != TC_ENUM);
  walk.scalar = !aggregate;
}

// For a scalar the first element becomes the right side of an assignment to the object, so "int x
// = 5" and "int x = {5}" both give the tree of x = 5. Braces only move depth, and a further
// element is reported and ignored.
void init_bld(FeNode *node, InitKind kind) {
  if (!walk.active || walk.done) return;
  if (kind == INIT_OPEN) {
    ++walk.depth;
    return;
  }
  if (kind == INIT_CLOSE) {
    --walk.depth;
    return;
  }
  if (!walk.scalar) return;  // aggregate members: nothing reaches the tree
  if (walk.elements++ > 0) {
    errfe("30 QZT0150");
    return;
  }
  Entry obj{};
  obj.rec = walk.object;
  obj.name = walk.object ? walk.object->name : nullptr;
  obj.dnode = walk.object ? walk.object->node : nullptr;
  obj.pos = walk.at;
  FeNode *id = mkleaf(1, &obj);
  root_ptr = mknode(13, id, node, &obj);
}

// Enters a declared identifier (or finds the record of an earlier parse).
DeclRec *add_sym(const Entry *e) {
  if (!e->name) return nullptr;
  DictNode *node = e->dnode;
  DeclRec *first = nullptr;
  std::size_t len = 0;
  // A name the scanner found in the dictionary is there still, at the node
  // it was found at (the name it gave is that entry's own); any other is
  // looked up again, since an entry made since may hold it.
  if (node && node->sym && node->sym->name == e->name) {
    first = node->sym;
  } else {
    len = std::strlen(e->name);
    char *copy;
    if (d_hash(e->name, len, &node, &copy)) first = node->sym;
  }
  // Declaring x again in a later text thus keeps its record and the storage number ext_asgn gave
  // it. Keywords and type names in the list are passed over.
  for (DeclRec *r = first; r; r = r->next_same)
    if (r->scope == 1 && r->block == 0 && !r->host_type && r->kind != K_TYPEDEF &&
        r->kind != K_KEYWORD && r->kind != K_SWALLOWED)
      return r;
  // len is still 0 when the shortcut above was taken, but then first is set and its name is
  // shared; only a name new to the dictionary is copied into the pool.
  DeclRec *r = new_decl(first ? first->name : pool_name(e->name, len));
  if (!r) return nullptr;
  r->scope = 1;
  r->block = 0;
  r->kind = TC_INTEGRAL;
  if (first) {
    r->node = first->node;
    r->next_same = first->next_same;
    // The new record goes second, so node->sym stays the same and a keyword or type name at the
    // head is still found first.
    first->next_same = r;
  } else if (node) {
    r->node = node;
    node->sym = r;
  }
  return r;
}

}  // namespace

void init_cleanup() { walk = InitWalk{}; }

// Clears root_ptr because the nodes it points to are reused after reset_node_pools. next_storage
// is left alone, so storage numbers go on rising from parse to parse.
void reset_parse_counters() {
  s_blk = 1;
  nextlbl = 1;
  sc_blk = 2;
  s_plx = s_length = sc_length = init_size = 0;
  root_ptr = nullptr;
  init_cleanup();
}

void d_id() {
  lex_td = true;
  DeclRec *r = add_sym(mp);
  mp->rec = r;
  clear_attr(mp);
  mp->attr.decl = r;
}

namespace {

// The derivation that binds to the identifier first gives the object its kind.
void derive(Attr &a, char kind) {
  // For *a[3] the brackets bind first and 'R' stays when the star follows; for (*p)[3] it is 'P'
  // that stays.
  if (!a.derived) a.derived = kind;
}

}  // namespace

void d_fdecl() {
  derive(mp->attr, 'F');
  lex_td = true;  // the parameter's specifiers do not reach past it
}
void d_adecl() { derive(mp->attr, 'R'); }
void d_pdecl() {
  mp->attr = sp->attr;
  derive(mp->attr, 'P');
}
void d_pparen() { mp->attr = (mp + 1)->attr; }

void ext_dcl3() {
  mp->decl_mark = true;
  // A declarator without specifiers is given the type signed int; attr.decl still holds the object
  // set by d_id.
  mp->attr.cls = TC_INTEGRAL;
  mp->attr.size_class = 4;
  mp->attr.sign = 1;
}

void ext_dcl4() {
  // specifier-list declarator: the declarator typed by the specifiers
  Attr spec = mp->attr;
  Attr d = sp->attr;
  mp->decl_mark = true;
  mp->attr = spec;
  mp->attr.decl = d.decl;
  mp->attr.derived = d.derived;
  mp->attr.err = spec.err || d.err;
}

void ext_asgn() {
  Entry *declarator = sp - 1;
  DeclRec *obj = declarator->attr.decl;
  // A record gets its number at its first initialization and keeps it, since later declarations
  // find storage already set.
  if (obj && obj->storage == 0) obj->storage = next_storage++;
  init_begin(declarator, sp);
  if (mp != declarator) mp->attr = declarator->attr;
}

// Ends the walk, so that elements seen afterwards cannot be assigned to this object.
void ext_init() { init_cleanup(); }

void ext_dcl1() {
  lex_td = true;
  mp->decl_mark = false;
}

void d_init1() { init_bld(mp->node, INIT_ELEMENT); }

void d_init3() {
  clear_attr(mp);
  mp->decl_mark = true;
  mp->node = mkleaf(7, mp);
  init_bld(mp->node, INIT_OPEN);
}

void d_init2() {
  FeNode *n = mkleaf(7, sp);
  init_bld(n, INIT_CLOSE);
}

}  // namespace cevalp
