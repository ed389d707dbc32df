// Reader of the stand-in's repository files. The format, one interface after
// another:
//
//   interface Outer::Inner
//     typedef struct Point { long x; long y; };
//     typedef enum Color { red, green, blue };
//     data Point origin;
//     data sequence<long> values;
//   end
//
// Types: null void short long ushort ulong float double boolean char octet any
// TypeCode Principal string; objref NAME; struct NAME { TYPE member; ... };
// union NAME switch (TYPE) { case N: TYPE arm; ... }; enum NAME { a, b };
// sequence<TYPE>; array<TYPE, N>; pointer<TYPE>; self NAME; foreign NAME SIZE;
// or the name of a struct, union or enum written earlier in the same interface.
#include "zubirdb.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tarn/kernel.h>

namespace {

// Turns repository text into interfaces made of type codes and keeps the result per setting.
// zub_ir_database splits the setting into paths, read_file loads each one whole, and read_text
// runs a recursive-descent Parser that adds finished interfaces to the database it was given. The
// parser works on one current token shared by its methods, and computes sizes while reading, so a
// type must be complete before another uses it. Type codes belong to the database or to the shared
// basic table, so the parser passes plain pointers to them.
const std::map<std::string, std::uint32_t>& basic_names() {
  static const std::map<std::string, std::uint32_t> m = {
      {"null", ZUB_tk_null},       {"void", ZUB_tk_void},         {"short", ZUB_tk_short},
      {"long", ZUB_tk_long},       {"ushort", ZUB_tk_ushort},     {"ulong", ZUB_tk_ulong},
      {"float", ZUB_tk_float},     {"double", ZUB_tk_double},     {"boolean", ZUB_tk_boolean},
      {"char", ZUB_tk_char},       {"octet", ZUB_tk_octet},       {"any", ZUB_tk_any},
      {"TypeCode", ZUB_tk_TypeCode}, {"Principal", ZUB_tk_Principal}, {"string", ZUB_tk_string}};
  return m;
}

// Rounds up to a multiple of the alignment: 5 with alignment 4 gives 5 + 4 - 1 = 8, and 8 stays 8.
// An alignment of 0 or 1 returns the offset as it is, which also avoids a division by zero.
long align_up(long offset, long alignment) {
  return alignment >= 2 && offset % alignment ? offset + alignment - offset % alignment : offset;
}

class Parser {
 public:
  Parser(ZubIrDatabase& db, const std::string& text) : db_(db), text_(text) {}

  bool parse() {
    while (next(), !tok_.empty()) {
      if (tok_ != "interface") return fail("'interface' expected");
      if (!interface()) return false;
    }
    return true;
  }
  std::string error;

 private:
  bool interface() {
    auto it = std::make_unique<ZubIrInterface>();
    if (!name(it->id)) return false;
    // Struct, union and enum names are local to an interface, so those of the interface before are
    // forgotten.
    named_.clear();
    ZUBTypeCode data = nullptr;
    while (next(), tok_ != "end") {
      if (tok_.empty()) return fail("'end' expected");
      if (tok_ == "typedef") {
        ZUBTypeCode t = type();
        if (!t || !expect(";")) return false;
        it->typedefs.push_back(t);
      } else if (tok_ == "data") {
        // The data struct is made at the first data line, so that an interface without one keeps a
        // null instance_data. It is named by the last part of the id: in Outer::Inner the last
        // colon is at index 6, and the name is taken from index 7, giving Inner.
        if (!data) {
          data = make(ZUB_tk_struct);
          std::string short_name = it->id.substr(it->id.rfind(':') == std::string::npos ? 0 : it->id.rfind(':') + 1);
          data->add_name(short_name);
        }
        ZUBTypeCode t = type();
        std::string member;
        if (!t || !name(member) || !expect(";")) return false;
        add_member(data, member, t);
      } else {
        return fail("'typedef', 'data' or 'end' expected");
      }
    }
    if (data) finish_struct(data);
    it->instance_data = data;
    db_.interfaces.push_back(std::move(it));
    return true;
  }

  // Reads one type and leaves its last token current; null means an error has been recorded.
  // Built-in words are tried before the interface's own names, so a struct called long could not
  // be referred to.
  ZUBTypeCode type() {
    next();
    std::string word = tok_;
    auto basic = basic_names().find(word);
    if (basic != basic_names().end()) return zub_tc_basic(basic->second);
    if (word == "objref" || word == "self") {
      ZUBTypeCode t = make(word == "objref" ? ZUB_tk_objref : ZUB_tk_self);
      std::string n;
      if (!name(n)) return nullptr;
      t->add_name(n);
      return t;
    }
    if (word == "struct") return struct_type();
    if (word == "union") return union_type();
    if (word == "enum") return enum_type();
    if (word == "sequence" || word == "pointer") {
      ZUBTypeCode t = make(word == "sequence" ? ZUB_tk_sequence : ZUB_tk_pointer);
      ZUBTypeCode e;
      if (!expect("<") || !(e = type()) || !expect(">")) return nullptr;
      t->add_type(e);
      return t;
    }
    if (word == "array") {
      ZUBTypeCode t = make(ZUB_tk_array);
      ZUBTypeCode e;
      long n = 0;
      if (!expect("<") || !(e = type()) || !expect(",") || !number(n) || !expect(">")) return nullptr;
      t->add_type(e);
      t->add_number(n);
      // For array<long, 5> this is 4 * 5 = 20 bytes, with the alignment 4 of its element.
      t->size = e->size * n;
      t->alignment = e->alignment;
      return t;
    }
    if (word == "foreign") {
      ZUBTypeCode t = make(ZUB_tk_foreign);
      std::string n;
      long size = 0;
      if (!name(n) || !number(size)) return nullptr;
      t->add_name("foreign");
      t->add_name(n);
      t->size = size;
      return t;
    }
    auto named = named_.find(word);
    if (named != named_.end()) return named->second;
    fail("unknown type '" + word + "'");
    return nullptr;
  }

  ZUBTypeCode struct_type() {
    ZUBTypeCode t = make(ZUB_tk_struct);
    std::string n;
    if (!name(n) || !expect("{")) return nullptr;
    t->add_name(n);
    while (next(), tok_ != "}") {
      if (tok_.empty()) return fail("'}' expected"), nullptr;
      // The token was read only to look for the closing brace, and type() has to read it again.
      back();
      ZUBTypeCode m;
      std::string member;
      if (!(m = type()) || !name(member) || !expect(";")) return nullptr;
      add_member(t, member, m);
    }
    finish_struct(t);
    // Entered after the closing brace, so a struct cannot contain itself by name, and later types
    // see its final size.
    named_[n] = t;
    return t;
  }

  ZUBTypeCode union_type() {
    ZUBTypeCode t = make(ZUB_tk_union);
    std::string n;
    ZUBTypeCode disc;
    if (!name(n) || !expect("switch") || !expect("(") || !(disc = type()) || !expect(")") || !expect("{"))
      return nullptr;
    t->add_name(n);
    t->add_type(disc);
    long arm_align = 1, arm_size = 0;
    while (next(), tok_ != "}") {
      long label = 0;
      ZUBTypeCode arm;
      std::string arm_name;
      if (tok_ != "case" || !number(label) || !expect(":") || !(arm = type()) || !name(arm_name) || !expect(";"))
        return fail("union arm expected"), nullptr;
      t->add_number(label);
      t->add_name(arm_name);
      t->add_type(arm);
      arm_align = std::max<long>(arm_align, arm->alignment);
      arm_size = std::max(arm_size, arm->size);
    }
    long align = std::max<long>(arm_align, disc->alignment);
    t->alignment = static_cast<std::uint16_t>(align);
    // The arms share one place after the discriminator. With a short discriminator and arms of
    // char and long, arm_align and arm_size are both 4: 2 rounds up to 4, plus 4 is 8, already a
    // multiple of 4.
    t->size = align_up(align_up(disc->size, arm_align) + arm_size, align);
    named_[n] = t;
    return t;
  }

  ZUBTypeCode enum_type() {
    ZUBTypeCode t = make(ZUB_tk_enum);
    std::string n;
    if (!name(n) || !expect("{")) return nullptr;
    t->add_name(n);
    do {
      std::string e;
      if (!name(e)) return nullptr;
      t->add_name(e);
      next();
    } while (tok_ == ",");
    if (tok_ != "}") return fail("'}' expected"), nullptr;
    t->size = t->alignment = 4;
    named_[n] = t;
    return t;
  }

  // Places the member at the next offset that suits its alignment. Members octet, long, octet give
  // sizes 1, 8 and 9, and finish_struct then rounds 9 up to 12 so that array elements stay
  // aligned.
  void add_member(ZUBTypeCode s, const std::string& member, ZUBTypeCode t) {
    s->add_name(member);
    s->add_type(t);
    s->size = align_up(s->size, t->alignment) + t->size;
    s->alignment = std::max(s->alignment, t->alignment);
  }
  void finish_struct(ZUBTypeCode s) { s->size = align_up(s->size, s->alignment); }

  ZUBTypeCode make(std::uint32_t kind) {
    // The database owns the record from the start, so a failed parse needs no cleanup, and the
    // record's address holds while the vector grows.
    db_.codes.push_back(std::make_unique<ZUBTypeCodeRec>());
    ZUBTypeCode t = db_.codes.back().get();
    t->kind = kind;
    t->size = zub_tc_basic(kind)->size;
    t->alignment = zub_tc_basic(kind)->alignment;
    if (kind == ZUB_tk_struct) t->size = 0, t->alignment = 1;
    return t;
  }

  bool name(std::string& out) {
    next();
    if (tok_.empty() || !(std::isalpha(static_cast<unsigned char>(tok_[0])) || tok_[0] == '_' || tok_[0] == ':'))
      return fail("name expected");
    out = tok_;
    return true;
  }
  bool number(long& out) {
    next();
    char* end = nullptr;
    // Base 0 takes decimal, hexadecimal and octal: 0x10 is 16 and 010 is 8. A minus sign is a
    // token of its own, so negative numbers are refused.
    out = std::strtol(tok_.c_str(), &end, 0);
    if (tok_.empty() || *end) return fail("number expected");
    return true;
  }
  bool expect(const char* t) {
    next();
    return tok_ == t || fail(std::string("'") + t + "' expected");
  }
  bool fail(const std::string& what) {
    // The first error is the one kept; callers further out may report again while the parse
    // unwinds.
    if (error.empty()) error = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  // Tokens: names (letters, digits, '_' and "::"), numbers, and single punctuation.
  void next() {
    // Saved before blanks are skipped, so that back() can undo exactly one next(), line count
    // included. back() does not restore tok_.
    prev_pos_ = pos_, prev_line_ = line_;
    tok_.clear();
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
        if (text_[pos_++] == '\n') ++line_;
      // A # comments out the rest of its line; the newline is left for the blank-skipping loop,
      // which counts it.
      if (pos_ < text_.size() && text_[pos_] == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
    if (pos_ >= text_.size()) return;
    auto word_char = [&](std::size_t i) {
      char c = text_[i];
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
             (c == ':' && i + 1 < text_.size() && text_[i + 1] == ':') || (c == ':' && i > 0 && text_[i - 1] == ':');
    };
    // A colon belongs to a word only beside another colon, so Outer::Inner is one token while the
    // "1:" of a case label is two.
    if (word_char(pos_) && !(text_[pos_] == ':' && pos_ + 1 < text_.size() && text_[pos_ + 1] != ':')) {
      std::size_t b = pos_;
      while (pos_ < text_.size() && word_char(pos_)) ++pos_;
      tok_ = text_.substr(b, pos_ - b);
    } else {
      tok_ = text_.substr(pos_++, 1);
    }
  }
  void back() { pos_ = prev_pos_, line_ = prev_line_; }

  ZubIrDatabase& db_;
  const std::string& text_;
  std::size_t pos_ = 0, prev_pos_ = 0;
  int line_ = 1, prev_line_ = 1;
  std::string tok_;
  std::map<std::string, ZUBTypeCode> named_;
};

}  // namespace

const ZubIrInterface* ZubIrDatabase::find(const char* id) const {
  if (!id) return nullptr;
  // The first match wins, so an interface in an earlier file hides one with the same id in a later
  // file.
  for (const auto& i : interfaces)
    if (i->id == id) return i.get();
  return nullptr;
}

bool ZubIrDatabase::read_text(const std::string& text, const std::string& origin) {
  std::size_t before = interfaces.size();
  Parser p(*this, text);
  if (p.parse()) return true;
  interfaces.resize(before);  // a damaged file adds nothing
  errors += origin + ": " + p.error + "\n";
  return false;
}

// Repository files are named by Tarn paths and read through the kernel.
bool ZubIrDatabase::read_file(const std::string& path) {
  THANDLE h = 0;
  TULONG action = 0;
  if (DosOpen(path.c_str(), &h, &action, 0, TFILE_NORMAL, TOPEN_OPEN_IF_EXISTS | TOPEN_FAIL_IF_NEW,
              TOPEN_ACCESS_READONLY | TOPEN_SHARE_DENYWRITE, nullptr) != 0) {
    errors += path + ": cannot be read\n";
    return false;
  }
  std::string text;
  char buffer[4096];
  TULONG got = 0;
  while (DosRead(h, buffer, sizeof buffer, &got) == 0 && got > 0) text.append(buffer, got);
  DosClose(h);
  return read_text(text, path);
}

const ZubIrDatabase& zub_ir_database() {
  static std::map<std::string, std::unique_ptr<ZubIrDatabase>> by_setting;
  const char* v = std::getenv("ZUBIR");
  std::string setting = v ? v : "";
  // Each setting has its own entry behind a unique_ptr, so references handed out before the
  // variable changed stay valid.
  auto& db = by_setting[setting];
  if (!db) {
    db = std::make_unique<ZubIrDatabase>();
    std::size_t b = 0;
    while (b <= setting.size()) {
      std::size_t e = setting.find(';', b);
      if (e == std::string::npos) e = setting.size();
      // Empty names are skipped: "a;;b" reads a and b. A file that fails leaves its line in
      // errors, and the next one is still tried.
      if (e > b) db->read_file(setting.substr(b, e - b));
      b = e + 1;
    }
  }
  return *db;
}
