// Support shared by the HLL and CodeView-style readers: name pool, section
// names, type tables and record completion, symbol levels, source files,
// file inclusions and line blocks.
#include "rdrfmt.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "culfsys.hpp"
#include "rdrlx.hpp"

namespace {
enum : unsigned char { HAVE_FILES = 1, HAVE_INCLUSIONS = 2, HAVE_LINES = 4 };
constexpr int max_type_depth = 32;
} // namespace

OMR_Format_Reader::OMR_Format_Reader(const RDR_Module& module, RDR_Compiled_Unit& unit, RDR_Debug_Section* symbols,
                                     RDR_Debug_Section* types, RDR_Debug_Section* lines,
                                     RDR_Compiled_Unit* shared_types_unit)
    : _module(module), _unit(unit), _symbols(symbols), _types(types), _lines(lines),
      _shared_types_unit(shared_types_unit), _section_names(0), _section_names_read(false),
      _own_table(nullptr), _shared_table(nullptr), _root_symbol(nullptr), _root_built(false), _state(0),
      _source_files(0), _primary_source_file(nullptr), _file_inclusions(0), _source_lines(0), _line_blocks(0) {
  RDR_Object_Module_Reader* shared = shared_types_unit ? shared_types_unit->object_module_reader() : nullptr;
  if (shared) _shared_table = shared->debug_type_table();
  if (!_shared_table) _own_table = new Debug_Type_Table(*this);
}

OMR_Format_Reader::~OMR_Format_Reader() {
  if (_root_symbol) _root_symbol->delete_tree();
  for (const _RDR_Source_File* f : _source_files) delete f;
  for (const _RDR_File_Inclusion* i : _file_inclusions) delete i;
  for (_RDR_Source_Line* b : _line_blocks) delete[] b;
  delete _own_table;
}

Name_Pool::~Name_Pool() {
  for (int used = _used; _last; used = kStep) {
    for (int i = 0; i < used; ++i) std::free(_last->blocks[i]);
    delete std::exchange(_last, _last->previous);
  }
}

void* Name_Pool::allocate(int size) {
  if (_used == kStep) {
    _last = new Piece{{}, _last};
    _used = 0;
  }
  void* p = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
  if (!p) throw std::bad_alloc();
  _last->blocks[_used++] = p;
  return p;
}

void* OMR_Format_Reader::allocate_name_buffer(int size) { return _name_pool.allocate(size); }

namespace {

// Takes back the items of list past its first count ones, deleting each.
template <class T, class Delete>
void take_back(List<T>& list, int count, const Delete& del) {
  while (list.num_items() > count) {
    del(list[list.num_items() - 1]);
    list.remove(list.num_items() - 1);
  }
}

} // namespace

void OMR_Format_Reader::build_whole(const std::function<void()>& build) {
  const int files = _source_files.num_items(), inclusions = _file_inclusions.num_items(),
            lines = _source_lines.num_items(), blocks = _line_blocks.num_items(),
            entries = _function_entries.num_items();
  const _RDR_Source_File* primary = _primary_source_file;
  try {
    build();
  } catch (...) {
    take_back(_source_files, files, [](const _RDR_Source_File* f) { delete f; });
    take_back(_file_inclusions, inclusions, [](const _RDR_File_Inclusion* i) { delete i; });
    take_back(_source_lines, lines, [](const _RDR_Source_Line*) {});
    take_back(_line_blocks, blocks, [](_RDR_Source_Line* b) { delete[] b; });
    take_back(_function_entries, entries, [](const _RDR_Link_Symbol* s) { delete s; });
    _primary_source_file = primary;
    throw;
  }
}

OMR_Symbol* OMR_Format_Reader::build_level(OMR_Symbol* parent, unsigned position) {
  try {
    return build_symbol_info(parent, position);
  } catch (...) {
    if (parent) parent->delete_children();
    else if (_top_level) _top_level->delete_tree();
    _top_level = nullptr;
    throw;
  }
}

const char* OMR_Format_Reader::copy_name(const char* text, unsigned length) {
  char* p = static_cast<char*>(allocate_name_buffer(static_cast<int>(length) + 1));
  if (p && length) std::memcpy(p, text, length);
  return p;
}

const char* OMR_Format_Reader::get_section_name(unsigned short segment) {
  if (!_section_names_read) {
    // Taken only once every name is copied.
    List<const char*> names(0);
    if (RDR_Executable_Module_Reader* exe = _module.executable_module_reader())
      for (const _RDR_Section* s : exe->sections()) {
        const char* name = copy_name(s->name.c_str(), s->name.length());
        if (!name) throw std::bad_alloc();
        names.append(name);
      }
    _section_names = names;
    _section_names_read = true;
  }
  if (segment == 0 || segment > _section_names.num_items()) return nullptr;
  return _section_names[segment - 1];
}

_TYPE_INDEX OMR_Format_Reader::build_type_index(unsigned short number) {
  if (number < TB_FIRST_USER) return _TYPE_INDEX{nullptr, number};
  return _TYPE_INDEX{debug_type_table(), number};
}

RDR_Debug_Type_Table* OMR_Format_Reader::debug_type_table() {
  return _own_table ? static_cast<RDR_Debug_Type_Table*>(_own_table) : _shared_table;
}

RDR_Debug_Type* OMR_Format_Reader::type_entry(unsigned long index) {
  if (_own_table) {
    if (RDR_Debug_Type* t = _own_table->lookup_type(index)) return t;
    return build_type_entry(index, 0);
  }
  return _shared_table ? _shared_table->get_type(index) : nullptr;
}

const RDR_Symbol* OMR_Format_Reader::first_symbol_entry() {
  if (!_root_built) {
    _root_symbol = build_level(nullptr, 0);
    _top_level = nullptr;
    _root_built = true;
  }
  return _root_symbol;
}

// A level already linked under the node is answered as it is, so that asking
// twice never builds a second, unlinked chain.
const RDR_Symbol* OMR_Format_Reader::first_child(const RDR_Symbol& node, unsigned position) {
  auto& n = const_cast<OMR_Symbol&>(static_cast<const OMR_Symbol&>(node));
  if (n.linked_first_child()) return n.linked_first_child();
  return build_level(&n, position);
}

const RDR_Symbol* OMR_Format_Reader::next_sibling(const RDR_Symbol&, unsigned) { return nullptr; }

void OMR_Format_Reader::link_node(OMR_Symbol* parent, OMR_Symbol*& first, OMR_Symbol*& previous, OMR_Symbol* node) {
  if (!node) return;
  if (!first) {
    first = node;
    if (parent) parent->add_first_child(*node);
    else _top_level = node;
  } else {
    previous->add_sibling(*node);
  }
  previous = node;
}

const List<const _RDR_Source_File*>& OMR_Format_Reader::source_files() {
  if (!(_state & HAVE_FILES)) {
    build_whole([this] { read_source_files(2); });
    _state |= HAVE_FILES;
  }
  return _source_files;
}

const List<const _RDR_File_Inclusion*>& OMR_Format_Reader::file_inclusions() {
  if (!(_state & HAVE_INCLUSIONS)) {
    source_files();
    build_whole([this] { build_file_inclusion_table(); });
    _state |= HAVE_INCLUSIONS;
  }
  return _file_inclusions;
}

const List<const _RDR_Source_Line*>& OMR_Format_Reader::source_lines() {
  if (!(_state & HAVE_LINES)) {
    file_inclusions();
    build_whole([this] { build_source_line_info(); });
    _state |= HAVE_LINES;
  }
  return _source_lines;
}

int OMR_Format_Reader::has_file_inclusion_relationship() { return 0; }
const List<const _RDR_Subsection*>& OMR_Format_Reader::subsections() { return _unit.subsections(); }

void OMR_Format_Reader::add_source_file(const char* name, unsigned length) {
  const IString stored(name, length);
  std::unique_ptr<_RDR_Source_File> f(new _RDR_Source_File);
  _module.file_system().base_name(f->base_name, stored);
  _module.file_system().directory_path(f->directory, stored);
  _source_files.append(f.get());
  if (!_primary_source_file) _primary_source_file = f.get();
  f.release();
}

void OMR_Format_Reader::convert_source_file_names() {
  for (const _RDR_Source_File* f : _source_files) {
    auto* m = const_cast<_RDR_Source_File*>(f);
    _module.file_system().convert_file_name(m->base_name);
    _module.file_system().convert_file_name(m->directory);
  }
}

void OMR_Format_Reader::build_file_inclusion_table() {
  for (int i = _file_inclusions.num_items(); i < _source_files.num_items(); ++i) {
    const _RDR_File_Inclusion* root = _file_inclusions.is_empty() ? nullptr : _file_inclusions[0];
    std::unique_ptr<_RDR_File_Inclusion> inclusion(new _RDR_File_Inclusion{_source_files[i], root, root ? 1u : 0u});
    _file_inclusions.append(inclusion.get());
    inclusion.release();
  }
}

const _RDR_Subsection* OMR_Format_Reader::first_contribution() {
  const List<const _RDR_Subsection*>& subs = _unit.subsections();
  return subs.is_empty() ? nullptr : subs[0];
}

const char* OMR_Format_Reader::first_contribution_section_name() {
  const _RDR_Subsection* s = first_contribution();
  return s && s->section ? get_section_name(static_cast<unsigned short>(s->section->number)) : nullptr;
}

const _RDR_Subsection* OMR_Format_Reader::contribution_in(unsigned segment, int& count) {
  const _RDR_Subsection* found = nullptr;
  count = 0;
  for (const _RDR_Subsection* s : _unit.subsections())
    if (s->section && s->section->number == segment) {
      if (!found) found = s;
      ++count;
    }
  return found;
}

_RDR_Source_Line* OMR_Format_Reader::allocate_lines(unsigned count) {
  if (count == 0) return nullptr;
  // The count is bounded by the section's size: a block that cannot be had
  // fails the table, which is not kept short of its lines.
  std::unique_ptr<_RDR_Source_Line[]> block(new _RDR_Source_Line[count]);
  _line_blocks.append(block.get());
  _RDR_Source_Line* lines = block.release();
  // The block's lines are appended one by one next.
  _source_lines.reserve(_source_lines.num_items() + static_cast<int>(count));
  return lines;
}

void OMR_Format_Reader::add_line(_RDR_Source_Line* block, unsigned& used, const _RDR_File_Inclusion* inclusion,
                                 unsigned line, const _RDR_Section* section, std::uint32_t offset) {
  block[used] = _RDR_Source_Line{inclusion, line, section, offset};
  _source_lines.append(&block[used]);
  ++used;
}

void Type_Record_Starts::take(unsigned long size, std::vector<std::pair<unsigned long, std::uint32_t>> starts) {
  auto by_number = [](const std::pair<unsigned long, std::uint32_t>& a,
                      const std::pair<unsigned long, std::uint32_t>& b) { return a.first < b.first; };
  if (!std::is_sorted(starts.begin(), starts.end(), by_number)) {
    std::stable_sort(starts.begin(), starts.end(), by_number);
    starts.erase(std::unique(starts.begin(), starts.end(),
                             [](const std::pair<unsigned long, std::uint32_t>& a,
                                const std::pair<unsigned long, std::uint32_t>& b) { return a.first == b.first; }),
                 starts.end());
  }
  _starts = std::move(starts);
  _size = size;
  _built = true;
}

const std::uint32_t* Type_Record_Starts::of(unsigned long number) const {
  auto at = std::lower_bound(_starts.begin(), _starts.end(), number,
                             [](const std::pair<unsigned long, std::uint32_t>& a, unsigned long n) { return a.first < n; });
  return at != _starts.end() && at->first == number ? &at->second : nullptr;
}

const std::vector<RDR_Object_Module_Reader::Tagged_Type>* OMR_Format_Reader::tagged_types() {
  if (!_own_table || !_types) return nullptr;
  unsigned long size = 0;
  const std::uint8_t* data = buffer_of(_types, size);
  if (!data) return nullptr;
  if (!_tagged_types_found || !_type_starts.built(size)) {
    if (!_type_starts.built(size)) find_type_starts(data, size);
    // Both formats lead a structure's record with 0x79 and an enumeration's
    // with 0x7B.
    std::vector<Tagged_Type> tagged;
    const unsigned at = type_kind_offset();
    for (const std::pair<unsigned long, std::uint32_t>& start : _type_starts.all()) {
      if (size - start.second <= at) continue;
      const std::uint8_t kind = data[start.second + at];
      if (kind == 0x79) tagged.push_back({start.first, TT_STRUCTURE});
      else if (kind == 0x7B) tagged.push_back({start.first, TT_ENUM});
    }
    _tagged_types = std::move(tagged);
    _tagged_types_found = true;
  }
  return &_tagged_types;
}

const RDR_Object_Module_Reader::File_Level_Names* OMR_Format_Reader::file_level_names() {
  if (!_file_level_names_found) {
    File_Level_Names names;
    find_file_level_names(names);
    std::sort(names.hashes.begin(), names.hashes.end());
    names.hashes.erase(std::unique(names.hashes.begin(), names.hashes.end()), names.hashes.end());
    _file_level_names = std::move(names);
    _file_level_names_found = true;
  }
  return &_file_level_names;
}

const std::uint8_t* OMR_Format_Reader::buffer_of(RDR_Debug_Section* s, unsigned long& length) {
  length = 0;
  if (!s) return nullptr;
  const unsigned char* p = s->get_section_buffer(length);
  if (!p) length = 0;
  return p;
}

bool OMR_Format_Reader::symbols_at(unsigned position, const std::uint8_t*& data, const std::uint8_t*& p,
                                   const std::uint8_t*& end) {
  unsigned long size = 0;
  data = buffer_of(_symbols, size);
  if (!data || position > size) return false;
  end = data + size;
  p = data + position;
  return true;
}

std::unique_ptr<OMR_Debug_Type> OMR_Format_Reader::new_holder(TYPE_TYPE kind) {
  std::unique_ptr<OMR_Debug_Type> h(new OMR_Debug_Type(type_entry_size(kind)));
  h->record()[0] = kind;
  return h;
}

RDR_Debug_Type* OMR_Format_Reader::enter_type(OMR_Debug_Type* holder, unsigned long index) {
  std::unique_ptr<OMR_Debug_Type> held(holder);  // deleted also when the entry cannot be had
  if (!held || !_own_table || !_own_table->add_type(held.get(), index)) return nullptr;
  return held.release();
}

// Completing a record may build the records it refers to, which complete in
// turn; past a depth only records built already are looked at, so that a long
// chain of references cannot exhaust the stack.
const _TYPE_ENTRY* OMR_Format_Reader::record_of(const _TYPE_INDEX& index) {
  if (!index.table) return nullptr;
  RDR_Debug_Type* t = nullptr;
  if (_building > max_type_depth) {
    t = index.table->lookup_type(index.index);
  } else {
    RDR_Nesting nesting(_building);
    t = index.table->get_type(index.index);
  }
  return t ? t->type_entry() : nullptr;
}

const char* OMR_Format_Reader::get_name_for_class(const _TYPE_INDEX& index, int depth) {
  if (depth > max_type_depth) return nullptr;
  const _TYPE_ENTRY* e = record_of(index);
  if (!e) return nullptr;
  if (e->kind == TT_CLASS) return reinterpret_cast<const Type_Class*>(e)->demangled_name;
  if (e->kind == TT_CLASS_DEF) {
    auto* d = reinterpret_cast<Type_Class_Def*>(const_cast<_TYPE_ENTRY*>(e));
    update_HLT_class_def(d, depth + 1);
    return d->qualified_name;
  }
  return nullptr;
}

void OMR_Format_Reader::update_HLT_class_def(Type_Class_Def* d, int depth) {
  if (d->qualified_name || depth > max_type_depth) return;
  const char* outer = get_name_for_class(d->enclosing_class, depth + 1);
  const char* inner = get_name_for_class(d->defined_type, depth + 1);
  if (!outer || !inner || d->qualified_name) return;
  const size_t a = std::strlen(outer), b = std::strlen(inner);
  char* p = static_cast<char*>(allocate_name_buffer(static_cast<int>(a + b + 3)));
  if (!p) return;
  std::memcpy(p, outer, a);
  std::memcpy(p + a, "::", 2);
  std::memcpy(p + a + 2, inner, b);
  d->qualified_name = p;
}

void OMR_Format_Reader::update_HLT_baseclass(Type_Base_Class* r) {
  _TYPE_INDEX at = r->class_type;
  for (int step = 0; step < max_type_depth; ++step) {
    const _TYPE_ENTRY* e = record_of(at);
    if (!e) return;
    if (e->kind == TT_CLASS) {
      if (reinterpret_cast<const Type_Class*>(e)->flags & 4) r->flags = (r->flags & ~1u) | 2u;
      return;
    }
    if (e->kind == TT_CLASS_DEF) at = reinterpret_cast<const Type_Class_Def*>(e)->defined_type;
    else if (e->kind == TT_TYPEDEF) at = reinterpret_cast<const Type_Typedef*>(e)->type;
    else return;
  }
}

namespace {
// The registers of register variables by code, "IP" (code 34) last; an
// array of its own, so that no equal text elsewhere shares its storage.
const char kRegisterNames[][4] = {"AL",  "CL",  "DL",  "BL",  "AH",  "CH",  "DH",  "BH",  "AX",
                                  "CX",  "DX",  "BX",  "SP",  "BP",  "SI",  "DI",  "EAX", "ECX",
                                  "EDX", "EBX", "ESP", "EBP", "ESI", "EDI", "IP"};
}  // namespace

const char* OMR_Format_Reader::register_name(unsigned code) {
  if (code < 24) return kRegisterNames[code];
  return code == 34 ? kRegisterNames[24] : nullptr;
}

bool OMR_Format_Reader::is_register_name(const char* name) {
  for (const char* n : kRegisterNames)
    if (name == n) return true;
  return false;
}

const char* OMR_Format_Reader::section_of(const OMR_Symbol& node) {
  const _SYMBOL_ENTRY* e = node.symbol_entry();
  switch (e->kind) {
    case ST_BLOCK: return reinterpret_cast<const Symbol_Block*>(e)->section;
    case ST_PROC:
    case ST_PROC2: return reinterpret_cast<const Symbol_Procedure*>(e)->section;
    case ST_MEMBER_FUNCTION: return reinterpret_cast<const Symbol_Member_Function*>(e)->section;
    default: return nullptr;
  }
}
