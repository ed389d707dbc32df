// Qualified class names: splitting and building names, the table of class
// names with their type indices, forward references, and the chain of parent
// classes up to the synthetic root class "_zubir_".
#include <cstdio>
#include <cstdlib>

#include "izub.hpp"

namespace izub {

namespace {

// Cuts and joins class names at "::", encodes them for static members, and keeps lists that tie
// names to type indices. Lookup, resolving and parent building share these lists: names_ holds
// known classes, while fwd_names_ and fwd_classdefs_ hold records waiting for a name's index.
// Resolving writes straight into the waiting record, which therefore has to stay alive until then.
// AppendParentItemList adds a member to a class; an unknown class is built first and then added to
// its own parent, up to a known class or the root.
char* dup_range(const char* s, std::size_t n) {
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, s, n);
  out[n] = 0;
  return out;
}

// Position of the last "::" (of its second ':'), or 0.
std::size_t last_delimiter(const char* name) {
  u32 p = 0;
  return name && ZUB_Class_Utilities::FindDelimiter_index(name, static_cast<u32>(std::strlen(name)), &p) ? p : 0;
}

}  // namespace

// Scans backwards over the first limit characters for two adjacent colons and reports the position
// of the second. In "A::B" with limit 4 it tests 3, then stops at 2. On failure the position holds
// limit, not 0, so callers go by the return value.
u16 ZUB_Class_Utilities::FindDelimiter_index(const char* name, u32 limit, u32* position) {
  if (position) *position = limit;
  if (!name || !*name || limit == 0) return 0;
  u32 len = static_cast<u32>(std::strlen(name));
  u32 start = (len < limit ? len : limit) - 1;
  // Stopping at 1 keeps name[p - 1] inside the string and the unsigned counter from wrapping.
  for (u32 p = start; p >= 1; --p) {
    if (name[p] == ':' && name[p - 1] == ':') {
      if (position) *position = p;
      return 1;
    }
  }
  return 0;
}

// "A::B::C" has its last delimiter at 5: the prefix takes 4 characters, "A::B", and the last part
// starts at 6, "C". A plain name has no prefix, and a name ending in "::" has no last part. The
// caller frees both.
void ZUB_Class_Utilities::BuildParsedClassNames(const char* name, char** prefix, char** last) {
  *prefix = *last = nullptr;
  if (!name) return;
  std::size_t p = last_delimiter(name);
  if (p == 0) {
    if (*name) *last = dup_range(name, std::strlen(name));
    return;
  }
  *prefix = dup_range(name, p - 1);
  if (name[p + 1]) *last = dup_range(name + p + 1, std::strlen(name + p + 1));
}

void ZUB_Class_Utilities::FreeText(char** text) {
  std::free(*text);
  *text = nullptr;
}

void ZUB_Class_Utilities::FreeParsedClassNames(char** prefix, char** last) {
  FreeText(prefix);
  FreeText(last);
}

void ZUB_Class_Utilities::BuildScopedClassName(const char* scope, const char* name, char** out) {
  *out = nullptr;
  if (!scope || !*scope || !name || !*name) return;
  std::size_t a = std::strlen(scope), b = std::strlen(name);
  *out = static_cast<char*>(std::malloc(a + b + 3));
  if (!*out) return;
  std::memcpy(*out, scope, a);
  std::memcpy(*out + a, "::", 2);
  std::memcpy(*out + a + 2, name, b + 1);
}

void ZUB_Class_Utilities::BuildIDL_ClassName(const char* name, char** out) {
  *out = nullptr;
  if (!name || !*name) return;
  std::size_t n = std::strlen(name);
  *out = static_cast<char*>(std::malloc(n + 1));
  if (!*out) return;
  std::size_t w = 0;
  for (std::size_t r = 0; r < n; ++r) {
    // At the last character name[r + 1] is the closing zero, so the test stays in bounds. "A::B"
    // becomes "A_B"; the text only shrinks, so n + 1 bytes are enough.
    if (name[r] == ':' && name[r + 1] == ':') {
      (*out)[w++] = '_';
      ++r;
    } else {
      (*out)[w++] = name[r];
    }
  }
  (*out)[w] = 0;
}

// Drops the next-to-last component: in "A::B::C" the delimiters end at 5 and 2, so the head is the
// 3 characters "A::" and the result is "A::C". With fewer than two delimiters *out stays null,
// which ends the recursion in FindClassNameEntry.
void ZUB_Class_Utilities::BuildRootParentClassName(const char* name, char** out) {
  *out = nullptr;
  if (!name) return;
  std::size_t last = last_delimiter(name);
  if (last == 0) return;
  u32 prev = 0;
  // The limit last - 1 leaves out both colons of the last delimiter, so only an earlier one can be
  // found.
  if (!FindDelimiter_index(name, static_cast<u32>(last - 1), &prev)) return;
  // name up to and including the "::" before the next-to-last component, then the last one
  std::size_t head = prev + 1, tail = std::strlen(name + last + 1);
  *out = static_cast<char*>(std::malloc(head + tail + 1));
  if (!*out) return;
  std::memcpy(*out, name, head);
  std::memcpy(*out + head, name + last + 1, tail + 1);
}

// Puts each component's length before its text: "A::Bcd" becomes "1A3Bcd". *depth goes up by one
// per delimiter and is not reset here, so the caller has to start it at 0.
void ZUB_Class_Utilities::BuildMangledClassName(const char* name, char** out, u32* depth) {
  *out = nullptr;
  if (!name || !*name) return;
  std::string text;
  const char* p = name;
  for (;;) {
    const char* e = std::strstr(p, "::");
    std::size_t n = e ? static_cast<std::size_t>(e - p) : std::strlen(p);
    text += std::to_string(n);
    text.append(p, n);
    if (!e) break;
    if (depth) ++*depth;
    p = e + 2;
  }
  *out = dup_range(text.data(), text.size());
}

void ZUB_Class_Utilities::itoa(u16 value, char** out) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(value));
  *out = dup_range(buf, std::strlen(buf));
}

void ZUB_Class_Utilities::BuildMangledStaticMemberName(const char* class_name, const char* member, char** mangled,
                                                       char** scoped) {
  *mangled = *scoped = nullptr;
  if (!member || !*member) return;
  char* cls = nullptr;
  u32 depth = 0;
  BuildMangledClassName(class_name, &cls, &depth);
  if (!cls) return;
  std::string m = std::string(member) + "__";
  // Member "x" of "A::B" gives "x__Q2_1A1B", with the component count after the Q. For plain "A"
  // the depth is 0 and the result is "x__1A".
  if (depth > 0) m += "Q" + std::to_string(depth + 1) + "_";
  m += cls;
  FreeText(&cls);
  *mangled = dup_range(m.data(), m.size());
  BuildScopedClassName(class_name, member, scoped);
}

void ZUB_Class_Utilities::FreeMangledStaticMemberName(char** mangled, char** scoped) {
  FreeText(mangled);
  FreeText(scoped);
}

// ---- the lists ----------------------------------------------------------------

void ZUB_Class_Names::EntryList::append(Entry* e) {
  // head->prev points at the last entry, and the last entry's next is null. This allows appending
  // without a walk, and every change to the list has to keep it so.
  if (!head) {
    head = e;
    e->prev = e;
    e->next = nullptr;
    return;
  }
  Entry* last = head->prev;
  last->next = e;
  e->prev = last;
  e->next = nullptr;
  head->prev = e;
}

void ZUB_Class_Names::EntryList::push_front(Entry* e) {
  if (!head) return append(e);
  e->prev = head->prev;
  e->next = head;
  head->prev = e;
  head = e;
}

// Takes the entry out without freeing it. A new head inherits the pointer to the last entry;
// removing the last entry moves that pointer back by one.
void ZUB_Class_Names::EntryList::unlink(Entry* e) {
  if (e == head) {
    head = e->next;
    if (head) head->prev = e->prev;
  } else {
    e->prev->next = e->next;
    if (e->next) e->next->prev = e->prev;
    else head->prev = e->prev;
  }
}

void ZUB_Class_Names::EntryList::free_all() {
  while (head) {
    Entry* e = head;
    head = e->next;
    std::free(e);
  }
}

namespace {

ZUB_Class_Names::Entry* new_entry(const char* name, _TYPE_ENTRY* record, const _TYPE_INDEX& type) {
  std::size_t n = name ? std::strlen(name) : 0;
  auto* e = static_cast<ZUB_Class_Names::Entry*>(std::calloc(1, sizeof(ZUB_Class_Names::Entry) + n));
  if (!e) return nullptr;
  e->record = record;
  e->type = type;
  e->length = static_cast<u8>(n);
  if (n) std::memcpy(e->name, name, n);
  e->name[n] = 0;
  return e;
}

// Names compare by the entry's 8-bit length and its bytes, so names of 256 or
// more characters are never found.
bool same_name(const ZUB_Class_Names::Entry* e, const char* name) {
  std::size_t n = std::strlen(name);
  return e->length == n && std::memcmp(e->name, name, n) == 0 && n == std::strlen(e->name);
}

}  // namespace

const char* const ZUB_Class_Names::_pRootSymbolName = "_zubir_";

ZUB_Class_Names::~ZUB_Class_Names() {
  FreeClassNameEntries();
  FreeFwdRefNameEntries();
  FreeFwdRefClassDefEntries();
}

void ZUB_Class_Names::AddClassNameEntry(const char* name, const _TYPE_INDEX& type, u16 front) {
  Entry* e = new_entry(name, nullptr, type);
  if (!e) return;
  // Lookup walks from the head, so an entry put in front hides a later one of the same name.
  if (front) names_.push_front(e);
  else names_.append(e);
}

// Tries the exact name, then recurses with the next-to-last component dropped: "A::B::C", then
// "A::C", then gives up. The entry found can therefore carry a shorter name than the one asked
// for.
void ZUB_Class_Names::FindClassNameEntry(const char* name, Entry** out) {
  *out = nullptr;
  if (!name) return;
  for (Entry* e = names_.head; e; e = e->next)
    if (same_name(e, name)) {
      *out = e;
      return;
    }
  char* parent = nullptr;
  BuildRootParentClassName(name, &parent);
  if (parent) {
    FindClassNameEntry(parent, out);
    FreeText(&parent);
  }
}

void ZUB_Class_Names::AddFwdRefNameEntry(_TYPE_ENTRY* record, const char* name) {
  if (Entry* e = new_entry(name, record, null_index())) fwd_names_.append(e);
}

void ZUB_Class_Names::AddFwdRefClassDefEntry(_TYPE_ENTRY* record, const char* name) {
  if (Entry* e = new_entry(name, record, null_index())) fwd_classdefs_.append(e);
}

// Compares whole names, without the shortening of FindClassNameEntry. Among duplicates the one
// nearest the head of names_ wins, because a matched reference leaves the list at once.
void ZUB_Class_Names::ResolveFwdRefNameEntries() {
  for (Entry* c = names_.head; c && fwd_names_.head; c = c->next) {
    for (Entry* f = fwd_names_.head; f;) {
      Entry* next = f->next;
      if (f->length == c->length && std::memcmp(f->name, c->name, c->length) == 0) {
        u8* r = reinterpret_cast<u8*>(f->record);
        // Offset 10 is the enclosing class of a class definition, offset 5 the target of a
        // pointer. A matched reference to any other kind is dropped unpatched.
        if (r && r[0] == TT_CLASS_DEF) std::memcpy(r + 10, &c->type, 8);
        else if (r && r[0] == TT_POINTER) std::memcpy(r + 5, &c->type, 8);
        fwd_names_.unlink(f);
        std::free(f);
      }
      f = next;
    }
  }
}

void ZUB_Class_Names::ResolveFwdRefClassDefEntries() {
  for (Entry* c = names_.head; c && fwd_classdefs_.head; c = c->next) {
    for (Entry* f = fwd_classdefs_.head; f;) {
      Entry* next = f->next;
      u8* r = reinterpret_cast<u8*>(f->record);
      // Offset 2 is the defined type. A record of another kind keeps its entry in the list.
      if (r && r[0] == TT_CLASS_DEF && f->length == c->length && std::memcmp(f->name, c->name, c->length) == 0) {
        std::memcpy(r + 2, &c->type, 8);
        fwd_classdefs_.unlink(f);
        std::free(f);
      }
      f = next;
    }
  }
}

// Records member under class_name and hands back the class's index. For an unknown "A::B" it
// builds B, enters it, then calls itself with "A" as the class and "B" as the member. A is built
// the same way and lands under the root, which has no parent.
void ZUB_Class_Names::AppendParentItemList(ZUB_Type_Entry& builder, const char* class_name, const char* member,
                                           const _TYPE_INDEX& member_type, _TYPE_INDEX* class_index) {
  if (!class_name) class_name = _pRootSymbolName;
  *class_index = null_index();
  Entry* found = nullptr;
  FindClassNameEntry(class_name, &found);
  if (found) {
    _TYPE_INDEX k;
    const _TYPE_ENTRY* rec = nullptr;
    // An entry made below refers to a class definition, or for the root to the class itself, so
    // the class record is reached through the chain. A structure is not extended, and *class_index
    // stays null.
    if (!ZUB_Type_Entry::GetClassTypeEntry(found->type, &k, &rec) || rec->kind != TT_CLASS) return;
    *class_index = found->type;
    auto* cls = reinterpret_cast<Type_Class*>(writable(rec));
    ++cls->member_count;
    const _TYPE_ENTRY* list = record_of(cls->member_list);
    if (list && list->kind == TT_LIST && reinterpret_cast<const Type_List*>(list)->sub_kind == 3) {
      auto* item = static_cast<List_Node_Type*>(std::calloc(1, sizeof(List_Node_Type)));
      if (item) {
        auto* l = reinterpret_cast<Type_List*>(writable(list));
        item->type = member_type;
        // New members go in front, which needs no walk. The node comes from calloc because the
        // table releases list nodes with free.
        item->next = static_cast<List_Node_Type*>(l->first);
        l->first = item;
      }
    }
    return;
  }
  char* prefix = nullptr;
  char* last = nullptr;
  BuildParsedClassNames(class_name, &prefix, &last);
  builder.AddNameListEntry(member, member_type, 0);
  _TYPE_INDEX list, cls;
  builder.BuildClassListRecord(nullptr, &list);
  builder.BuildClassRecord(nullptr, last, 0, static_cast<u16>(builder.count()), list, &cls);
  // Compares the pointer, not the text; the null default set above makes it hold at the top of the
  // recursion.
  if (class_name == _pRootSymbolName) {
    AddClassNameEntry(class_name, cls, 1);
    auto* sym = new ZUB_Symbol(scope_);
    sym->AddClassSymbol(class_name, cls);
    if (scope_) scope_->add_symbol(sym);
    else delete sym;
    *class_index = cls;
  } else {
    _TYPE_ENTRY* def = nullptr;
    _TYPE_INDEX def_index;
    // The enclosing class is null for now: the parent takes this definition's index as its member
    // and so can only be handled afterwards. The field at offset 10 is filled in when the
    // recursion returns.
    builder.BuildClassDefRecord(&def, cls, null_index(), &def_index);
    AddClassNameEntry(class_name, def_index, 1);
    _TYPE_INDEX parent;
    // The current builder still holds the member, which would otherwise land in the parent's list
    // too.
    ZUB_Type_Entry parent_builder(*static_cast<ZUB_Debug_Type_Table*>(def_index.table));
    AppendParentItemList(parent_builder, prefix, last, def_index, &parent);
    std::memcpy(reinterpret_cast<u8*>(def) + 10, &parent, 8);
    *class_index = def_index;
  }
  FreeParsedClassNames(&prefix, &last);
}

}  // namespace izub
