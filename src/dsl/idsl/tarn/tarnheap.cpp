// Heap checks injected into the debuggee, and the heap reports its runtime
// raises by itself.
#include <cstring>

#include "culexcp.hpp"
#include "tarndsl.hpp"

namespace {

// Runs a heap checker inside the stopped program, and picks up the heap reports that the program
// raises through breakpoint bytes of its own. For a requested check the thread's registers are
// saved, a call to the checker is built, and the result is read from the area whose address comes
// back in eax; destroying the check info puts the registers back. A raised report is recognised
// from the code bytes, three equal registers and the area's magic number. Both ways share one area
// layout and Tarn_Thread::generate_message, which turns its entries into text.
const unsigned area_size = 2236;
const unsigned area_magic = 0x12344321u;
const unsigned entry_size = 364;
// Six entries after the 52-byte head fill the area exactly: 52 + 6 * 364 = 2236. Change these
// sizes only together with the offsets in generate_message.
const unsigned max_entries = 6;

unsigned word_at(const unsigned char* p) {
  unsigned v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// ---- injected heap checks ------------------------------------------------------------

Tarn_Heap_Check_Info::Tarn_Heap_Check_Info(Process& process, Thread& thread,
                                           const List<DSL_Absolute_Location*>& functions, Command_Setter setter)
    : Heap_Check_Info(process, thread, functions, setter), _image{}, _saved(0) {
  Tarn_Thread& t = static_cast<Tarn_Thread&>(thread);
  tarn_request(_image, t.tarn_process().pid(), t.tid(), TDBG_C_READ_REGS);
  // Only a successful read marks the image as usable; otherwise the destructor would write back
  // registers that were never read.
  _saved = tarn_debug(_image) == TRC_OK && _image.Cmd == TDBG_N_SUCCESS;
}

Tarn_Heap_Check_Info::~Tarn_Heap_Check_Info() {
  if (_saved) {
    Tarn_Thread& t = static_cast<Tarn_Thread&>(thread());
    _image.Pid = t.tarn_process().pid();
    _image.Tid = t.tid();
    // Cmd holds the answer to the last request, so it must be set again before the image is sent.
    _image.Cmd = TDBG_C_WRITE_REGS;
    tarn_debug(_image);
  }
}

Byte_String* Tarn_Heap_Check_Info::code(DSL_Absolute_Location& at, int index) const {
  unsigned checker = static_cast<unsigned>(function(index).address());
  unsigned from = static_cast<unsigned>(at.address());
  // The displacement counts from the end of the 5-byte call. With the call at 0x1000 and the
  // checker at 0x2000 it is 0xFFB; a checker lower in memory gives a wrapped 32-bit value, which
  // the processor adds correctly. The 0xCC behind the call stops the thread once the checker
  // returns.
  unsigned displacement = checker - (from + 5);
  unsigned char bytes[6] = {0xE8, 0, 0, 0, 0, 0xCC};
  std::memcpy(bytes + 1, &displacement, 4);
  return keep_code(Byte_String(reinterpret_cast<const char*>(bytes), 6));
}

int Tarn_Heap_Check_Info::read_ret_value(Byte_String& result) const {
  Thread& t = thread();
  HSL_Register* eax = t.processor().find_register(0);
  Bit_Pattern value;
  HSL_Register::Value_Attribute attribute;
  if (!eax || t.read(value, *eax, attribute) != 0) return 0;
  Absolute_Location at(t.space(), static_cast<unsigned>(value));
  return t.space().read(result, at, area_size) == area_size && result.length() == area_size;
}

int Tarn_Heap_Check_Info::status(const Byte_String& result) const {
  if (result.length() < 48) return 1;
  // The word at 40 outranks the one at 44: only when both are zero is the answer 2, the one status
  // for which a message is generated.
  if (word_at(result.bytes() + 40)) return 0;
  return word_at(result.bytes() + 44) ? 1 : 2;
}

void Tarn_Heap_Check_Info::generate_message(const Byte_String& result, IString& text) const {
  if (status(result) != 2 || result.length() < area_size) return;
  static_cast<Tarn_Thread&>(thread()).generate_message(result.bytes(), text);
}

void Tarn_Process::heap_check() {
  if (!_executing) DSL_THROW("TARNHEAP", CUL_Status::Invalid_Request);
  heap_check_internal(*_executing, IString("_zelk_heap_check"), &Process::set_cmd_heap_check);
}

void Tarn_Process::heap_check_internal(Thread& thread, const IString& name, void (Process::*setter)()) {
  List<DSL_Absolute_Location*> found(2);
  find_function_addresses(name, found);
  if (found.num_items() == 0) {
    notify_heap_check_not_run(_tos.message(DM_NoHeapChecker));
    return;
  }
  // The check info must be in place before heap_check starts, and its constructor saves the
  // registers while they are still untouched.
  set_heap_check_info(std::make_unique<Tarn_Heap_Check_Info>(*this, thread, found, setter));
  static_cast<Thread&>(thread).heap_check();
}

// ---- heap reports ---------------------------------------------------------------------

void Tarn_Thread::generate_message(const unsigned char* area, IString& text) const {
  if (!area) return;
  text = IString();
  unsigned count = word_at(area + 48);
  // The count comes from the debuggee's memory, so it is held to the entries the area has room
  // for.
  if (count > max_entries) count = max_entries;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* e = area + 52 + entry_size * i;
    // The inserts come from the debuggee: each is cut at its field's end and
    // no more than the four fields are passed.
    static const unsigned offsets[4] = {8, 72, 332, 348};
    static const unsigned sizes[4] = {64, 260, 16, 16};
    char inserts[4][261];
    const char* table[4];
    for (int k = 0; k < 4; ++k) {
      std::memcpy(inserts[k], e + offsets[k], sizes[k]);
      inserts[k][sizes[k]] = 0;
      table[k] = inserts[k];
    }
    unsigned n = word_at(e + 4);
    // DosGetMessage takes n pointers from table, which has just four.
    if (n > 4) n = 4;
    char buffer[1024];
    TULONG length = 0;
    if (DosGetMessage(table, n, buffer, sizeof buffer, word_at(e) + HEAP_REPORT_MESSAGE_BASE, _message_file.c_str(), &length) != TRC_OK)
      continue;
    if (length > sizeof buffer) length = sizeof buffer;
    unsigned begin = 0, end = length;
    while (begin < end && (buffer[begin] == '\r' || buffer[begin] == '\n')) ++begin;
    while (end > begin && (buffer[end - 1] == '\r' || buffer[end - 1] == '\n')) --end;
    text += IString(buffer + begin, end - begin);
    text += " ";
  }
}

int Tarn_Thread::try_handle_zelk_area_loaded() {
  Bit_Pattern value;
  HSL_Register::Value_Attribute attribute;
  if (!_eip_reg || _registers.read(*_eip_reg, value, attribute) != 0) return 0;
  unsigned eip = static_cast<unsigned>(value);
  Byte_String bytes;
  if (space().read(bytes, Absolute_Location(space(), eip), 3) != 3 || bytes.length() != 3) return 0;
  if (bytes.bytes()[0] != 0xCC || bytes.bytes()[1] != 0xCC || bytes.bytes()[2] != 0xCC) return 0;
  unsigned regs[3];
  const int ids[3] = {0, 8, 12};
  for (int i = 0; i < 3; ++i) {
    HSL_Register* r = processor().find_register(ids[i]);
    if (!r || _registers.read(*r, value, attribute) != 0) return 0;
    regs[i] = static_cast<unsigned>(value);
  }
  if (regs[0] != regs[1] || regs[0] != regs[2]) return 0;
  Byte_String area;
  if (space().read(area, Absolute_Location(space(), regs[0]), area_size) != area_size ||
      area.length() != area_size || word_at(area.bytes()) != area_magic)
    return 0;
  // The thread is moved past all three breakpoint bytes before anyone hears of the stop, so that
  // resuming does not hit them again. Every earlier return leaves the thread as it was.
  if (set_location_internal(Absolute_Location(space(), eip + 3)) != 0) return 0;
  _tp.set_heap_error();
  IString text;
  generate_message(area.bytes(), text);
  notify_trapped_due_to_heap_error(text);
  return 1;
}

void Tarn_Thread::notify_trapped_due_to_heap_error(const IString& text) {
  // The generic trapped notice reports the stop with an empty message; the
  // report's text takes its place.
  _heap_stop = true;
  _heap_text = text;
  notify_trapped(nullptr);
  _heap_stop = false;
}

void Tarn_Thread::notify_stopped(const IString& text) {
  if (_heap_stop) {
    // Cleared before the notice goes out, so the heap text serves one stop only and a later stop
    // keeps its own text.
    _heap_stop = false;
    Thread::notify_stopped(_heap_text);
    return;
  }
  Thread::notify_stopped(text);
}
