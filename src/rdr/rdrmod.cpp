// Module reader, module file with its open-file policy, debug sections, the
// debug type table over an object module reader and the base demangler.
#include "rdrmod.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "culfsys.hpp"
#include "rdrexe.hpp"
#include "rdromr.hpp"
#include "rt/runtime.hpp"

namespace {
const CUL_File_System& fs_of(const CUL_File_System* fs) { return *fs; }
} // namespace

RDR_Demangler::~RDR_Demangler() = default;
void RDR_Demangler::demangle_name(const IString& name, IString& out) { out = name; }
void RDR_Demangler::demangle_name(const IString& name, IString& first, IString& second) {
  first = name;
  second = name;
}

RDR_Module_Reader::RDR_Module_Reader(const IString& search_path, const CUL_File_System& fs)
    : _search_path(search_path), _file_system(&fs) {}
RDR_Module_Reader::~RDR_Module_Reader() = default;

int RDR_Module::_total_open_files = 0;
const RDR_Module* RDR_Module::_last_open_module = nullptr;

RDR_Module::RDR_Module(const IString& name, const IString& search_path, const CUL_File_System& fs)
    : _given_name(name), _buffers(1), _executable_module_reader(nullptr), _file(nullptr),
      _search_path(search_path), _file_system(&fs), _reference_count(0) {
  fs_of(_file_system).find_file(_full_name, name, search_path);
}

RDR_Module::~RDR_Module() {
  close_file();
  for (char* b : _buffers) std::free(b);
}

const IString& RDR_Module::base_name() const {
  if (_base_name.empty()) fs_of(_file_system).base_name(_base_name, _full_name);
  return _base_name;
}
IString& RDR_Module::base_name(IString& out) const { return out = base_name(); }
const IString& RDR_Module::full_name() const { return _full_name; }
IString& RDR_Module::name(IString& out) const { return out = _full_name; }
const IString& RDR_Module::root_name() const {
  if (_root_name.empty()) fs_of(_file_system).root_name(_root_name, _full_name);
  return _root_name;
}
IString& RDR_Module::root_name(IString& out) const { return out = root_name(); }
const CUL_File_System& RDR_Module::file_system() const { return *_file_system; }
const IString& RDR_Module::search_path() const { return _search_path; }
const IString& RDR_Module::given_name() const { return _given_name; }

void* RDR_Module::load(const IString& library, const IString& procedure) const {
  unsigned long handle = _file_system->get_vond_module(library, _search_path);
  return handle ? _file_system->get_procedure_entry(handle, procedure) : nullptr;
}

int RDR_Module::open() const {
  if (_total_open_files != 0 && _last_open_module && _last_open_module != this &&
      _last_open_module->_reference_count == 0)
    _last_open_module->close_file();
  if (!_file && !open_file()) return 0;
  ++_reference_count;
  return 1;
}

// Opens the file found along the search path; the given name only when none
// was found, so that a same-named file elsewhere is never read instead.
int RDR_Module::open_file() const {
  if (_file) return 1;
  const IString& path = _full_name.empty() ? _given_name : _full_name;
  if (path.empty()) return 0;
  _file = rt_fopen(path.c_str(), "rb");
  if (!_file) return 0;
  ++_total_open_files;
  _last_open_module = this;
  return 1;
}

// A close without a matching open leaves the count at 0.
void RDR_Module::close() const {
  if (!_file || _reference_count == 0) return;
  if (--_reference_count == 0 && _total_open_files > 1) close_file();
}

void RDR_Module::close_file() const {
  if (!_file) return;
  rt_fclose(_file);
  _file = nullptr;
  --_total_open_files;
  if (_last_open_module == this) _last_open_module = nullptr;
}

unsigned long RDR_Module::size() const {
  if (!open()) return 0;
  unsigned long result = 0;
  if (rt_fseek(_file, 0, SEEK_END) == 0) {
    long pos = rt_ftell(_file);
    if (pos > 0) result = static_cast<unsigned long>(pos);
  }
  close();
  return result;
}

int RDR_Module::read(void* buffer, int offset, int length) const {
  if (length <= 0 || offset < 0 || !buffer) return 0;
  if (!open()) return 0;
  int result = 0;
  if (rt_fseek(_file, offset, SEEK_SET) == 0)
    result = static_cast<int>(rt_fread(buffer, 1, static_cast<size_t>(length), _file));
  close();
  return result;
}

char* RDR_Module::create_buffer(int offset, int size, int& count) const {
  count = 0;
  if (size <= 0) return nullptr;
  // No more is taken than the file can fill: a length past the end of the
  // file must not make a huge allocation (the count is the same either way).
  const unsigned long file_size = this->size();
  const unsigned long fill = offset >= 0 && static_cast<unsigned long>(offset) < file_size
                                 ? file_size - static_cast<unsigned long>(offset) : 0;
  const size_t take = static_cast<unsigned long>(size) < fill ? static_cast<size_t>(size) : fill > 0 ? fill : 1;
  char* buffer = static_cast<char*>(std::malloc(take));
  if (!buffer) return nullptr;
  try {
    _buffers.append(buffer);
  } catch (...) {
    std::free(buffer);
    throw;
  }
  count = read(buffer, offset, static_cast<int>(take));
  return buffer;
}

int RDR_Module::delete_buffer(const char* buffer) const {
  for (int i = 0; i < _buffers.num_items(); ++i) {
    if (_buffers[i] == buffer) {
      std::free(_buffers[i]);
      _buffers.remove(i);
      return 1;
    }
  }
  return 0;
}

File_Debug_Section::File_Debug_Section(const RDR_Module& module, unsigned long offset, unsigned long size)
    : _module(&module), _offset(offset), _size(size), _buffer(nullptr), _buffer_length(0) {}

File_Debug_Section::~File_Debug_Section() { free_section_buffer(); }

const unsigned char* File_Debug_Section::get_section_buffer(unsigned long& length) {
  if (!_buffer) {
    int count = 0;
    // Offsets and sizes beyond what a file can hold give no buffer.
    if (_offset <= 0x7FFFFFFFul && _size <= 0x7FFFFFFFul)
      _buffer = _module->create_buffer(static_cast<int>(_offset), static_cast<int>(_size), count);
    _buffer_length = _buffer ? static_cast<unsigned long>(count) : 0;
  }
  length = _buffer_length;
  return reinterpret_cast<const unsigned char*>(_buffer);
}

void File_Debug_Section::free_section_buffer() {
  if (!_buffer) return;
  _module->delete_buffer(_buffer);
  _buffer = nullptr;
  _buffer_length = 0;
}

unsigned long File_Debug_Section::read(unsigned position, unsigned long length, void* destination) {
  if (!destination || position > _size) return 0;
  unsigned long n = length < _size - position ? length : _size - position;
  if (n == 0 || _offset + position > 0x7FFFFFFFul || n > 0x7FFFFFFFul) return 0;
  int r = _module->read(destination, static_cast<int>(_offset + position), static_cast<int>(n));
  return r < 0 ? 0 : static_cast<unsigned long>(r);
}

Debug_Type_Table::Debug_Type_Table(RDR_Object_Module_Reader& reader) : _reader(reader) {}

int Debug_Type_Table::build_type(unsigned long index) { return _reader.type_entry(index) ? 1 : 0; }
