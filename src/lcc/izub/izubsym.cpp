// Synthetic symbols over records in the readers' symbol-record format: the
// root class's symbol and static members of object-model classes.
#include <cstdlib>

#include "izub.hpp"

namespace izub {

namespace {

// Builds symbol records whose texts lie in the same block, behind a packed header with pointers to
// them. One free releases everything, but a bytewise copy would still point into the old block.
// Byte 0 is the record kind, by which expression_name chooses the pointer to read.
std::size_t len(const char* s) { return s ? std::strlen(s) : 0; }
void put_text(u8* r, std::size_t field, std::size_t at, const char* s) {
  std::size_t n = len(s);
  if (n) std::memcpy(r + at, s, n);
  r[at + n] = 0;
  const u8* p = r + at;
  std::memcpy(r + field, &p, sizeof p);
}
const char* text_at(const u8* r, std::size_t at) {
  const char* p;
  std::memcpy(&p, r + at, sizeof p);
  return p ? p : "";
}

}  // namespace

ZUB_Symbol::~ZUB_Symbol() { std::free(record_); }

void ZUB_Symbol::AddClassSymbol(const char* name, const _TYPE_INDEX& type) {
  std::size_t l = len(name);
  record_ = static_cast<u8*>(std::calloc(1, l + 14));
  if (!record_) return;
  record_[0] = 12;
  std::memcpy(record_ + 5, &type, 8);
  put_text(record_, 1, 13, name);
}

void ZUB_Symbol::AddStaticSymbol(const char* name, const char* link_name, const char* qualified,
                                 const char* section, unsigned long offset, const _TYPE_INDEX& type) {
  std::size_t l = len(name), m = len(link_name), q = len(qualified), s = len(section);
  // 29 bytes of header plus four closing zeros make 33. With section ".data", name "x" and link
  // name "x__1A" the texts start at 29, 35 and 37, and the qualified name at 43.
  record_ = static_cast<u8*>(std::calloc(1, l + m + q + s + 33));
  if (!record_) return;
  record_[0] = 3;
  u32 off = static_cast<u32>(offset);
  std::memcpy(record_ + 9, &off, 4);
  std::memcpy(record_ + 13, &type, 8);
  put_text(record_, 5, 29, section);
  put_text(record_, 1, 30 + s, name);
  put_text(record_, 25, 31 + s + l, link_name);
  put_text(record_, 21, 32 + s + l + m, qualified);
}

void ZUB_Symbol::name(IString& out) const { out = record_ ? text_at(record_, 1) : ""; }

void ZUB_Symbol::expression_name(IString& out) const {
  if (!record_) {
    out = "";
    return;
  }
  std::size_t at;
  switch (record_[0]) {
    case 1: case 8: at = 37; break;
    // A static symbol answers with the link name stored at 25; the class symbol, kind 12, takes
    // the default and answers with its plain name.
    case 3: case 4: at = 25; break;
    case 17: at = 45; break;
    default: at = 1; break;
  }
  out = text_at(record_, at);
}

unsigned long ZUB_Symbol::scope_location() const { return scope_ ? scope_->scope_location() : 0; }

}  // namespace izub
