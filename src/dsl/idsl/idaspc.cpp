#include "idaspc.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "cultypes.hpp"
#include "idmodid.hpp"
#include "idproc.hpp"
#include "rdrexe.hpp"
#include "rdrmod.hpp"

static const char* const SOURCE = "SRC\\DSL\\IDSL\\IDCASPC";

// ---- sections and modules -------------------------------------------------------

Loaded_Section::Loaded_Section(const IString& name, unsigned begin, unsigned size, unsigned kind,
                               Address_Space& space, HSL_Disassembler::Mode mode)
    : _name(name),
      _kind(kind),
      _space(&space),
      _module(nullptr),
      _range(Absolute_Location(space, begin), Unsigned_Bits(size)),
      _mode(mode) {}

Loaded_Section::~Loaded_Section() { _space->reset_last_section(this); }

DSL_Address_Space& Loaded_Section::address_space() const { return *_space; }

DSL_Loaded_Module* Loaded_Section::loaded_module() const { return _module; }

Loaded_Module::Loaded_Module(Loaded_Section* first, Address_Space* space, RDR_Module* module, long id)
    : _space(space), _module(module), _sections(2), _id(id) {
  if (first) _sections.append(first);
}

Loaded_Module::~Loaded_Module() {
  for (int i = _sections.num_items() - 1; i >= 0; --i) delete _sections[i];
}

DSL_Address_Space& Loaded_Module::address_space() const { return *_space; }

IString Loaded_Module::name() const {
  if (!_module) return IString();
  if (!_module->full_name().empty()) return _module->full_name();
  return _module->given_name();
}

std::uint64_t Loaded_Module::file_digest() const {
  std::uint64_t d = _digest.load(std::memory_order_relaxed);
  if (d == 0 && _module) _digest.store(d = Module_Identity::digest_of(*_module), std::memory_order_relaxed);
  return d;
}

namespace {

// Function tables outlive their processes: the next process of a program
// loads the same files at the same places, and a module of the same
// identity has the same functions. The latest few are kept, the newest last.
struct Kept_Functions {
  Module_Identity module;
  std::shared_ptr<const std::vector<Loaded_Module::Function_Code>> table;
};
constexpr size_t kKeptTables = 8;
std::mutex kept_mutex;
std::vector<Kept_Functions> kept_tables;

}  // namespace

namespace {

// The functions in address order. A unit's functions are mostly given in
// address order, and units lie one after another: each unit's run is put in
// order, then the runs as wholes, and the table is sorted whole only when
// runs overlap.
template <typename Before>
std::vector<Loaded_Module::Function_Code> in_order(std::vector<Loaded_Module::Function_Code> table,
                                                   std::vector<size_t> runs, const Before& before) {
  using Code = Loaded_Module::Function_Code;
  runs.push_back(table.size());
  std::vector<std::pair<size_t, size_t>> spans;  // [first, end) of each run that holds any
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const auto first = table.begin() + static_cast<std::ptrdiff_t>(runs[i]);
    const auto end = table.begin() + static_cast<std::ptrdiff_t>(runs[i + 1]);
    if (first == end) continue;
    if (!std::is_sorted(first, end, before)) std::sort(first, end, before);
    spans.push_back({runs[i], runs[i + 1]});
  }
  if (!spans.empty()) {
    std::sort(spans.begin(), spans.end(), [&](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
      return before(table[a.first], table[b.first]);
    });
    std::vector<Code> joined;
    joined.reserve(table.size());
    for (const std::pair<size_t, size_t>& r : spans)
      joined.insert(joined.end(), table.begin() + static_cast<std::ptrdiff_t>(r.first),
                    table.begin() + static_cast<std::ptrdiff_t>(r.second));
    if (std::is_sorted(joined.begin(), joined.end(), before)) return joined;
  }
  std::sort(table.begin(), table.end(), before);
  return table;
}

} // namespace

void Loaded_Module::build_functions() {
  static const auto none = std::make_shared<const std::vector<Function_Code>>();
  _functions = none;
  RDR_Executable_Module_Reader* exe = _module ? _module->executable_module_reader() : nullptr;
  if (!exe) return;
  Module_Identity id = Module_Identity::of(*this);
  {
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (const Kept_Functions& k : kept_tables)
      if (k.module == id) {
        _functions = k.table;
        return;
      }
  }
  std::vector<Function_Code> table;
  std::vector<size_t> runs;  // where each unit's functions start in table
  try {
    // The loaded code section of the readers' section last met: a unit's
    // functions lie in a few sections, met in runs.
    const _RDR_Section* met = nullptr;
    DSL_Loaded_Section* loaded = nullptr;
    unsigned long begin = 0, size = 0;
    for (RDR_Compiled_Unit* unit : exe->compiled_units()) {
      runs.push_back(table.size());
      for (const _RDR_Link_Symbol* s : unit->function_entries()) {
        if (!s || !s->section) continue;
        if (s->section != met) {
          met = s->section;
          loaded = nullptr;
          for (DSL_Loaded_Section* section : _sections)
            if (section->is_code() && section->name() == s->section->name) {
              loaded = section;
              begin = static_cast<unsigned>(section->begin().address());
              size = static_cast<unsigned>(section->size());
              break;
            }
        }
        if (!loaded || s->offset >= size) continue;
        unsigned long start = begin + s->offset;
        table.push_back({start, s->length ? start + s->length : 0});
      }
    }
  } catch (...) {
    // Debug information that cannot be read names no functions; the next
    // load of the module reads it again.
    return;
  }
  const auto before = [](const Function_Code& a, const Function_Code& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  };
  table = in_order(std::move(table), runs, before);
  _functions = std::make_shared<const std::vector<Function_Code>>(std::move(table));
  std::lock_guard<std::mutex> lock(kept_mutex);
  if (kept_tables.size() == kKeptTables) kept_tables.erase(kept_tables.begin());
  kept_tables.push_back({std::move(id), _functions});
}

unsigned long Loaded_Module::function_start(unsigned long address) {
  if (!_functions) build_functions();
  const std::vector<Function_Code>& functions = *_functions;
  auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                [](unsigned long a, const Function_Code& f) { return a < f.start; });
  if (after == functions.begin()) return 0;
  // The nearest start at or below address: a function that ends before
  // address does not hold it; a symbol without a length is taken as holding
  // it.
  auto& f = *(after - 1);
  const Function_Code& first = *std::lower_bound(functions.begin(), after, f.start,
                                                 [](const Function_Code& c, unsigned long s) { return c.start < s; });
  return first.end == 0 || address < first.end ? first.start : 0;
}

// ---- address space -----------------------------------------------------------------

Address_Space::Address_Space(Process& process, int id, const Byte_String& trap_instruction)
    : _last_section(nullptr),
      _modules(2),
      _sections(2),
      _monitor_manager(*this, id),
      _id(id),
      _process(process),
      _trap_manager(*this, trap_instruction),
      _valid_types(0) {}

Address_Space::~Address_Space() {
  while (_modules.num_items() > 0) remove_loaded_module(*_modules[_modules.num_items() - 1]);
}

DSL_Monitor* Address_Space::add_monitor(const DSL_Absolute_Location& location, unsigned size) {
  Absolute_Location at(*this, static_cast<unsigned>(location.address()));
  return _monitor_manager.add_monitor(at, Unsigned_Bits(size));
}

DSL_Trap* Address_Space::add_trap(const DSL_Absolute_Location& location, unsigned max_triggers,
                                  unsigned from, unsigned max, unsigned every, CUL_Condition* condition,
                                  DSL_Thread* thread) {
  return _trap_manager.add_trap(location, max_triggers, from, max, every, condition, thread);
}

DSL_Watchpoint* Address_Space::add_watchpoint(CUL_Status::Code& status, const DSL_Absolute_Location& location,
                                              unsigned size, DSL_Watchpoint::Access_Type type,
                                              unsigned max_triggers, unsigned from, unsigned max,
                                              unsigned every, DSL_Thread* thread) {
  return watchpoint_manager().add_watchpoint(status, location, size, type, max_triggers, from, max, every,
                                             thread);
}

// The value of digits in radix; false when a character is not a digit of it.
static bool convert_digits(const IString& digits, unsigned radix, unsigned& value) {
  value = 0;
  for (unsigned i = 0; i < digits.length(); ++i) {
    int c = std::tolower(static_cast<unsigned char>(digits[i]));
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else
      return false;
    if (d >= radix) return false;
    value = value * radix + d;  // wraps modulo 2^32 for values that do not fit
  }
  return true;
}

DSL_Absolute_Location* Address_Space::make_location(const IString& text, unsigned radix) {
  unsigned colon = text.indexOf(':');
  if (colon != 0) {
    IString selector = IString::stripBlanks(text.subString(1, colon - 1));
    IString offset = IString::stripBlanks(text.subString(colon + 1));
    unsigned s, o;
    if (!convert_digits(selector, 16, s) || !convert_digits(offset, 16, o)) return nullptr;
    CUL_Segmented_Location segmented(Unsigned_Bits(s & 0xFFFFu), Unsigned_Bits(o & 0xFFFFu));
    return segmented_to_absolute(segmented);
  }
  IString flat = IString::stripBlanks(text);
  if (flat.length() >= 2 && flat[0] == '0' && (flat[1] == 'x' || flat[1] == 'X')) {
    if (radix != 16) return nullptr;
    flat = flat.subString(3);
  }
  if (radix != 2 && radix != 10 && radix != 16) return nullptr;
  unsigned value;
  if (!convert_digits(flat, radix, value)) return nullptr;
  return new Absolute_Location(*this, value);
}

DSL_Absolute_Location* Address_Space::make_location(const Unsigned_Bits& address) {
  return new Absolute_Location(*this, static_cast<unsigned>(address));
}

DSL_Absolute_Range* Address_Space::make_range(const DSL_Absolute_Location& begin, unsigned size) {
  return new Absolute_Range(begin, Unsigned_Bits(size));
}

bool Address_Space::operator==(const DSL_Address_Space& other) const {
  if (&other == this) return true;  // the common case, without the type check
  const Address_Space* o = dynamic_cast<const Address_Space*>(&other);
  return o && o->_id == _id;
}

DSL_Process& Address_Space::process() const { return _process; }

unsigned Address_Space::read(Byte_String& out, const DSL_Absolute_Location& location, unsigned size) {
  DSL_Address_Space& space = location.address_space();
  if (&space != this && space != *this) DSL_THROW(SOURCE, CUL_Status::Other_Address_Space);
  // A location of this address space, as the services' own are, goes as it
  // is; any other as a copy bound to it.
  if (&space == this && typeid(location) == typeid(Absolute_Location))
    return system_read(out, static_cast<const Absolute_Location&>(location), size);
  Absolute_Location at(*this, static_cast<unsigned>(location.address()));
  return system_read(out, at, size);
}

void Address_Space::remove_watchpoint(DSL_Watchpoint& watchpoint) {
  watchpoint_manager().remove_watchpoint(watchpoint);
}

DSL_Loaded_Section* Address_Space::section_containing(const DSL_Absolute_Location& location) {
  const Unsigned_Bits& address = location.address();
  if (_last_section && static_cast<Loaded_Section*>(_last_section)->contains(address)) return _last_section;
  for (DSL_Loaded_Section* s : _sections)
    if (static_cast<Loaded_Section*>(s)->contains(address)) {
      _last_section = s;
      return s;
    }
  return nullptr;
}

const List<DSL_Watchpoint*>& Address_Space::watchpoints() const {
  // Slot 26 is the only accessor of the manager; reading through it changes nothing.
  return const_cast<Address_Space*>(this)->watchpoint_manager().watchpoints();
}

unsigned Address_Space::write(const Byte_String& data, const DSL_Absolute_Location& location, unsigned size,
                              unsigned char fill) {
  if (location.address_space() != *this) DSL_THROW(SOURCE, CUL_Status::Other_Address_Space);
  Absolute_Location at(*this, static_cast<unsigned>(location.address()));
  unsigned written = system_write(data, at, size, fill);
  if (written) _monitor_manager.mem_written_to(at, Unsigned_Bits(size));
  return written;
}

void Address_Space::add_loaded_module(DSL_Loaded_Module& module) {
  _modules.append(&module);
  for (DSL_Loaded_Section* s : module.loaded_sections()) _sections.append(s);
}

void Address_Space::remove_loaded_module(DSL_Loaded_Module& module) {
  int index = -1;
  for (int i = _modules.num_items() - 1; i >= 0 && index < 0; --i)
    if (_modules[i] == &module) index = i;
  if (index < 0) DSL_THROW(SOURCE, CUL_Status::Module_Not_In_Address_Space);
  // The module's memory is gone: no trap stays planted there.
  for (DSL_Loaded_Section* s : module.loaded_sections())
    _trap_manager.range_freed(static_cast<unsigned>(s->begin().address()), static_cast<unsigned>(s->size()));
  _process.notify_module_removed(module);
  for (DSL_Loaded_Section* s : module.loaded_sections()) list_remove_value(_sections, s);
  delete &module;
  list_remove_value(_modules, static_cast<DSL_Loaded_Module*>(&module));
}

void Address_Space::reset_last_section(const DSL_Loaded_Section* section) {
  if (_last_section == section) _last_section = nullptr;
}
