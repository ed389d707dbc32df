// Parses kept for texts built again: the same wrapped text in the same
// context, whose scan gives the same tokens where the parse began in the
// same scanner state, is parsed into the same tree. Its text is scanned
// again (each name the dictionary lacks is asked of the host again, as at
// every parse), and the tree kept is copied instead of being parsed anew.
// Only parses of names, constants and operators are kept: a type name, a key
// word or a string literal makes the parse read more than its tokens.
#include <cstring>
#include <string>
#include <vector>

#include "cfront.hpp"

namespace cevalp {

bool noting_tokens = false;

namespace {

// A token as the parser met it, with the typedef switch it was scanned under.
struct Seen {
  bool lex_td;
  int code;
  std::ptrdiff_t start, end;  // offsets into the wrapped text
  DeclRec *sym;
  DictNode *node;
  std::uint16_t sym_kind;  // the record's kind and scope as it was
  std::uint8_t sym_scope;
  std::uint8_t value[16];
  TypeRec type;
};

constexpr std::size_t kMostTokens = 64;
constexpr unsigned kKept = 8;

struct Kept {
  std::string text;
  std::uint32_t context = 0;
  std::vector<Seen> tokens;
  bool lex_td_after = true;
  ExprNode *tree = nullptr;
  // The tree's pieces, listed where their addresses lie aligned: the tree's
  // own records are packed, and a leak checker does not read their pointers.
  std::vector<const void *> pieces;
  Kept() = default;
  Kept(const Kept &) = delete;
  Kept &operator=(const Kept &) = delete;
  ~Kept() { free_tree(tree); }
};

Kept kept[kKept];
unsigned next_kept = 0;

// The tokens of the parse in progress, from the text at noted_text.
std::vector<Seen> noted;
const char *noted_text = nullptr;
bool noted_whole = false;

Seen seen(bool td, int code, const TokenRec &t, const char *text) {
  Seen s{};
  s.lex_td = td;
  s.code = code;
  s.start = t.pos.start ? t.pos.start - text : -1;
  s.end = t.pos.end ? t.pos.end - text : -1;
  s.sym = t.sym;
  s.node = t.node;
  if (t.sym) s.sym_kind = t.sym->kind, s.sym_scope = t.sym->scope;
  if (code == T_ICONST || code == T_FCONST) {
    std::memcpy(s.value, t.value, sizeof s.value);
    s.type = t.type;
  }
  return s;
}

// Whether the token scanned is the one seen.
bool same(const Seen &s, int code, const TokenRec &t, const char *text) {
  if (s.code != code || s.sym != t.sym || s.node != t.node || s.start != (t.pos.start ? t.pos.start - text : -1) ||
      s.end != (t.pos.end ? t.pos.end - text : -1))
    return false;
  if (code != T_ICONST && code != T_FCONST) return true;
  const TypeRec &x = s.type, &y = t.type;
  return std::memcmp(s.value, t.value, sizeof s.value) == 0 && x.next == y.next && x.size == y.size &&
         x.letter == y.letter && x.cls == y.cls && x.size_class == y.size_class && x.sign == y.sign &&
         x.qual == y.qual && x.flags == y.flags && x.decl == y.decl;
}

// Whether a parse holding the token may be kept.
bool keepable(int code, const TokenRec &t) {
  if (code == T_TYPEDEF_NAME || code == T_STRING || code == T_LSTRING) return false;
  return !t.sym || (t.sym->kind != K_KEYWORD && t.sym->kind != K_TYPEDEF && !t.sym->host_type);
}

int code_of(const TokenRec &t) { return t.code < 1 || t.code > kTokenRange ? T_END : t.code; }

void list_pieces(const ExprNode *n, std::vector<const void *> &out) {
  for (; n; n = n->Right) {
    out.insert(out.end(), {n, n->Operator, n->Operand, n->TypeCast});
    if (n->Operand) out.insert(out.end(), {n->Operand->Name, n->Operand->Value});
    list_pieces(n->Left, out);
  }
}

const Kept *find(const char *text, std::size_t len, std::uint32_t context) {
  for (const Kept &k : kept)
    if (k.tree && k.context == context && k.text.size() == len && std::memcmp(k.text.data(), text, len) == 0)
      return &k;
  return nullptr;
}

// Whether the scan of a token of the wrapper's own text would give it again
// as it was seen: an operator's token is its text's, and a name found in the
// dictionary is found at the same place while its record stays there as it
// was (records are never taken out, and no other one of the name comes
// before it).
bool stands(const Seen &s) {
  if (s.code != T_IDENT) return !s.sym;
  return s.sym && s.node && s.node->sym == s.sym && s.sym->kind == s.sym_kind && s.sym->scope == s.sym_scope &&
         s.sym->scope == 1 && !s.sym->host_type;
}

// The scan of the text gives the kept parse's tokens again, with no
// diagnostic and no far mark. The tokens of the wrapper's text before the
// expression (its first `fixed` characters) that stand as they were are not
// scanned again: the scan resumes where they end.
bool scans_as(const Kept &k, char *text, std::size_t fixed) {
  if (k.tokens.empty() || k.tokens[0].lex_td != lex_td) return false;
  std::size_t first = 0;
  while (first < k.tokens.size() && k.tokens[first].end >= 0 &&
         static_cast<std::size_t>(k.tokens[first].end) <= fixed && stands(k.tokens[first]))
    ++first;
  scan_start(text + (first ? k.tokens[first - 1].end : 0));
  for (std::size_t i = first; i < k.tokens.size(); ++i) {
    const Seen &s = k.tokens[i];
    lex_td = s.lex_td;
    const TokenRec &t = scan();
    if (!same(s, code_of(t), t, text)) return false;
  }
  return error_index == 0 && PtrIsFar == 0;
}

}  // namespace

void note_token(bool td, const TokenRec &t) {
  int code = code_of(t);
  if (!noted_whole) return;
  if (noted.size() >= kMostTokens || !keepable(code, t)) {
    noted_whole = false;
    return;
  }
  noted.push_back(seen(td, code, t, noted_text));
}

ExprNode *kept_parse(char *text, std::size_t len, std::size_t fixed, std::uint32_t context) {
  if (const Kept *k = find(text, len, context)) {
    bool td = lex_td;
    if (scans_as(*k, text, fixed)) {
      bool ok = true;
      ExprNode *copy = copy_tree(k->tree, ok);
      if (ok) {
        lex_td = k->lex_td_after;
        return copy;
      }
      free_tree(copy);
    }
    // Parsed anew from the scanner's state before the look.
    lex_td = td;
    error_index = 0;
    PtrIsFar = 0;
  }
  noted.clear();
  noted_text = text;
  noted_whole = true;
  noting_tokens = true;
  return nullptr;
}

void keep_parse(const char *text, std::size_t len, std::uint32_t context, const ExprNode *tree) {
  noting_tokens = false;
  if (!noted_whole || !tree || error_index != 0 || PtrIsFar != 0 || noted.empty()) return;
  noted_whole = false;
  bool ok = true;
  ExprNode *copy = copy_tree(tree, ok);
  if (!ok) {
    free_tree(copy);
    return;
  }
  Kept &k = kept[next_kept++ % kKept];
  free_tree(k.tree);
  k.text.assign(text, len);
  k.context = context;
  k.tokens.swap(noted);
  k.lex_td_after = lex_td;
  k.tree = copy;
  k.pieces.clear();
  list_pieces(copy, k.pieces);
}

}  // namespace cevalp
