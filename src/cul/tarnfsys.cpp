// Tarn_File_System: paths, file search, module loading, numbered messages,
// help files and the DBCS lead-byte table over the Tarn kernel.
#include <tarnfsys.hpp>

#include <cstdio>
#include <cstring>
#include <rt/runtime.hpp>

namespace {

const unsigned kFindBuffer = 300;
const unsigned kHelpBuffer = 260;
const unsigned kConfigBuffer = 128;
const unsigned kFailNameBuffer = 100;
// fetch_message passes this to DosGetMessage as the size of the buffer it was handed, so both
// get_message overloads must supply at least this many bytes.
const unsigned kMessageBuffer = 1024;
// get_vond_module sets these bits for the length of a load and afterwards puts back the caller's
// own setting of them.
const unsigned short kFpExceptionMasks = 0x3F;

const char kDefaultHelp[] = "HQV4HELP.HLP";
const char kDefaultTutorial[] = "HQV4tutorial.HLP";
const char kJapaneseHelp[] = "HQV4HELJ.HLP";

}  // namespace

// Leaves the message file empty, the DBCS table absent and the country 0, so both get_message
// overloads give empty text and read_DBCS_table answers 0.
Tarn_File_System::Tarn_File_System()
    : CUL_File_System(nullptr),
      _module_handles(10),
      _module_names(10),
      _dbcs_active(0),
      _dbcs_table(nullptr) {
  std::memset(&_country, 0, sizeof _country);
}

Tarn_File_System::Tarn_File_System(CUL_Product* product, const IString& message_file,
                                   const IString& executable_path)
    : CUL_File_System(product),
      _executable_path(executable_path),
      _module_handles(10),
      _module_names(10),
      _dbcs_active(0),
      _dbcs_table(nullptr) {
  // Without a search path the message file name is kept as given. With one it becomes the full
  // name found, or empty when the search fails, and then get_message yields empty text.
  if (executable_path.empty())
    _message_file = message_file;
  else
    find_file(_message_file, message_file, executable_path);

  TCOUNTRYCODE current = {0, 0};
  unsigned char ranges[128] = {};
  // A list that starts with the pair 0,0 has no lead bytes; the table is then not allocated and
  // _dbcs_active stays 0.
  if (DosQueryDBCSEnv(sizeof ranges, &current, reinterpret_cast<char*>(ranges)) == TRC_OK &&
      (ranges[0] || ranges[1])) {
    _dbcs_active = 1;
    _dbcs_table = new unsigned char[256]();
    // The list is made of inclusive first,last pairs ended by 0,0. A pair 0x81,0x9F, for instance,
    // sets 31 table entries to 1.
    for (unsigned i = 0; i + 1 < sizeof ranges; i += 2) {
      unsigned first = ranges[i], last = ranges[i + 1];
      if (first == 0 && last == 0) break;
      // The counter is wider than a byte, so a range ending at 255 still ends the loop instead of
      // wrapping to 0.
      for (unsigned b = first; b <= last; ++b) _dbcs_table[b] = 1;
    }
  }

  // Cleared first so that a failed query leaves country 0, which country_file can still turn into
  // a name.
  std::memset(&_country, 0, sizeof _country);
  TULONG actual = 0;
  DosQueryCtryInfo(sizeof _country, &current, &_country, &actual);
}

Tarn_File_System::~Tarn_File_System() {
  delete[] _dbcs_table;
  // The names are the array copies made by get_vond_module, hence delete[].
  for (char* name : _module_names) delete[] name;
}

unsigned Tarn_File_System::extension_index(const IString& name) const {
  return name.lastIndexOf('.');
}

// Gives the 1-based position of the last slash of either kind, or of the last colon if there is no
// slash; 0 means no directory part. For "C:\a\b.c" it is 5, for "C:b.c" it is 2.
unsigned Tarn_File_System::directory_path_index(const IString& name) const {
  unsigned back = name.lastIndexOf('\\'), forward = name.lastIndexOf('/');
  unsigned separator = back > forward ? back : forward;
  return separator ? separator : name.lastIndexOf(':');
}

// With no directory part the index is 0, so the substring starts at 1 and the whole name is taken.
IString& Tarn_File_System::base_name(IString& out, const IString& name) const {
  out = name.subString(directory_path_index(name) + 1);
  return out;
}

// Changes the caller's string itself; make_name_load_module therefore works on a copy.
IString& Tarn_File_System::convert_file_name(IString& name) const {
  IString converted;
  const char* s = name.c_str();
  for (unsigned i = 0, n = name.length(); i < n; ++i) converted += s[i] == '/' ? '\\' : s[i];
  name = converted;
  return name;
}

// The closing separator is kept: "C:\a\b.c" gives "C:\a\", and "C:b.c" gives "C:".
IString& Tarn_File_System::directory_path(IString& out, const IString& name) const {
  unsigned index = directory_path_index(name);
  out = index ? name.subString(1, index) : IString();
  return out;
}

// Looks in the base name only, so a dot in a directory is not taken for an extension. The dot is
// part of the result: "foo.cpp" gives ".cpp".
IString& Tarn_File_System::file_extension(IString& out, const IString& name) const {
  IString base;
  base_name(base, name);
  unsigned index = extension_index(base);
  out = index ? base.subString(index) : IString();
  return out;
}

IString& Tarn_File_System::root_name(IString& out, const IString& name) const {
  IString base;
  base_name(base, name);
  unsigned index = extension_index(base);
  if (index == 0)
    out = base;
  else
    out = base.subString(1, index - 1);
  return out;
}

// Gives the full name of a file that exists and can be opened for reading, or an empty string. A
// directory in name replaces search_path altogether; the path is used only for bare names.
IString& Tarn_File_System::find_file(IString& out, const IString& name,
                                     const IString& search_path) const {
  IString base, directory;
  base_name(base, name);
  directory_path(directory, name);
  const IString& list = directory.empty() ? search_path : directory;

  char found[kFindBuffer];
  THANDLE handle = 0;
  TULONG action = 0;
  char full[kFindBuffer];
  // The open is just a test of access: it never creates a file, and the handle is closed at once.
  if (DosSearchPath(0, list.c_str(), base.c_str(), found, sizeof found) != TRC_OK ||
      DosOpen(found, &handle, &action, 0, TFILE_NORMAL,
              TOPEN_OPEN_IF_EXISTS | TOPEN_FAIL_IF_NEW,
              TOPEN_ACCESS_READONLY | TOPEN_SHARE_DENYNONE | TOPEN_FLAGS_FAIL_ON_ERROR,
              nullptr) != TRC_OK) {
    out = IString();
    return out;
  }
  DosClose(handle);
  // A file whose full name cannot be had is not found either.
  if (DosQueryPathInfo(found, TFIL_QUERYFULLNAME, full, sizeof full) != TRC_OK) {
    out = IString();
    return out;
  }
  out = full;
  return out;
}

IString& Tarn_File_System::find_breakpoint_module(IString& out, const IString&) const {
  return out;
}

IString& Tarn_File_System::find_executable(IString& out, const IString&) const { return out; }

IString& Tarn_File_System::find_load_module(IString& out, const IString&) const { return out; }

IString& Tarn_File_System::product_find_file(IString& out, const IString& name,
                                             const IString& search_path) const {
  return find_file(out, name, search_path);
}

// Builds an upper-case module name without directory: "src/abc" gives "ABC.DLL", while "my.mod"
// keeps its extension and gives "MY.MOD".
IString& Tarn_File_System::make_name_load_module(IString& out, const IString& name) const {
  if (name.empty()) {
    out = IString();
    return out;
  }
  IString result(name);
  convert_file_name(result);
  // The directory goes before the dot test below, or a dot in a directory name would keep ".dll"
  // from being added.
  result = result.subString(result.lastIndexOf('\\') + 1);
  if (result.indexOf('.') == 0) result += ".dll";
  out = result.upperCase();
  return out;
}

// Returns the handle of a loaded module, or 0 on failure. Successful loads are remembered by base
// name, so a later request with the same base name gets the first handle, whatever its directory
// or search path. Failures are not remembered and are tried again.
unsigned long Tarn_File_System::get_vond_module(const IString& name,
                                                const IString& search_path) const {
  IString base;
  base_name(base, name);
  for (int i = 0; i < _module_names.num_items(); ++i)
    if (base == _module_names[i]) return _module_handles[i];

  IString module;
  // With no search path any directory in name is dropped and the bare base name goes to
  // DosLoadModule.
  if (search_path.empty())
    module = base;
  else
    find_file(module, name, search_path);
  if (module.empty()) return 0;

  // No floating-point exception may fire while the library initialises.
  unsigned short saved = rt_fp_control_word();
  rt_set_fp_control_word(static_cast<unsigned short>(saved | kFpExceptionMasks));
  char fail_name[kFailNameBuffer] = {};
  THANDLE handle = 0;
  TRC rc = DosLoadModule(fail_name, sizeof fail_name, module.c_str(), &handle);
  // The reset puts the floating-point unit in its default state, whatever the library's start-up
  // left behind. Only the mask bits are then taken from the saved word: a reset word of 0x037F and
  // saved mask bits of 0x32 give 0x0372.
  _fpreset();
  unsigned short reset = rt_fp_control_word();
  rt_set_fp_control_word(static_cast<unsigned short>((reset & ~kFpExceptionMasks) |
                                                     (saved & kFpExceptionMasks)));
  if (rc != TRC_OK || handle == 0) return 0;

  char* copy = new char[base.length() + 1];
  std::memcpy(copy, base.c_str(), base.length() + 1);
  // Handles and names are parallel lists matched by index, so both must be appended to together.
  _module_handles.append(handle);
  _module_names.append(copy);
  return handle;
}

void* Tarn_File_System::get_procedure_entry(unsigned long module, const IString& name) const {
  void* address = nullptr;
  if (DosQueryProcAddr(static_cast<THANDLE>(module), 0, name.c_str(), &address) != TRC_OK)
    return nullptr;
  return address;
}

int Tarn_File_System::is_case_sensitive() const { return 0; }

// Returns 0 on success and 1 if the file cannot be opened, in which case the output arguments are
// untouched. On success the caller receives a new[] buffer ended by a null byte.
int Tarn_File_System::read_source_file(const IString& path, char*& buffer, int& length,
                                       int& line_count) const {
  RT_FILE* file = rt_fopen(path.c_str(), "r");
  if (!file) return 1;
  line_count = 0;
  long size = 0;
  if (rt_fseek(file, 0, SEEK_END) == 0) size = rt_ftell(file);
  if (size < 0) size = 0;
  rt_fseek(file, 0, SEEK_SET);
  buffer = new char[static_cast<unsigned long>(size) + 1];
  // The count read, not the file size, sets the length, since a text-mode read may deliver fewer
  // characters than the file has bytes.
  std::size_t read = rt_fread(buffer, 1, static_cast<std::size_t>(size), file);
  buffer[read] = '\0';
  length = static_cast<int>(read);
  rt_fclose(file);
  for (int i = 0; i < length; ++i) {
    // A lead byte takes its trail byte with it, so a trail byte is never tested as a newline.
    // Newlines are counted, so a last line without one adds nothing. The cast keeps bytes above
    // 127 from turning negative.
    if (read_DBCS_table(static_cast<unsigned char>(buffer[i])))
      ++i;
    else if (buffer[i] == '\n')
      ++line_count;
  }
  return 0;
}

// Ignores the new path; the one given to the constructor stays in force.
void Tarn_File_System::set_executable_path(const IString&) {}

IString& Tarn_File_System::fetch_message(IString& out, unsigned number,
                                         const char* const* table, unsigned count,
                                         char* buffer) const {
  TULONG length = 0;
  // The result code is not examined: on failure the service writes a text
  // saying what failed, and that text is the answer.
  DosGetMessage(table, count, buffer, kMessageBuffer, number, _message_file.c_str(), &length);
  // Leaves room for the terminator: a length of 1024 becomes 1023, the last valid index.
  if (length > kMessageBuffer - 1) length = kMessageBuffer - 1;
  buffer[length] = '\0';
  unsigned begin = 0, end = length;
  while (begin < end && (buffer[begin] == '\r' || buffer[begin] == '\n')) ++begin;
  while (end > begin && (buffer[end - 1] == '\r' || buffer[end - 1] == '\n')) --end;
  out = IString(buffer + begin, end - begin);
  return out;
}

IString& Tarn_File_System::get_message(IString& out, unsigned number) const {
  out = IString();
  if (_message_file.empty()) return out;
  char buffer[kMessageBuffer];
  return fetch_message(out, number, nullptr, 0, buffer);
}

// The inserts are read after out has been cleared, so out must not be one of them. The table only
// borrows their characters for the length of the call.
IString& Tarn_File_System::get_message(IString& out, unsigned number,
                                       const List<IString*>& inserts) const {
  // One buffer for all calls of a thread.
  static thread_local char buffer[kMessageBuffer];
  out = IString();
  if (_message_file.empty()) return out;
  unsigned count = static_cast<unsigned>(inserts.num_items());
  const char** table = count ? new const char*[count] : nullptr;
  // A null element gives the empty insert.
  for (unsigned i = 0; i < count; ++i) table[i] = inserts[i] ? inserts[i]->c_str() : "";
  fetch_message(out, number, table, count, buffer);
  delete[] table;
  return out;
}

// Picks a name by country code: 49, for example, gives "HQV4H049.HLP". Codes 1 and 81 have fixed
// names, and 81 uses the same file for help and tutorial.
IString& Tarn_File_System::country_file(IString& out, const char* default_name,
                                        bool tutorial) const {
  unsigned country = _country.country;
  char name[32];
  if (country == 1)
    std::snprintf(name, sizeof name, "%s", tutorial ? kDefaultTutorial : kDefaultHelp);
  else if (country == 81)
    std::snprintf(name, sizeof name, "%s", kJapaneseHelp);
  else
    std::snprintf(name, sizeof name, "HQV4H%03u.HLP", country);
  out = name;
  // The default is also the fallback, so there is no point in searching for it.
  if (out == default_name) return out;
  char found[kHelpBuffer];
  // The search only decides whether the file exists; the result is the bare name, not the path
  // found.
  if (DosSearchPath(TSEARCH_CUR_DIRECTORY | TSEARCH_ENVIRONMENT | TSEARCH_IGNORENETERRS, "HELP",
                    name, found, sizeof found) != TRC_OK)
    out = default_name;
  return out;
}

IString& Tarn_File_System::get_help_file(IString& out) const {
  return country_file(out, kDefaultHelp, false);
}

IString& Tarn_File_System::get_tutorial_file(IString& out) const {
  return country_file(out, kDefaultTutorial, true);
}

// Returns 1 for a lead byte and 0 otherwise. The active flag is tested first because the table is
// null without it.
int Tarn_File_System::read_DBCS_table(int byte) const {
  if (!_dbcs_active || byte < 0 || byte > 255) return 0;
  return _dbcs_table[byte];
}

// Leaves out unchanged if the drive, the file or the LIBPATH line cannot be had, so callers should
// set it beforehand.
IString& Tarn_File_System::get_lib_path(IString& out) const {
  TULONG drive = 0;
  if (DosQuerySysInfo(TQSV_BOOT_DRIVE, TQSV_BOOT_DRIVE, &drive, sizeof drive) != TRC_OK)
    return out;
  // The drive number counts from 1 for A, so 3 gives 67, the letter C.
  char root[4] = {static_cast<char>(64 + drive), ':', '\\', '\0'};
  // Only the boot drive's root is searched: a config.sys elsewhere (the
  // current directory) must not decide the system's library path.
  char found[kConfigBuffer];
  if (DosSearchPath(0, root, "config.sys", found, sizeof found) != TRC_OK) return out;
  RT_FILE* file = rt_fopen(found, "r");
  if (!file) return out;
  long size = 0;
  if (rt_fseek(file, 0, SEEK_END) == 0) size = rt_ftell(file);
  if (size < 0) size = 0;
  rt_fseek(file, 0, SEEK_SET);
  // One byte more than the file, so that even a file consisting of a single line is read whole and
  // not split by rt_fgets.
  int line_size = static_cast<int>(size) + 1;
  char* line = new char[line_size];
  while (rt_fgets(line, line_size, file)) {
    IString text(line);
    // Upper case makes the keyword match in any spelling, and the path returned is upper case as
    // well.
    text.strip().upperCase();
    if (text.startsWith("LIBPATH=")) {
      // "LIBPATH=" has eight characters and positions start at 1, so the value begins at 9. The
      // first such line wins.
      out = text.subString(9);
      break;
    }
  }
  rt_fclose(file);
  delete[] line;
  return out;
}
