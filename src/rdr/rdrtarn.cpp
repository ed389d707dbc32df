// Tarn module reader and module over the kernel's file calls, the file time
// stamp, the type holder, the symbol node and the demangler.
#include "rdrtarn.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "rdrlx.hpp"
#include "rt/demangle.hpp"
#include "tarn/kernel.h"
#include "tarnfsys.hpp"

Tarn_Module_Reader::Tarn_Module_Reader(const IString& search_path, const CUL_File_System& fs)
    : RDR_Module_Reader(search_path, fs), _owned_file_system(nullptr) {}

// The default file system, held by value so that it is destroyed through its own type.
struct Tarn_Module_Reader::Owned_File_System {
  Tarn_File_System fs;
};

Tarn_Module_Reader::Tarn_Module_Reader(const IString& search_path) : Tarn_Module_Reader(search_path, new Owned_File_System) {}

Tarn_Module_Reader::Tarn_Module_Reader(const IString& search_path, Owned_File_System* owned)
    : RDR_Module_Reader(search_path, owned->fs), _owned_file_system(owned) {}

Tarn_Module_Reader::~Tarn_Module_Reader() { delete _owned_file_system; }

RDR_Module* Tarn_Module_Reader::qualified_module(const IString& name) {
  return new (std::nothrow) Tarn_Module(name, IString(), *_file_system);
}

RDR_Module* Tarn_Module_Reader::module(const IString& name) {
  IString found;
  _file_system->find_file(found, name, _search_path);
  if (found.empty()) return nullptr;
  return new (std::nothrow) Tarn_Module(found, IString(), *_file_system);
}

int Tarn_Module::_total_open_files = 0;
const Tarn_Module* Tarn_Module::_last_open_module = nullptr;

Tarn_Module::Tarn_Module(const IString& name, const IString& search_path, const CUL_File_System& fs)
    : RDR_Module(name, search_path, fs), _time_stamp(nullptr), _open_count(0), _handle(0) {}

Tarn_Module::~Tarn_Module() {
  delete _executable_module_reader;
  _executable_module_reader = nullptr;
  close_file();
  delete _time_stamp;
}

int Tarn_Module::open() const {
  if (_total_open_files != 0 && _last_open_module && _last_open_module != this &&
      _last_open_module->_open_count == 0)
    _last_open_module->close_file();
  if (!_handle && !open_file()) return 0;
  ++_open_count;
  return 1;
}

// A close without a matching open leaves the count at 0.
void Tarn_Module::close() const {
  if (!_handle || _open_count == 0) return;
  if (--_open_count == 0 && _total_open_files > 1) close_file();
}

int Tarn_Module::open_file() const {
  if (_handle) return 1;
  if (_full_name.empty()) return 0;
  THANDLE h = 0;
  TULONG action = 0;
  if (DosOpen(_full_name.c_str(), &h, &action, 0, TFILE_NORMAL, TOPEN_OPEN_IF_EXISTS,
              TOPEN_ACCESS_READONLY | TOPEN_SHARE_DENYWRITE | TOPEN_FLAGS_NOINHERIT, nullptr) != 0 ||
      h == 0)
    return 0;
  _handle = h;
  ++_total_open_files;
  _last_open_module = this;
  return 1;
}

void Tarn_Module::close_file() const {
  if (!_handle) return;
  DosClose(_handle);
  _handle = 0;
  --_total_open_files;
  if (_last_open_module == this) _last_open_module = nullptr;
}

int Tarn_Module::read(void* buffer, int offset, int size) const {
  if (size <= 0 || offset < 0 || !buffer || !open()) return 0;
  int result = 0;
  TULONG pos = 0, actual = 0;
  if (DosSetFilePtr(_handle, offset, TFILE_BEGIN, &pos) == 0 &&
      DosRead(_handle, buffer, static_cast<TULONG>(size), &actual) == 0)
    result = static_cast<int>(actual);
  close();
  return result;
}

unsigned long Tarn_Module::size() const {
  if (!open()) return 0;
  TULONG pos = 0;
  unsigned long result = DosSetFilePtr(_handle, 0, TFILE_END, &pos) == 0 ? pos : 0;
  close();
  return result;
}

const CUL_Time_Date_Stamp* Tarn_Module::time_date_stamp() const {
  if (!_time_stamp && open()) {
    TFILESTATUS status{};
    if (DosQueryFileStatus(_handle, &status) == 0) {
      long seconds = status.last_write;
      _time_stamp = new (std::nothrow) Tarn_Time_Date_Stamp(seconds);
    }
    close();
  }
  return _time_stamp;
}

RDR_Demangler& Tarn_Module::default_demangler() const {
  static OMR_Tovik_Demangler demangler;
  return demangler;
}

// Recognises MZ followed by an LX, LE or NE header.
RDR_Executable_Module_Reader* Tarn_Module::executable_module_reader() const {
  if (_executable_module_reader) return _executable_module_reader;
  if (!open()) return nullptr;
  if (!_time_stamp) time_date_stamp();
  auto* self = const_cast<Tarn_Module*>(this);
  char probe[10];
  EXEHDR mz;
  std::uint8_t sig[2];
  if (read(probe, 0, 10) == 10 && probe[0] == 'M' && probe[1] == 'Z' && read(&mz, 0, 64) == 64 &&
      (mz.bytes[0] | (mz.bytes[1] << 8)) == SIG_MZ && mz.new_header != 0 && mz.new_header <= 0x7FFFFFFFu &&
      read(sig, static_cast<int>(mz.new_header), 2) == 2) {
    const unsigned short s = static_cast<unsigned short>(sig[0] | (sig[1] << 8));
    if (s == SIG_LX || s == SIG_LE) {
      TARNHDR32 h;
      if (read(&h, static_cast<int>(mz.new_header), 196) == 196)
        _executable_module_reader = create_lx_executable_module_reader(*self, mz, s, h);
    } else if (s == SIG_NE) {
      TARNHDR16 h;
      if (read(&h, static_cast<int>(mz.new_header), 52) == 52)
        _executable_module_reader = create_lx_executable_module_reader(*self, mz, s, h);
    }
  }
  close();
  return _executable_module_reader;
}

Tarn_Time_Date_Stamp::Tarn_Time_Date_Stamp(long& seconds) : _seconds(seconds), _local(nullptr) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tmp;
  if (localtime_r(&t, &tmp)) _local = new (std::nothrow) std::tm(tmp);
}
Tarn_Time_Date_Stamp::~Tarn_Time_Date_Stamp() { delete _local; }
unsigned Tarn_Time_Date_Stamp::month() const { return _local ? unsigned(_local->tm_mon + 1) : 0; }
unsigned Tarn_Time_Date_Stamp::day() const { return _local ? unsigned(_local->tm_mday) : 0; }
unsigned Tarn_Time_Date_Stamp::year() const { return _local ? unsigned(_local->tm_year + 1900) : 0; }
unsigned Tarn_Time_Date_Stamp::hour() const { return _local ? unsigned(_local->tm_hour) : 0; }
unsigned Tarn_Time_Date_Stamp::minutes() const { return _local ? unsigned(_local->tm_min) : 0; }
unsigned Tarn_Time_Date_Stamp::seconds() const { return _local ? unsigned(_local->tm_sec) : 0; }
unsigned Tarn_Time_Date_Stamp::sub_seconds() const { return 0; }
bool Tarn_Time_Date_Stamp::operator==(const CUL_Time_Date_Stamp& o) const {
  return sub_seconds() == o.sub_seconds() && seconds() == o.seconds() && minutes() == o.minutes() &&
         hour() == o.hour() && day() == o.day() && month() == o.month() && year() == o.year();
}
bool Tarn_Time_Date_Stamp::operator!=(const CUL_Time_Date_Stamp& o) const { return !(*this == o); }
bool Tarn_Time_Date_Stamp::operator<(const CUL_Time_Date_Stamp& o) const {
  const unsigned a[] = {year(), month(), day(), hour(), minutes(), seconds(), sub_seconds()};
  const unsigned b[] = {o.year(), o.month(), o.day(), o.hour(), o.minutes(), o.seconds(), o.sub_seconds()};
  for (int i = 0; i < 7; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}
bool Tarn_Time_Date_Stamp::operator>=(const CUL_Time_Date_Stamp& o) const { return !(*this < o); }
bool Tarn_Time_Date_Stamp::operator<=(const CUL_Time_Date_Stamp& o) const { return *this < o || *this == o; }
bool Tarn_Time_Date_Stamp::operator>(const CUL_Time_Date_Stamp& o) const { return !(*this <= o); }

OMR_Debug_Type::OMR_Debug_Type(unsigned size)
    : _record(static_cast<unsigned char*>(std::calloc(size ? size : 1, 1))) {
  if (!_record) throw std::bad_alloc();
}
OMR_Debug_Type::~OMR_Debug_Type() { std::free(_record); }
const _TYPE_ENTRY* OMR_Debug_Type::type_entry() const { return reinterpret_cast<const _TYPE_ENTRY*>(_record); }

OMR_Symbol::OMR_Symbol(unsigned size, RDR_Object_Module_Reader* reader, unsigned position)
    : _parent(nullptr), _first_child(nullptr), _next_sibling(nullptr), _prev_sibling(nullptr), _reader(reader),
      _position(position), _record(static_cast<unsigned char*>(std::calloc(size ? size : 1, 1))) {
  if (!_record) throw std::bad_alloc();
}
OMR_Symbol::~OMR_Symbol() { std::free(_record); }

const RDR_Symbol* OMR_Symbol::first_child() const {
  if (!_first_child && _reader) {
    auto* self = const_cast<OMR_Symbol*>(this);
    // The reader links the level it builds to this node.
    const RDR_Symbol* c = _reader->first_child(*self, _position);
    if (!_first_child && c) self->add_first_child(*const_cast<OMR_Symbol*>(static_cast<const OMR_Symbol*>(c)));
  }
  return _first_child;
}

const RDR_Symbol* OMR_Symbol::get_next_symbol() const {
  if (const RDR_Symbol* c = first_child()) return c;
  for (const OMR_Symbol* n = this; n; n = n->_parent)
    if (n->_next_sibling) return n->_next_sibling;
  return nullptr;
}
const RDR_Symbol* OMR_Symbol::next_sibling() const { return _next_sibling; }
const RDR_Symbol* OMR_Symbol::parent() const { return _parent; }
const RDR_Symbol* OMR_Symbol::prev_sibling() const { return _prev_sibling; }
const _SYMBOL_ENTRY* OMR_Symbol::symbol_entry() const { return reinterpret_cast<const _SYMBOL_ENTRY*>(_record); }

void OMR_Symbol::add_first_child(OMR_Symbol& child) {
  if (_first_child || child._parent) return;
  _first_child = &child;
  child._parent = this;
}

void OMR_Symbol::add_sibling(OMR_Symbol& s) {
  if (_next_sibling || s._prev_sibling || s._parent) return;
  _next_sibling = &s;
  s._prev_sibling = this;
  s._parent = _parent;
}

// Deletes this level and everything below it, each node after its subtree.
// The walk keeps its own stack, so deeply nested trees cannot exhaust the
// program's stack.
void OMR_Symbol::delete_symbol_level() {
  if (_prev_sibling) return;
  std::vector<OMR_Symbol*> pending{this};
  while (!pending.empty()) {
    OMR_Symbol* n = pending.back();
    if (n->_first_child) {
      pending.push_back(n->_first_child);
      n->_first_child = nullptr;
      continue;
    }
    pending.pop_back();
    OMR_Symbol* next = n->_next_sibling;
    delete n;
    if (next) pending.push_back(next);
  }
}

void OMR_Symbol::delete_tree() {
  if (!_parent && !_prev_sibling) delete_symbol_level();
}

void OMR_Symbol::delete_children() {
  OMR_Symbol* first = _first_child;
  if (!first) return;
  _first_child = nullptr;
  first->delete_symbol_level();
}

OMR_Tovik_Demangler::OMR_Tovik_Demangler() : _result(nullptr), _name(nullptr) {}
OMR_Tovik_Demangler::~OMR_Tovik_Demangler() { delete _result; }

void OMR_Tovik_Demangler::demangle_name(const char* name) {
  delete _result;
  _result = nullptr;
  _name = name;
  if (name) {
    char* rest = nullptr;
    _result = Demangle(name, rest, DemangleAll);
  }
}

const char* OMR_Tovik_Demangler::demangled_name() const { return _result ? _result->text() : _name; }

const char* OMR_Tovik_Demangler::base_name() const {
  if (_result && (_result->kind() == DemangledName::MemberVariable || _result->kind() == DemangledName::Function ||
                  _result->kind() == DemangledName::MemberFunction))
    return _result->unqualified();
  return _name;
}

namespace {
// Whether the name is its own text: no NUL inside it cuts the text short.
bool whole_text(const IString& name) { return std::strlen(name.c_str()) == name.length(); }
}  // namespace

void OMR_Tovik_Demangler::demangle_name(const IString& name, IString& demangled) {
  demangle_name(name.c_str());
  // A name that is not mangled is copied as it is, without a measure of its text.
  if (!_result && whole_text(name)) demangled = name;
  else demangled = demangled_name();
}

void OMR_Tovik_Demangler::demangle_name(const IString& name, IString& demangled, IString& base) {
  demangle_name(name.c_str());
  if (!_result && whole_text(name)) {
    demangled = name;
    base = name;
    return;
  }
  demangled = demangled_name();
  base = base_name();
}
