// The synthetic type table: indices handed out downward from 0xFFFF, types
// kept in a chain of 20-slot blocks, and the listing of its types appended to
// "zub_vond_types.out" when DEBUGZUB is set.
#include <cstdio>
#include <cstdlib>

#include "izub.hpp"
#include "izubfile.hpp"

namespace izub {

// Stores type objects under indices that count down from 0xFFFF and turns a type index back into
// its record. Each index carries its table, so a lookup needs nothing else. The table owns the
// types it stores, and removing one also frees the nodes of a list record. On destruction the
// listing comes first, then the types, then the slot blocks, because each step still reads what a
// later one releases.
const _TYPE_ENTRY* record_of(const _TYPE_INDEX& t) {
  if (!t.table) return nullptr;
  RDR_Debug_Type* type = t.table->get_type(t.index);
  return type ? type->type_entry() : nullptr;
}

ZUB_Debug_Type::~ZUB_Debug_Type() { std::free(record_); }

// The next index starts out with this table in it, so the indices copied from it lead back here.
ZUB_Debug_Type_Table::ZUB_Debug_Type_Table() : next_{this, 0xFFFF} {}

ZUB_Debug_Type_Table::~ZUB_Debug_Type_Table() {
  if (std::getenv("DEBUGZUB")) ExamineTypeIndices();
  // next_.index itself has not been handed out yet, so the used indices are those above it.
  for (unsigned long n = 0xFFFF; n > next_.index; --n) remove_type(n);
  while (head_) {
    Block* b = head_;
    head_ = b->next;
    std::free(b);
  }
}

// Counts positions from the top: 0xFFFF is 0, and 0xFFEA is 21, which with 20 slots is slot 1 of
// the second block. With make set, missing blocks are added along the chain, zeroed so that their
// slots read as empty; otherwise a missing block gives null.
RDR_Debug_Type** ZUB_Debug_Type_Table::slot(unsigned long index, bool make) {
  if (index > 0xFFFF) return nullptr;
  unsigned long pos = 0xFFFF - index;
  Block** link = &head_;
  // b is unsigned, so the loop leaves from inside at 0, before another decrement could wrap it.
  for (unsigned long b = pos / kSlots;; --b) {
    if (!*link) {
      if (!make) return nullptr;
      *link = static_cast<Block*>(std::calloc(1, sizeof(Block)));
      if (!*link) return nullptr;
    }
    if (b == 0) break;
    link = &(*link)->next;
  }
  return &(*link)->slots[pos % kSlots];
}

// Returns 0 and stores nothing for an index above 0xFFFF or when no block can be allocated.
int ZUB_Debug_Type_Table::add_type(RDR_Debug_Type* type, unsigned long index) {
  RDR_Debug_Type** s = slot(index, true);
  if (!s) return 0;
  *s = type;
  return 1;
}

RDR_Debug_Type* ZUB_Debug_Type_Table::get_type(unsigned long index) {
  // Passing false keeps a lookup from creating blocks.
  RDR_Debug_Type** s = slot(index, false);
  return s ? *s : nullptr;
}

void ZUB_Debug_Type_Table::remove_type(unsigned long index) {
  RDR_Debug_Type** s = slot(index, false);
  if (!s || !*s) return;
  const _TYPE_ENTRY* e = (*s)->type_entry();
  // List nodes are separate allocations that deleting the type does not reach, so they are freed
  // first.
  if (e && e->kind == TT_LIST) {
    auto* list = reinterpret_cast<const Type_List*>(e);
    if (list->sub_kind >= 1 && list->sub_kind <= 3) {
      u8* item = static_cast<u8*>(list->first);
      std::size_t next_at = list->sub_kind == 3 ? 8 : 9;
      while (item) {
        u8* next;
        // Read before the node is freed, and with memcpy because offset 9 is unaligned.
        std::memcpy(&next, item + next_at, sizeof next);
        std::free(item);
        item = next;
      }
    }
  }
  delete *s;
  *s = nullptr;
}

// Nothing is made on demand: a type exists here only once add_type has stored it.
int ZUB_Debug_Type_Table::build_type(unsigned long) { return 0; }

namespace {

const char* name_at(const u8* r, std::size_t at) {
  const char* n;
  std::memcpy(&n, r + at, sizeof n);
  return n ? n : "";
}
u32 u32_at(const u8* r, std::size_t at) {
  u32 v;
  std::memcpy(&v, r + at, 4);
  return v;
}
// Blank padding through "%.*s", at most 46 blanks, none below 1.
int blanks(int c) { return c < 1 ? 0 : c > 46 ? 46 : c; }
const char kBlanks[] = "                                              ";

}  // namespace

void ZUB_Debug_Type_Table::ExamineTypeIndices() {
  FILE* f = open_types_file("a");
  if (!f) return;
  std::fprintf(f, "Index  Type of Node     Index Element Name                           Offset Size\n");
  for (int i = 0; i < 80; ++i) std::fputc('-', f);
  std::fputc('\n', f);
  // Starts at the latest index, so the newest types are listed first; empty slots are passed over.
  for (unsigned long n = next_.index + 1; n <= 0xFFFF; ++n) {
    RDR_Debug_Type* t = get_type(n);
    const _TYPE_ENTRY* e = t ? t->type_entry() : nullptr;
    if (!e) continue;
    const u8* r = reinterpret_cast<const u8*>(e);
    int id = static_cast<int>(n);
    // Reads four bytes at a record offset. A type index holds its table pointer first, so its
    // number lies 4 bytes into the field: a pointer's target is stored at 5 and printed from 9.
    auto ix = [&](std::size_t at) { return static_cast<int>(u32_at(r, at)); };
    // "%5d  LABEL %5d %.*s %.*s %3d\n": an index, a name cut to 42, padding, a number.
    auto named = [&](const char* format, std::size_t index_at, std::size_t name, int pad, std::size_t value) {
      const char* t = name_at(r, name);
      int k = static_cast<int>(std::strlen(t));
      if (k > 42) k = 42;
      // The padding shrinks as the name grows, which keeps the last number in its column: with pad
      // 45 a 5-character name is followed by 40 blanks.
      std::fprintf(f, format, id, ix(index_at), k, t, blanks(pad - k), kBlanks, ix(value));
    };
    auto short_named = [&](const char* format, std::size_t index_at, std::size_t name) {
      const char* t = name_at(r, name);
      int k = static_cast<int>(std::strlen(t));
      std::fprintf(f, format, id, ix(index_at), k > 42 ? 42 : k, t);
    };
    switch (e->kind) {
      case TT_AREA: std::fprintf(f, "%5d  AREA:            %.*s %3d\n", id, 46, kBlanks, ix(1)); break;
      case TT_ARRAY: std::fprintf(f, "%5d  ARRAY:           %5d %.*s %3d\n", id, ix(25), 46, kBlanks, ix(5)); break;
      case TT_BASE_CLASS:
        std::fprintf(f, "%5d  BASECLASS:       %5d %.*s %3d\n", id, ix(10), 41, kBlanks, ix(14));
        break;
      case TT_BIT_STRING: std::fprintf(f, "%5d  BITSTRING:       %.*s %3d\n", id, 46, kBlanks, ix(6)); break;
      case TT_CHAR_STRING: std::fprintf(f, "%5d  CHARSTRING:      %.*s %3d\n", id, 46, kBlanks, ix(1)); break;
      case TT_CLASS: named("%5d  CLASS:           %5d %.*s %.*s %3d\n", 19, 23, 45, 5); break;
      case TT_CLASS_DEF: std::fprintf(f, "%5d  CLASSDEF:        %5d %5d\n", id, ix(6), ix(14)); break;
      case TT_CLASS_MEMBER: named("%5d  CLASSMEMBER:     %5d %.*s %.*s %3d\n", 10, 23, 40, 14); break;
      case TT_ENUM: short_named("%5d  ENUM:            %5d %.*s\n", 17, 9); break;
      // Offset 27 is one of the three pointers that BuildClassMethodRecord sets to the same name.
      case TT_MEMBER_FUNCTION: short_named("%5d  MEMBERFUNCTION:  %5d %.*s\n", 11, 27); break;
      case TT_MEMBER_POINTER: std::fprintf(f, "%5d  MEMBERPOINTER:   %5d %5d\n", id, ix(9), ix(17)); break;
      case TT_POINTER: std::fprintf(f, "%5d  POINTER:         %5d\n", id, ix(9)); break;
      case TT_REFERENCE: std::fprintf(f, "%5d  REFERENCE:       %5d\n", id, ix(5)); break;
      case TT_STRUCTURE: named("%5d  STRUCTURE:       %5d %.*s %.*s %3d\n", 23, 35, 45, 15); break;
      case 35: short_named("%5d  USERDEF:         %5d %.*s\n", 5, 9); break;
      case TT_LIST: {
        auto* list = reinterpret_cast<const Type_List*>(e);
        std::fprintf(f, "%5d  LIST:            Type- %1d   ", id, list->sub_kind);
        const u8* item = static_cast<const u8*>(list->first);
        // The guard ends the walk after 65536 nodes, should a chain loop.
        for (int guard = 0; item && guard < 0x10000; ++guard) {
          const u8* next;
          if (list->sub_kind == 3) {
            // Type list nodes have no name, so their index numbers run on in one line.
            std::fprintf(f, "%5d ", static_cast<int>(u32_at(item, 4)));
            std::memcpy(&next, item + 8, sizeof next);
          } else {
            const char* t = name_at(item, 0);
            // Sub-kind 1 puts each name on its own line with its value, cut to 40 characters;
            // sub-kind 2 prints the names alone, side by side.
            if (list->sub_kind == 1) {
              int k = static_cast<int>(std::strlen(t));
              if (k > 40) k = 40;
              std::fprintf(f, "\n %.*s %.*s %.*s %3d", 30, kBlanks, k, t, blanks(38 - k), kBlanks,
                           static_cast<int>(u32_at(item, 4)));
            } else if (list->sub_kind == 2) {
              std::fprintf(f, "%s ", t);
            }
            std::memcpy(&next, item + 9, sizeof next);
          }
          item = next;
        }
        std::fprintf(f, "\n");
        break;
      }
      default: break;
    }
  }
  std::fprintf(f, "\n\n");
  std::fclose(f);
}

}  // namespace izub
