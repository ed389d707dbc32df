// Scanner of the C parser: C89 tokens over the wrapped text, the dictionary of
// keywords, swallowed words and type names, and the name pool.
#include <cerrno>
#include <cstddef>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cfront.hpp"

namespace cevalp {

// Turns a writable, zero-terminated text into C tokens and keeps the dictionary and storage behind
// them. scan_start sets the read position; scan then fills one shared TokenRec, so a result lasts
// only until the next call. Names go through d_hash, which yields an entry or an empty node where
// one may be made, and unknown names are offered to query_type_index as types. initscn must run
// before predef and scan, since lookups index the bucket array directly. The semantic routines
// steer the scanner through lex_td: while it is false, typedef names come back as plain
// identifiers.
bool lex_td = true;
// The word far sets this during scanning; fillptr moves it into the pointer it builds and clears
// it, and d_type clears a mark that no pointer took.
std::uint32_t PtrIsFar = 0;
std::uint32_t parser_text_string_context = 0;
// A non-zero entry marks that byte as the lead of a double-byte character in literals; with a zero
// entry the byte stands alone.
std::uint8_t dbcsmask1[256];

// ---- name pool and per-parse storage -------------------------------------

namespace {

constexpr std::size_t kChunk = 4095;
char *pool_chunk = nullptr;
std::size_t pool_left = 0;

std::vector<void *> parse_blocks;

}  // namespace

// Copies len bytes and adds a zero, so s need not be terminated. The copy is usually carved from a
// shared chunk, outlives parse_release and must not be freed on its own.
char *pool_name(const char *s, std::size_t len) {
  char *p;
  if (len + 1 >= kChunk) {
    p = static_cast<char *>(std::malloc(len + 1));
  } else {
    // A name has to be contiguous, so the rest of a chunk that is too short is given up. After a
    // failed malloc pool_left is 0, and the next call tries again.
    if (pool_left < len + 1) {
      pool_chunk = static_cast<char *>(std::malloc(kChunk));
      pool_left = pool_chunk ? kChunk : 0;
    }
    p = pool_chunk ? pool_chunk : nullptr;
    if (p) {
      pool_chunk += len + 1;
      pool_left -= len + 1;
    }
  }
  if (!p) {
    errfe("40 QZT0247");
    return nullptr;
  }
  std::memcpy(p, s, len);
  p[len] = 0;
  return p;
}

namespace {

// The first bytes a parse takes come from room kept from one parse to the
// next; the rest are blocks of their own, given back when the parse ends.
alignas(std::max_align_t) unsigned char parse_room[2048];
std::size_t parse_used = 0;

}  // namespace

// Returns zeroed, aligned storage that lasts until parse_release; callers such as new_type and
// dummydr rely on the zeros for fields they leave alone. A size of 0 still yields a distinct
// address.
void *parse_alloc(std::size_t bytes) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  // Rounds the size up so that the next piece starts aligned: with an alignment of 16, 20 bytes
  // become 35 and then 32, while 16 becomes 31 and then 16 again.
  std::size_t want = (bytes ? bytes : 1) + kAlign - 1;
  want -= want % kAlign;
  if (want <= sizeof parse_room - parse_used) {
    void *p = parse_room + parse_used;
    parse_used += want;
    // The room still holds bytes of the previous parse, so it is cleared here; calloc does the
    // same for separate blocks.
    std::memset(p, 0, want);
    return p;
  }
  void *p = std::calloc(1, bytes ? bytes : 1);
  if (!p) {
    errfe("40 QZT0247");
    return nullptr;
  }
  parse_blocks.push_back(p);
  return p;
}

// Ends the life of what parse_alloc gave out: type records, placeholder records and the name
// copies of tokens. Dictionary records are calloc'ed and their names pooled, so they stay valid.
void parse_release() {
  for (void *p : parse_blocks) std::free(p);
  parse_blocks.clear();
  parse_used = 0;
}

// ---- dictionary ---------------------------------------------------------

namespace {

constexpr unsigned kBuckets = 4231;
DictNode *buckets = nullptr;

// Adds the character codes and the weights n down to 1, then takes the remainder. For "if" that is
// 105 + 2 + 102 + 1 = 210. Names with the same letters in another order share a bucket, so the
// compare in matches has to decide.
unsigned hash_name(const char *name, std::size_t n) {
  unsigned long h = 0;
  for (std::size_t i = 0; i < n; ++i) h += static_cast<unsigned char>(name[i]) + (n - i);
  return static_cast<unsigned>(h % kBuckets);
}

// A node without a record matches nothing, which lets d_hash walk over empty nodes. The stored
// name must end right after n characters, so "in" does not match "int".
bool matches(const DictNode *node, const char *name, std::size_t n) {
  const DeclRec *r = node->sym;
  if (!r || !r->name) return false;
  // The name's n characters (none of them a zero), then the entry's end.
  std::size_t i = 0;
  while (i < n && r->name[i] == name[i]) ++i;
  return i == n && r->name[n] == 0;
}

DictNode *new_dict_node() {
  static DictNode *block = nullptr;
  static int left = 0;
  if (left == 0) {
    block = static_cast<DictNode *>(std::calloc(100, sizeof(DictNode)));
    if (!block) return nullptr;
    left = 100;
  }
  --left;
  return block++;
}

}  // namespace

// On a hit, node and copy are the entry's own node and name. On a miss, node is an empty one
// already linked into the chain, waiting for the caller to set its sym, and copy is a per-parse
// copy. Both are null when no node could be made.
bool d_hash(const char *name, std::size_t len, DictNode **node, char **copy) {
  *node = nullptr;
  *copy = nullptr;
  DictNode *n = &buckets[hash_name(name, len)];
  DictNode *empty = nullptr;
  for (DictNode *k = n;; k = k->next) {
    if (matches(k, name, len)) {
      *node = k;
      *copy = k->sym->name;
      return true;
    }
    // The first empty node is remembered but the walk goes on, since the name may still sit
    // further down; a new node is linked only when the chain holds no empty one.
    if (!k->sym && !empty) empty = k;
    if (!k->next) {
      if (!empty) {
        empty = new_dict_node();
        if (!empty) {
          errfe("40 QZT0247");
          return false;
        }
        k->next = empty;
      }
      break;
    }
  }
  *node = empty;
  // The copy lasts for this parse; a name that is entered gets a pooled one.
  *copy = static_cast<char *>(parse_alloc(len + 1));
  if (*copy) std::memcpy(*copy, name, len);
  return false;
}

// Unlike d_hash, this adds no node and makes no copy, so a miss leaves the dictionary as it was.
DeclRec *d_find(const char *name, std::size_t len) {
  for (DictNode *k = &buckets[hash_name(name, len)]; k; k = k->next)
    if (matches(k, name, len)) return k->sym;
  return nullptr;
}

DeclRec *new_decl(char *name) {
  auto *r = static_cast<DeclRec *>(std::calloc(1, sizeof(DeclRec)));
  if (!r) {
    errfe("40 QZT0247");
    return nullptr;
  }
  r->name = name;
  return r;
}

// Makes a placeholder record named "#1", "#2" and so on. A '#' cannot occur in a scanned name, and
// d_type tests for it to tell a placeholder from a declared name.
DeclRec *dummydr() {
  static unsigned counter = 1;
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "#%u", counter++);
  auto *r = static_cast<DeclRec *>(parse_alloc(sizeof(DeclRec) + n + 1));
  if (!r) return nullptr;
  r->name = reinterpret_cast<char *>(r + 1);
  std::memcpy(r->name, buf, n + 1);
  return r;
}

namespace {

// Enters one dictionary record of the given kind; returns it.
DeclRec *enter(const char *name, std::uint16_t kind, int code) {
  DictNode *node;
  char *copy;
  std::size_t len = std::strlen(name);
  // A word already present is returned with its old kind and code, so the first entry wins.
  if (d_hash(name, len, &node, &copy)) return node->sym;
  if (!node || !copy) return nullptr;
  DeclRec *r = new_decl(pool_name(name, len));
  if (!r) return nullptr;
  r->node = node;
  r->kind = kind;
  r->code = code;
  // With block -1 and scope left at 0, these words are passed over by the searches for declared
  // names in scan_identifier and add_sym.
  r->block = -1;
  node->sym = r;
  return r;
}

// A name the debuggee declares as a type, found in `context`.
DeclRec *add_tdname(const char *name, std::size_t len) {
  DictNode *node;
  char *copy;
  if (d_hash(name, len, &node, &copy)) return node->sym;
  if (!node || !copy) return nullptr;
  DeclRec *r = new_decl(pool_name(name, len));
  if (!r) return nullptr;
  r->node = node;
  r->kind = K_TYPEDEF;
  r->code = 61;
  r->scope = 1;
  // This flag makes host_type_holds check the name again in another context, and keeps add_sym
  // from taking the record for an object the text declares.
  r->host_type = true;
  r->context = parser_text_string_context;
  node->sym = r;
  return r;
}

}  // namespace

// The number beside each word is the token code scan returns for it, so it must agree with the
// parse tables. The buckets from initscn must exist.
void predef() {
  static const struct {
    const char *name;
    int code;
  } keywords[] = {
      {"if", 87},        {"do", 84},         {"for", 85},       {"int", 55},
      {"auto", 49},      {"case", 81},       {"char", 50},      {"else", 178},
      {"enum", 52},      {"goto", 86},       {"long", 56},      {"void", 63},
      {"break", 80},     {"const", 40},      {"float", 54},     {"short", 58},
      {"union", 45},     {"while", 79},      {"double", 51},    {"extern", 53},
      {"return", 88},    {"signed", 59},     {"sizeof", 14},    {"static", 60},
      {"struct", 44},    {"switch", 89},     {"default", 83},   {"typedef", 61},
      {"continue", 82},  {"register", 57},   {"unsigned", 62},  {"volatile", 41},
      {"__offsetof", 9}, {"_Packed", 37},
  };
  for (auto &k : keywords) enter(k.name, K_KEYWORD, k.code);
}

// The scanner recognizes these words and drops them, so "int far *" reads like "int *" apart from
// the mark in PtrIsFar. The static flag makes later calls do nothing.
void add_mig_keywords() {
  static bool done = false;
  if (done) return;
  done = true;
  static const char *const words[] = {
      "cdecl", "_cdecl", "_export", "far",      "_far",       "_fastcall",
      "fortran", "_fortran", "huge", "_huge",   "interrupt",  "_interrupt",
      "_loadds", "near",   "_near",   "pascal", "_pascal",    "_saveregs",
  };
  for (const char *w : words) enter(w, K_SWALLOWED, 0);
}

void initscn() {
  if (!buckets) buckets = static_cast<DictNode *>(std::calloc(kBuckets, sizeof(DictNode)));
  if (!buckets) std::abort();  // the library cannot work without its dictionary
}

// ---- character service ----------------------------------------------------

namespace {

constexpr std::size_t kTextMax = 4100;
constexpr std::size_t kStringMax = 4096;

char *ch = nullptr;
bool eot = false;
// At the end of the text ch parks on this 0x1A, and step leaves it there. at_end compares the
// address, so a 0x1A byte inside the source text is not taken for the end.
char eof_text[2] = {0x1A, 0};
char tkntext[kTextMax];
TokenRec tok;
TokenRec pushback;
bool have_pushback = false;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_newline(int c) { return c == '\n' || c == '\r'; }
constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The characters of a name, by character code: one look a character.
struct Ident_Chars {
  bool of[256] = {};
  constexpr Ident_Chars() {
    for (int c = 0; c < 256; ++c) of[c] = is_alpha(c) || is_digit(c);
  }
};
constexpr Ident_Chars ident_chars;
bool is_ident(int c) { return ident_chars.of[static_cast<unsigned char>(c)]; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void nxtbuf() {
  eot = true;
  ch = eof_text;
}

// Applies trigraphs, the backslash-newline end and the end of the text at the
// current position.
void nxtchar() {
  // Loops only after a trigraph; on return ch rests on a character ready for use. Replacements are
  // written into the text itself, so it must be writable.
  for (;;) {
    char c = *ch;
    if (c == '?' && ch[1] == '?') {
      static const char from[] = "!'()-/<=>";
      static const char to[] = "|^[]~\\{#}";
      const char *k = ch[2] ? std::strchr(from, ch[2]) : nullptr;
      if (!k) return;
      ch[2] = to[k - from];
      ch += 2;
      continue;  // the replacement may be a backslash
    }
    if (c == '\\') {
      // A backslash followed by optional blanks and a newline ends the whole text; it does not
      // join the two lines.
      const char *k = ch + 1;
      while (is_blank(*k)) ++k;
      if (*k == '\n') nxtbuf();
      return;
    }
    if (c == 0 && ch != eof_text + 1) {
      nxtbuf();
      return;
    }
    if (c == 0) {
      ch = eof_text;
      return;
    }
    return;
  }
}

int cur() { return static_cast<unsigned char>(*ch); }
void step() {
  if (ch == eof_text) return;
  // Only a '?', a backslash or the end of the text needs a second look.
  char c = *++ch;
  if (c != '?' && c != '\\' && c != 0) return;
  nxtchar();
}
int peek1() { return ch == eof_text ? 0 : static_cast<unsigned char>(ch[1]); }
bool at_end() { return eot && ch == eof_text; }

void skip_ident_chars() {
  while (is_ident(cur())) step();
}

// Escape sequence after the backslash (the backslash is the current char).
unsigned prcesc(bool wide) {
  step();
  int c = cur();
  if (at_end()) return '\\';
  switch (c) {
    case '"': case '\'': case '?': case '\\': step(); return static_cast<unsigned>(c);
    case 'a': step(); return 7;
    case 'b': step(); return 8;
    case 'f': step(); return 12;
    case 'n': step(); return 10;
    case 'r': step(); return 13;
    case 't': step(); return 9;
    case 'v': step(); return 11;
    case 'x': {
      step();
      if (!is_hex(cur())) {
        errfe("10 QZT0418");
        return '\\';
      }
      unsigned long v = 0;
      bool big = false;
      while (is_hex(cur())) {
        int d = cur();
        v = (v << 4) | static_cast<unsigned>(is_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
        // The mask below throws high bits away, so big remembers that they were there. Without it
        // \x100000 would shrink to 0 and pass the limit test unnoticed.
        if (v > 0xFFFF) big = true;
        v &= 0xFFFFF;
        step();
      }
      unsigned limit = wide ? 0xFFFF : 0xFF;
      if (big || v > limit) errfe("10 QZT0241");
      return static_cast<unsigned>(v & limit);
    }
    default:
      if (c >= '0' && c <= '7') {
        unsigned v = 0;
        // Takes at most three digits: \1234 gives octal 123, which is 83, and leaves the 4 as the
        // next character.
        for (int i = 0; i < 3 && cur() >= '0' && cur() <= '7'; ++i) {
          v = v * 8 + static_cast<unsigned>(cur() - '0');
          step();
        }
        if (v > 0xFF) errfe("10 QZT0240");
        return v & 0xFF;
      }
      errfe("10 QZT0418");
      step();
      return '\\';
  }
}

// One character of a literal body: an escape, a double-byte character or a
// byte. Gives one unit, or two when a lead and its trail byte stay apart.
int literal_char(bool wide, unsigned units[2]) {
  int c = cur();
  if (c == '\\') {
    units[0] = prcesc(wide);
    return 1;
  }
  // The byte after a lead is taken as its trail, so a trail equal to the quote does not end the
  // literal. A lead before a newline or the end stays a single byte, which leaves the newline for
  // literal_body to find.
  if (dbcsmask1[c] && peek1() && peek1() != '\n') {
    step();
    auto trail = static_cast<unsigned>(cur());
    step();
    if (wide) {
      units[0] = (static_cast<unsigned>(c) << 8) | trail;
      return 1;
    }
    units[0] = static_cast<unsigned>(c);
    units[1] = trail;
    return 2;
  }
  units[0] = static_cast<unsigned>(c);
  step();
  return 1;
}

// Reads a literal body after its opening quote, handing each unit to `take`.
template <class Take>
void literal_body(char quote, const char *unterminated, bool wide, Take take) {
  step();  // the opening quote
  for (;;) {
    int c = cur();
    if (at_end() || c == '\n') {
      errfe(unterminated);
      return;
    }
    if (c == quote) {
      step();
      return;
    }
    unsigned units[2];
    int count = literal_char(wide, units);
    for (int i = 0; i < count; ++i) take(units[i]);
  }
}

// Packs narrow characters eight bits at a time, the first one highest: 'AB' gives 0x4142. Beyond
// four characters the early ones fall out of the 32 bits. A wide constant keeps only its last
// unit.
void scnccon(bool wide) {
  std::uint32_t v = 0;
  int count = 0;
  literal_body('\'', "30 QZT0419", wide, [&](unsigned u) {
    v = wide ? (v << 16) + u : (v << 8) + u;
    ++count;
  });
  if (count == 0) errfe("30 QZT0399");
  tok.code = T_ICONST;
  std::uint32_t value = wide ? (v & 0xFFFF) : v;
  std::memcpy(tok.value, &value, 4);
  tok.type = TypeRec{};
  tok.type.cls = TC_INTEGRAL;
  tok.type.letter = wide ? 'U' : 'I';
  tok.type.size = wide ? 2 : 4;
  tok.type.size_class = wide ? 3 : 4;
  tok.type.sign = wide ? 2 : 1;
}

// Finishes an integer whose digits stand in tkntext. One L and one U are accepted in either order;
// name characters left after them make the number bad.
void scnisfx(std::size_t len) {
  bool is_long = false, is_unsigned = false;
  if (cur() == 'L' || cur() == 'l') {
    is_long = true;
    step();
    if (cur() == 'U' || cur() == 'u') {
      is_unsigned = true;
      step();
    }
  } else if (cur() == 'U' || cur() == 'u') {
    is_unsigned = true;
    step();
    if (cur() == 'L' || cur() == 'l') {
      is_long = true;
      step();
    }
  }
  bool bad = false;
  if (is_ident(cur())) {
    bad = true;
    skip_ident_chars();
  }
  tkntext[len] = 0;
  errno = 0;
  char *endp = nullptr;
  // Base 0 picks the base by prefix, and the conversion stops at a digit that base lacks: for 089
  // it reads only the 0, so endp falls short of len.
  unsigned long long v = std::strtoull(tkntext, &endp, 0);
  if (endp != tkntext + len) bad = true;
  if (bad) errfe("30 QZT0416");
  else if (errno == ERANGE || v > 0xFFFFFFFFull) errfe("30 QZT0417");
  std::uint32_t value = static_cast<std::uint32_t>(v);
  bool is_signed;
  if (is_unsigned) is_signed = false;
  else if (is_long) is_signed = value <= 0x7FFFFFFF;
  else {
    is_signed = value <= 0x7FFFFFFF;
    // For 4294967295 without a suffix the value passes 0x7FFFFFFF, so the type becomes unsigned
    // long, size class 5; written as 0xFFFFFFFF it is unsigned with size class 4.
    if (tkntext[0] != '0' && !is_signed) is_long = true;  // decimal: unsigned long
  }
  tok.code = T_ICONST;
  std::memset(tok.value, 0, sizeof tok.value);
  std::memcpy(tok.value, &value, 4);
  tok.type = TypeRec{};
  tok.type.cls = TC_INTEGRAL;
  tok.type.letter = is_signed ? 'I' : 'U';
  tok.type.size = 4;
  tok.type.size_class = is_long ? 5 : 4;
  tok.type.sign = is_signed ? 1 : 2;
}

// Appends the current character to tkntext; false once the text is too long.
bool put_text(std::size_t &len, bool &too_long) {
  // Excess characters are still stepped over, so the digit loops of the callers come to an end;
  // too_long keeps the message from repeating.
  if (len + 1 >= kTextMax) {
    if (!too_long) errfe("30 QZT0415");
    too_long = true;
    step();
    return false;
  }
  tkntext[len++] = static_cast<char>(cur());
  step();
  return true;
}

// Entered with len characters already in tkntext, or with 0 when the number starts at the point,
// as in .5.
void scnflt(std::size_t len, bool too_long) {
  bool bad = false;
  while (is_digit(cur())) put_text(len, too_long);
  if (cur() == '.') {
    put_text(len, too_long);
    while (is_digit(cur())) put_text(len, too_long);
  }
  if (cur() == 'e' || cur() == 'E') {
    put_text(len, too_long);
    if (cur() == '+' || cur() == '-') put_text(len, too_long);
    if (!is_digit(cur())) bad = true;
    while (is_digit(cur())) put_text(len, too_long);
  }
  tkntext[len] = 0;
  int suffix = 0;
  if (cur() == 'F' || cur() == 'f' || cur() == 'L' || cur() == 'l') {
    suffix = cur();
    step();
  }
  if (is_ident(cur())) {
    bad = true;
    skip_ident_chars();
  }
  tok.code = T_FCONST;
  std::memset(tok.value, 0, sizeof tok.value);
  tok.type = TypeRec{};
  tok.type.cls = TC_FLOATING;
  tok.type.letter = 'E';
  errno = 0;
  char *endp = nullptr;
  bool overflow = false;
  if (suffix == 'L') {
    long double v = std::strtold(tkntext, &endp);
    overflow = errno == ERANGE;
    std::memcpy(tok.value, &v, sizeof v < 16 ? sizeof v : 16);
    tok.type.size = 16;
    tok.type.size_class = 6;
  } else {
    double v = std::strtod(tkntext, &endp);
    overflow = errno == ERANGE;
    if (suffix == 'F' || suffix == 'f') {
      // A double beyond the largest float is reported and stored as 0.0, because converting it to
      // float would be undefined.
      if (v > 3.4028234663852886e+38 || v < -3.4028234663852886e+38) overflow = true;
      float f = static_cast<float>(overflow ? 0.0 : v);
      std::memcpy(tok.value, &f, sizeof f);
      tok.type.size = 4;
      tok.type.size_class = 3;
    } else {
      std::memcpy(tok.value, &v, sizeof v);
      tok.type.size = 8;
      tok.type.size_class = 5;
    }
  }
  if (endp != tkntext + len) bad = true;
  if (bad) errfe("30 QZT0300");
  else if (overflow) errfe("10 QZT0307");
}

// String literal bodies are collected here; wide literals as 16-bit units.
std::uint16_t strbuf[kStringMax + 2];
std::uint8_t strbytes[2 * (kStringMax + 2)];

// Reads one literal body after the opening quote into strbuf from *n on.
// A narrow literal holds at most 4096 characters, a wide one 4096 bytes.
void scnstr(std::size_t *n, bool wide, bool *overflowed) {
  const std::size_t limit = wide ? kStringMax / 2 : kStringMax;
  literal_body('"', "30 QZT0400", wide, [&](unsigned u) {
    if (*n >= limit) {
      if (!*overflowed) errfe("30 QZT0429");
      *overflowed = true;
    } else {
      strbuf[(*n)++] = static_cast<std::uint16_t>(u);
    }
  });
}

void scan_token();

// A string literal and the literals that directly follow it.
void scan_string(bool wide) {
  std::size_t n = 0;
  bool overflowed = false;
  scnstr(&n, wide, &overflowed);
  for (;;) {
    tok.pos.start = ch;
    scan_token();
    if (tok.code != -1 && tok.code != -2) break;
    // The width of the first literal holds for the whole string; a piece of the other width is
    // reported but still read in the first one's width.
    if ((tok.code == -2) != wide) errfe("30 QZT0437");
    scnstr(&n, wide, &overflowed);
  }
  // The loop has read one token too many. It is saved for the next scan call before tok is reused
  // for the string, and it was classified with the lex_td of this moment.
  pushback = tok;
  have_pushback = true;
  if (wide) {
    for (std::size_t i = 0; i < n; ++i) {
      strbytes[2 * i] = static_cast<std::uint8_t>(strbuf[i]);
      strbytes[2 * i + 1] = static_cast<std::uint8_t>(strbuf[i] >> 8);
    }
    strbytes[2 * n] = strbytes[2 * n + 1] = 0;
    // The length counts the closing zero: "ab" gives 3 and L"ab" gives 6. The end position set
    // below leaves it out.
    tok.str_len = static_cast<std::uint32_t>(2 * n + 2);
  } else {
    for (std::size_t i = 0; i < n; ++i) strbytes[i] = static_cast<std::uint8_t>(strbuf[i]);
    strbytes[n] = 0;
    tok.str_len = static_cast<std::uint32_t>(n + 1);
  }
  tok.code = wide ? T_LSTRING : T_STRING;
  // strbytes is shared by the string tokens, so its content holds only until the next string
  // literal is scanned.
  tok.str = strbytes;
  tok.wide = wide;
  // Both ends of a literal's text lie in the string buffer: its text is its
  // converted contents.
  tok.pos.start = reinterpret_cast<const char *>(strbytes);
  tok.pos.end = tok.pos.start + (wide ? 2 * n : n);
  tok.sym = nullptr;
  tok.name = nullptr;
  tok.node = nullptr;
}

void scncmnt() {
  step();  // '*'
  for (;;) {
    if (at_end()) {
      errfe("30 QZT0404");
      return;
    }
    if (cur() == '*' && peek1() == '/') {
      step();
      step();
      return;
    }
    step();
  }
}

// Whether a type name entered from the debuggee still is one in this parse's
// context; it is asked again when the context differs from the one it was
// found in.
bool host_type_holds(DeclRec *r) {
  if (!r->host_type) return true;
  if (r->context == parser_text_string_context) return r->kind == K_TYPEDEF;
  _TYPE_INDEX ti{};
  std::uint16_t rc = query_type_index(r->name, &ti);
  // The answer is stored with its context, so the query runs once per change of context. Kind 0
  // keeps the record but stops it from counting as a type.
  r->context = parser_text_string_context;
  r->kind = (rc == 0 && ti.index != 0) ? K_TYPEDEF : 0;
  return r->kind == K_TYPEDEF;
}

void scan_identifier() {
  // A name's characters need no second look (none is a '?', a backslash or
  // the end): the run is taken as it stands, and the character after it
  // gets the look a step gives.
  const char *end = ch;
  while (is_ident(*end)) ++end;
  std::size_t len = static_cast<std::size_t>(end - ch);
  if (len + 1 > kTextMax) {
    errfe("30 QZT0415");
    len = kTextMax - 1;
  }
  std::memcpy(tkntext, ch, len);
  tkntext[len] = 0;
  ch = const_cast<char *>(end);
  if (*ch == '?' || *ch == '\\' || *ch == 0) nxtchar();
  if (len == 1 && tkntext[0] == 'L' && (cur() == '\'' || cur() == '"')) {
    if (cur() == '\'') {
      scnccon(true);
    } else {
      tok.code = -2;  // a wide literal starts here
    }
    return;
  }
  // Names are told apart by their first 255 characters only.
  std::size_t n = len > 255 ? 255 : len;
  DictNode *node;
  char *copy;
  bool found = d_hash(tkntext, n, &node, &copy);
  // Only a name absent from the dictionary is offered to the debuggee. If it is a type there,
  // add_tdname enters it and the second lookup makes node and copy those of the new entry.
  if (!found) {
    char name[256];
    std::memcpy(name, tkntext, n);
    name[n] = 0;
    _TYPE_INDEX ti{};
    if (query_type_index(name, &ti) == 0 && ti.index != 0 && add_tdname(name, n))
      found = d_hash(name, n, &node, &copy);
  }
  tok.sym = found ? node->sym : nullptr;
  tok.node = node;
  tok.name = copy;
  if (found && tok.sym->kind == K_SWALLOWED) {
    if (std::strcmp(tok.sym->name, "far") == 0) PtrIsFar = kFarMark;
    tok.code = 0;  // dropped; scanning goes on
    return;
  }
  if (found && tok.sym->kind == K_KEYWORD) {
    tok.code = tok.sym->code;
    return;
  }
  // With lex_td false, as after a type specifier, a typedef name may be declared anew, so it falls
  // through to T_IDENT.
  if (found && lex_td) {
    DeclRec *r = tok.sym;
    while (r && r->scope != 1) r = r->next_same;
    if (r && (r->host_type ? host_type_holds(r) : r->kind == K_TYPEDEF)) {
      tok.sym = r;
      tok.code = T_TYPEDEF_NAME;
      return;
    }
  }
  tok.code = T_IDENT;
}

// One token into tok; code -1 / -2 mark the start of a narrow / wide literal,
// code 0 a dropped word.
void scan_raw() {
  for (;;) {
    int c = cur();
    if (is_blank(c) || is_newline(c)) {
      step();
      continue;
    }
    break;
  }
  int c = cur();
  tok.sym = nullptr;
  tok.name = nullptr;
  tok.node = nullptr;
  tok.str = nullptr;
  tok.str_len = 0;
  tok.wide = false;
  auto one = [&](int code) {
    step();
    tok.code = code;
  };
  auto two = [&](int second, int code2, int code1) {
    step();
    if (cur() == second) {
      step();
      tok.code = code2;
    } else {
      tok.code = code1;
    }
  };
  if (is_alpha(c)) {
    scan_identifier();
    return;
  }
  if (is_digit(c)) {
    std::size_t len = 0;
    bool too_long = false;
    while (is_digit(cur())) put_text(len, too_long);
    if (cur() == '.' || cur() == 'e' || cur() == 'E') {
      scnflt(len, too_long);
      return;
    }
    bool bad_hex = false;
    if (len == 1 && tkntext[0] == '0' && (cur() == 'x' || cur() == 'X')) {
      put_text(len, too_long);
      if (!is_hex(cur())) bad_hex = true;
      while (is_hex(cur())) put_text(len, too_long);
    }
    if (bad_hex) errfe("30 QZT0416");
    scnisfx(len);
    return;
  }
  switch (c) {
    case '.':
      if (is_digit(peek1())) {
        scnflt(0, false);
        return;
      }
      step();
      if (cur() == '.' && peek1() == '.') {
        step();
        step();
        tok.code = 133;
      } else {
        tok.code = 142;
      }
      return;
    case '\'': scnccon(false); return;
    case '"': tok.code = -1; return;
    case '/':
      step();
      if (cur() == '*') {
        scncmnt();
        tok.code = 0;
      } else if (cur() == '=') {
        step();
        tok.code = 174;
      } else {
        tok.code = 132;
      }
      return;
    case '&':
      step();
      if (cur() == '&') one(139);
      else if (cur() == '=') one(168);
      else tok.code = 6;
      return;
    case '|':
      step();
      if (cur() == '|') one(179);
      else if (cur() == '=') one(172);
      else tok.code = 141;
      return;
    case '^': two('=', 177, 144); return;
    case '-':
      step();
      if (cur() == '-') one(7);
      else if (cur() == '=') one(169);
      else if (cur() == '>') one(167);
      else tok.code = 4;
      return;
    case '=': two('=', 140, 108); return;
    case '!': two('=', 143, 13); return;
    case '>':
      step();
      if (cur() == '=') one(134);
      else if (cur() == '>') {
        step();
        if (cur() == '=') one(175);
        else tok.code = 117;
      } else tok.code = 135;
      return;
    case '<':
      step();
      if (cur() == '=') one(136);
      else if (cur() == '<') {
        step();
        if (cur() == '=') one(170);
        else tok.code = 116;
      } else tok.code = 137;
      return;
    case '%': two('=', 171, 138); return;
    case '+':
      step();
      if (cur() == '+') one(8);
      else if (cur() == '=') one(176);
      else tok.code = 5;
      return;
    case '*': two('=', 173, 3); return;
    case '[': one(107); return;
    case ']': one(124); return;
    case '{': one(71); return;
    case '}': one(104); return;
    case '(': one(2); return;
    case ')': one(70); return;
    case ';': one(36); return;
    case '~': one(16); return;
    case '?': one(180); return;
    case ':': one(T_PLUS); return;  // read as '+'; the tree restores ':'
    case ',':
      errfe("30");
      one(T_COMMA);
      return;
    case '#':
      errfe("50 QZT0001");
      step();
      tok.code = 0;
      return;
    default:
      if (c == 0x1A && at_end()) {
        tok.code = T_END;
        return;
      }
      errfe("30 QZT0401");
      step();
      tok.code = 0;
      return;
  }
}

void scan_token() {
  for (;;) {
    scan_raw();
    if (tok.code != 0) break;
  }
  // A token that reaches the end of the text leaves ch in eof_text, a different buffer, so start
  // is used in its place. The negative literal marks get their end in scan_string.
  if (tok.code > 0) tok.pos.end = ch == eof_text ? tok.pos.start : ch;
}

}  // namespace

// text must stay alive while it is scanned. nxtchar runs at once because the first character may
// already begin a trigraph or be the end.
void scan_start(char *text) {
  ch = text;
  eot = false;
  have_pushback = false;
  nxtchar();
}

const TokenRec &scan() {
  if (have_pushback) {
    have_pushback = false;
    tok = pushback;
    return tok;
  }
  // start is taken before blanks and comments are skipped, so it can lie ahead of the token's
  // first character.
  tok.pos.start = ch;
  scan_token();
  if (tok.code == -1 || tok.code == -2) scan_string(tok.code == -2);
  return tok;
}

}  // namespace cevalp
