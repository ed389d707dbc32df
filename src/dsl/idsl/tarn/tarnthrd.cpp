// Tarn_Thread: run control through the process's service thread or at once,
// the register summary, saved exception states; Tarn_Register_Manager: the
// register table over the debug interface's register set and coprocessor area.
#include <tarn/except.h>

#include <cstring>

#include "tarndsl.hpp"

namespace {

const unsigned long xcpt_access = 0xC0000005u;
const unsigned long xcpt_stack = 0xC0000027u;
const unsigned long xcpt_async_term = 0xC0010002u;

// Both ends count, so seven codes qualify. They decide whether a saved state takes its EIP from
// the coprocessor's instruction pointer and whether restoring it writes the coprocessor area back.
bool is_fpu_exception(unsigned long n) { return n >= 0xC0000094u && n <= 0xC000009Au; }

// One row of the register table.
struct Register_Row {
  unsigned char kind;    // 1 register set, 2 coprocessor area
  unsigned char offset;  // of the containing field
  unsigned char size;    // bytes of the field
  unsigned char width;   // bits of the value
  unsigned char shift;
  // The mask applies to the field before the shift. For the row with shift 8 and mask 0xFF00, a
  // field of 0x1234 reads as 0x12. The 10-byte rows carry 0 because read and write copy them
  // whole.
  unsigned mask;
};

// Gives four consecutive ids to one 4-byte field: all of it, its low 16 bits, its low byte and its
// second byte. A write through a narrow view keeps the field's other bits.
#define GR(off) {1, off, 4, 32, 0, 0xFFFFFFFFu}, {1, off, 4, 16, 0, 0xFFFFu}, {1, off, 4, 8, 0, 0xFFu}, \
                {1, off, 4, 8, 8, 0xFF00u}
#define FLAG(bit) {1, 68, 4, 1, bit, 1u << bit}
#define SEG(off) {1, off, 2, 16, 0, 0xFFFFu}
#define CW(bit) {2, 0, 2, 1, bit, 1u << bit}
#define SW(bit) {2, 4, 2, 1, bit, 1u << bit}
#define ST(i) {2, 28 + 10 * i, 10, 80, 0, 0}

// The index is the register id, so the order of rows is fixed: other code relies on row 20 being
// EIP, row 35 the CS selector, row 59 the condition codes and rows 67 to 74 the coprocessor stack.
// A new row belongs at the end, with the bound in fetch raised to match.
const Register_Row register_table[79] = {
    GR(36), GR(48), GR(40), GR(44),
    {1, 56, 4, 32, 0, 0xFFFFFFFFu}, {1, 52, 4, 32, 0, 0xFFFFFFFFu}, {1, 60, 4, 32, 0, 0xFFFFFFFFu},
    {1, 64, 4, 32, 0, 0xFFFFFFFFu}, {1, 72, 4, 32, 0, 0xFFFFFFFFu}, {1, 68, 4, 32, 0, 0xFFFFFFFFu},
    FLAG(0), FLAG(2), FLAG(4), FLAG(6), FLAG(7), FLAG(8), FLAG(9), FLAG(10), FLAG(11),
    {1, 68, 4, 2, 12, 0x3000u}, FLAG(14), FLAG(16), FLAG(17),
    SEG(86), SEG(98), SEG(110), SEG(122), SEG(134), SEG(146),
    {2, 0, 2, 16, 0, 0xFFFFu}, CW(0), CW(1), CW(2), CW(3), CW(4), CW(5),
    {2, 0, 2, 2, 8, 0x300u}, {2, 0, 2, 2, 10, 0xC00u},
    {2, 4, 2, 16, 0, 0xFFFFu}, SW(0), SW(1), SW(2), SW(3), SW(4), SW(5), SW(6), SW(7),
    {2, 4, 2, 7, 8, 0x4700u}, {2, 4, 2, 3, 11, 0x3800u}, SW(15),
    {2, 8, 2, 16, 0, 0xFFFFu}, {2, 12, 4, 32, 0, 0xFFFFFFFFu}, {2, 16, 2, 16, 0, 0xFFFFu},
    {2, 20, 4, 32, 0, 0xFFFFFFFFu}, {2, 24, 2, 16, 0, 0xFFFFu},
    ST(0), ST(1), ST(2), ST(3), ST(4), ST(5), ST(6), ST(7),
    FLAG(18), FLAG(19), FLAG(20), FLAG(21)};

#undef GR
#undef FLAG
#undef SEG
#undef CW
#undef SW
#undef ST

// The condition codes are not adjacent in the status word: three sit in bits 8 to 10 and the
// fourth in bit 14, so read and write repack them for this id.
const int condition_code_id = 59;

// Starting from zero makes a 2-byte field come back zero-extended. The size must not exceed 4,
// which is why 10-byte rows never come here.
unsigned get_field(const unsigned char* at, unsigned size) {
  unsigned v = 0;
  std::memcpy(&v, at, size);
  return v;
}

void put_field(unsigned char* at, unsigned size, unsigned v) { std::memcpy(at, &v, size); }

// Fetches the register set or coprocessor area that holds register id;
// answers 0, 5 for an id outside the table, 2 when the fetch fails.
unsigned short fetch(Tarn_Register_Manager& m, int id, DEBUG32& d, TDBG_FPU_AREA& area, unsigned char*& base) {
  // This test must precede any use of the table, since the id indexes it unchecked from here on.
  if (id < 0 || id > 78) return 5;
  int kind = register_table[id].kind;
  if (kind == 2) area = TDBG_FPU_AREA{};
  if (!m.read_all(kind, d, area)) return 2;
  // The base points into the caller's own buffer, so it is good only while d and area live. For a
  // register set row, area is left unset and must not be read.
  base = kind == 1 ? reinterpret_cast<unsigned char*>(&d) : reinterpret_cast<unsigned char*>(&area);
  return 0;
}

}  // namespace

// ---- register manager ----------------------------------------------------------

Tarn_Register_Manager::Tarn_Register_Manager(Tarn_Thread& thread) : _thread(thread) {}

// Registers arrive in the request buffer itself, while the coprocessor state arrives in the
// separate area whose address and size the request carries.
bool Tarn_Register_Manager::read_all(int kind, DEBUG32& buffer, TDBG_FPU_AREA& area) {
  Tarn_Process& p = _thread.tarn_process();
  tarn_request(buffer, p.pid(), _thread.tid(), kind == 1 ? TDBG_C_READ_REGS : TDBG_C_READ_FPU);
  if (kind == 2) {
    buffer.Value = 1;
    buffer.Len = sizeof area;
    buffer.Index = 0;
    buffer.Buffer = reinterpret_cast<uintptr_t>(&area);
  }
  // The interface overwrites the command with its notification, so a call that returned without
  // error may still have failed. Both answers are tested.
  return tarn_debug(buffer) == TRC_OK && buffer.Cmd == TDBG_N_SUCCESS;
}

// The whole set is written, not one register, so the buffer must already hold the values of a
// successful read_all. Only the request's header is filled in again here, which leaves the
// registers in it as the caller changed them.
int Tarn_Register_Manager::write_all(int kind, DEBUG32& buffer, TDBG_FPU_AREA& area) {
  Tarn_Process& p = _thread.tarn_process();
  buffer.Pid = p.pid();
  buffer.Tid = _thread.tid();
  buffer.Cmd = kind == 1 ? TDBG_C_WRITE_REGS : TDBG_C_WRITE_FPU;
  if (kind == 2) {
    buffer.Value = 1;
    buffer.Len = sizeof area;
    buffer.Index = 0;
    buffer.Buffer = reinterpret_cast<uintptr_t>(&area);
  }
  if (tarn_debug(buffer) != TRC_OK || buffer.Cmd != TDBG_N_SUCCESS) return 1;
  // The thread's summary and its cached stack walk were built from the old registers, so they are
  // renewed after a successful write.
  _thread.update_thread_regsinfo();
  return 0;
}

unsigned short Tarn_Register_Manager::read(const HSL_Register& reg, Bit_Pattern& value,
                                           HSL_Register::Value_Attribute& attribute) {
  int id = reg.id();
  DEBUG32 d;
  TDBG_FPU_AREA area;  // cleared by fetch when it is the one fetched
  unsigned char* base = nullptr;
  if (unsigned short status = fetch(*this, id, d, area, base)) return status;
  const Register_Row& row = register_table[id];
  attribute = HSL_Register::Value_Valid;
  if (row.size == 10) {
    value = Bit_Pattern(base + row.offset, 80);
    // Tags are kept by physical register, while ids count from the top of the coprocessor stack.
    // With a top of 6, id 70 is the third below the top register: (6 + 3) % 8 = 1, so its tag is
    // in bits 2 and 3 of the tag word.
    unsigned top = (area.status >> 11) & 7;
    unsigned physical = (top + static_cast<unsigned>(id - 67)) % 8;
    unsigned tag = (area.tag >> (2 * physical)) & 3;
    static const HSL_Register::Value_Attribute by_tag[4] = {
        HSL_Register::Value_Valid, HSL_Register::Value_Zero, HSL_Register::Value_Special,
        static_cast<HSL_Register::Value_Attribute>(5)};
    // The ten bytes are handed out whatever the tag says. Only the attribute tells the caller that
    // a register is zero, special or, for tag 3, empty.
    attribute = by_tag[tag];
    return 0;
  }
  unsigned v = (get_field(base + row.offset, row.size) & row.mask) >> row.shift;
  // After the shift the fourth code is in bit 6 and moves to bit 3. A status of 0x4100 gives 0x41
  // and then 9.
  if (id == condition_code_id) v = (v & 7) | ((v >> 3) & 8);
  unsigned char bytes[4];
  put_field(bytes, 4, v);
  value = Bit_Pattern(bytes, row.width);
  return 0;
}

// A write is read, change and write back, because the interface takes only whole sets. Its answers
// are those of fetch, or 1 when the write back fails.
unsigned short Tarn_Register_Manager::write(const HSL_Register& reg, const Bit_Pattern& value) {
  int id = reg.id();
  DEBUG32 d;
  TDBG_FPU_AREA area;  // cleared by fetch when it is the one fetched
  unsigned char* base = nullptr;
  if (unsigned short status = fetch(*this, id, d, area, base)) return status;
  const Register_Row& row = register_table[id];
  if (row.size == 10) {
    unsigned char bytes[10] = {};
    // A shorter pattern is padded with zero bytes at the upper end, and bytes past the tenth are
    // ignored.
    unsigned n = value.byte_count() < 10 ? value.byte_count() : 10;
    std::memcpy(bytes, value.data_ptr(), n);
    std::memcpy(base + row.offset, bytes, 10);
  } else {
    unsigned v = static_cast<unsigned>(value);
    // Undoes the packing done by read: 9 becomes 0x41, which the shift by 8 puts back as 0x4100.
    if (id == condition_code_id) v = ((v & 8) << 3) | (v & 7);
    unsigned field = get_field(base + row.offset, row.size);
    // Bits of the value beyond the row's width fall to the mask. Writing 0x12 through the row with
    // shift 8 into 0xAABBCCDD gives 0xAABB12DD.
    field = ((v << row.shift) & row.mask) | (field & ~row.mask);
    put_field(base + row.offset, row.size, field);
  }
  if (write_all(row.kind, d, area) != 0) return 1;
  // A new instruction pointer also moves the thread's location. The process is switched to its go
  // command for that call and back to waiting after it.
  if (id == 20) {
    Process& p = _thread.owner();
    p.set_cmd_go();
    _thread.set_location(Absolute_Location(_thread.space(), static_cast<unsigned>(value)));
    p.set_cmd_waiting();
  }
  return 0;
}

// ---- thread ------------------------------------------------------------------------

Tarn_Thread::Tarn_Thread(Tarn_Process& process, HSL_Processor& processor, int id)
    : Thread(process, processor, id),
      _tp(process),
      _message_file("HQV4.MSG"),
      _pid(process.pid()),
      _walk_fp(0),
      _registers(*this),
      _remaining_stack(0),
      _stack_valid(0),
      _eip_reg(processor.find_register(20)),
      _cs_reg(processor.find_register(35)),
      _flags(0),
      _tid_copy(0),
      _priority(0),
      _eip(0), _ebp(0), _esp(0), _cs_base(0), _ss_base(0), _lin_ip(0), _lin_fp(0), _lin_sp(0),
      _state_count(0),
      _states(nullptr) {}

Tarn_Thread::~Tarn_Thread() {
  invalidate_stack();
  while (_states) pop_state();
}

// Takes ownership of the state and makes it the newest. From here until the flag is cleared,
// update_thread_regsinfo describes the thread by this state instead of its live registers.
void Tarn_Thread::push_state(Saved_State* s) {
  s->older = _states;
  _states = s;
  ++_state_count;
  Set_Flag(Exception_Pending);
}

// The list must not be empty. Exception_Pending is left alone, so the caller clears it where that
// is due.
void Tarn_Thread::pop_state() {
  Saved_State* s = _states;
  _states = s->older;
  --_state_count;
  delete s;
}

void Tarn_Thread::drop_frames() {
  _stack_valid = 0;
  _frames.clear();
}

void Tarn_Thread::update_thread_info(const THREAD_STATUS& status) {
  _tid_copy = tid();
  _priority = status.priority;
  // The system's thread states: 0 runnable, 1 suspended, 2 blocked, 3 in a
  // critical section.
  static const Application_State by_state[4] = {Application_Runnable, Application_Suspended, Application_Blocked,
                                                Application_In_Critical_Section};
  // The mask keeps the index within the four entries, whatever the upper bits of the state hold.
  set_application_state(by_state[status.thread_state & 3]);
  set_control_state(status.debug_state ? Control_Frozen : Control_Thawed);
  update_thread_regsinfo();
}

// If the registers cannot be read, the previous summary stays as it was, cached frames included.
void Tarn_Thread::update_thread_regsinfo() {
  DEBUG32 d;
  tarn_request(d, _pid, tid(), TDBG_C_READ_REGS);
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) return;
  // All three bits of 0xD0 must be set: an attribute of 0xC0 counts as 16-bit. Both flags follow
  // the live registers, even while an exception is pending, and Stack32 chooses how the stack walk
  // starts.
  if ((d.CS.attribute & 0xD0) == 0xD0) Set_Flag(Code32); else Clear_Flag(Code32);
  if ((d.SS.attribute & 0xD0) == 0xD0) Set_Flag(Stack32); else Clear_Flag(Stack32);
  unsigned long eip, ebp, esp, cs_base, ss_base;
  unsigned short cs_sel;
  // While an exception is pending, the newest saved state tells where the program was; the live
  // registers belong to the system's dispatch of the exception.
  if ((_flags & Exception_Pending) && _states) {
    const DEBUG32& r = _states->regs;
    eip = r.EIP; ebp = r.EBP; esp = r.ESP; cs_sel = r.CS.selector; cs_base = r.CS.base; ss_base = r.SS.base;
  } else {
    eip = d.EIP; ebp = d.EBP; esp = d.ESP; cs_sel = d.CS.selector; cs_base = d.CS.base; ss_base = d.SS.base;
    // On a 16-bit stack only the low halves are offsets. An EBP of 0x00031F20 is cut to 0x1F20,
    // and with a stack base of 0x00150000 the linear frame pointer becomes 0x00151F20.
    if (!(_flags & Stack32)) {
      ebp &= 0xFFFF;
      esp &= 0xFFFF;
    }
  }
  if (ebp != _ebp || esp != _esp || ss_base != _ss_base) {
    _ebp = ebp; _esp = esp; _ss_base = ss_base;
    // The OR stands for an addition, which holds as long as base and offset have no set bit in
    // common, as with a base of 0 or one aligned to 64K and a 16-bit offset.
    _lin_fp = ebp | ss_base;
    _lin_sp = esp | ss_base;
  }
  _cs_sel = cs_sel;
  if (eip != _eip || cs_base != _cs_base) {
    _eip = eip; _cs_base = cs_base;
    _lin_ip = eip + cs_base;
  }
  // The stack grows downwards, so a saved state whose frame lies below the live frame pointer
  // belongs to a call that has been left, and it is dropped. Walking by the address of the link
  // lets the head be unlinked like any other state.
  unsigned long live = (d.SS.base | d.EBP);
  for (Saved_State** link = &_states; *link;) {
    Saved_State* s = *link;
    if ((s->regs.SS.base | s->regs.EBP) < live) {
      *link = s->older;
      delete s;
      --_state_count;
    } else {
      link = &s->older;
    }
  }
  // The flag must not outlive the last state, or later goes would continue an exception that is
  // gone.
  if (!_states) Clear_Flag(Exception_Pending);
  if ((_flags & Exception_Pending) && _states) {
    unsigned long at = 0;
    if (GetAddrFromSelOff(cs_sel, eip, at) != 0) at = eip;
    set_current(static_cast<unsigned>(at));
  }
  invalidate_stack();
}

void Tarn_Thread::system_current_address() {
  bool own_trap_due = _own_trap_due;
  // Taken down before the registers are read, so a failed read does not leave the search due for a
  // later stop.
  _own_trap_due = false;
  Bit_Pattern eip, cs;
  HSL_Register::Value_Attribute a;
  if (!_eip_reg || !_cs_reg || _registers.read(*_eip_reg, eip, a) != 0 || _registers.read(*_cs_reg, cs, a) != 0)
    return;
  unsigned long at = 0;
  if (GetAddrFromSelOff(static_cast<unsigned short>(cs), static_cast<unsigned>(eip), at) != 0)
    at = static_cast<unsigned>(eip);
  set_current(static_cast<unsigned>(at));
  // The search reads the instruction at the current address, so it has to follow set_current.
  if (own_trap_due) look_for_own_trap();
}

// Register 20 sets EIP, and any other number sets the CS selector. The summary is not renewed
// here; system_set_location does that after its last write.
TRC Tarn_Thread::system_write(int reg, unsigned value) {
  DEBUG32 d;
  tarn_request(d, _pid, tid(), TDBG_C_READ_REGS);
  TRC rc = tarn_debug(d);
  if (rc != TRC_OK) return rc;
  if (reg == 20)
    d.EIP = value;
  else
    d.CS.selector = static_cast<TUSHORT>(value);
  d.Pid = _pid;
  d.Tid = tid();
  d.Cmd = TDBG_C_WRITE_REGS;
  rc = tarn_debug(d);
  _stack_valid = 0;
  return rc;
}

// Answers 0 on success. On failure it answers 1 and leaves the three results untouched.
int Tarn_Thread::GetObjectFromAddress(unsigned long address, unsigned long& module, unsigned long& base,
                                      unsigned long& length) {
  DEBUG32 d;
  tarn_request(d, _pid, 0, TDBG_C_ADDR_TO_OBJECT);
  d.Addr = static_cast<TULONG>(address);
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) return 1;
  module = d.MTE;
  base = d.Buffer;
  length = d.Len;
  return 0;
}

// Answers 0 on success. On failure the address is untouched, and callers that need one fall back
// on the plain offset.
int Tarn_Thread::GetAddrFromSelOff(unsigned short selector, unsigned long offset, unsigned long& address) {
  DEBUG32 d;
  tarn_request(d, _pid, 0, TDBG_C_SEL_TO_LIN);
  d.Value = selector;
  d.Index = static_cast<TULONG>(offset);
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) return 1;
  address = d.Addr;
  return 0;
}

void Tarn_Thread::system_exception_stop() {
  DEBUG32 d;
  tarn_request(d, _pid, tid(), TDBG_C_CONTINUE);
  d.Value = TDBG_XCPT_HANDLED;
  tarn_debug(d);
}

void Tarn_Thread::continue_termination() {
  DEBUG32 d;
  tarn_request(d, _pid, 0, TDBG_C_GO);
  tarn_debug(d);
}

// True only when GetExceptionHandlerX found a handler for the newest saved state; 0 stands for
// none.
int Tarn_Thread::is_exception_handler() { return _states && _states->handler != 0; }

unsigned short Tarn_Thread::system_freeze() {
  DEBUG32 d;
  tarn_request(d, _pid, tid(), TDBG_C_FREEZE);
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) return 1;
  set_control_state(Control_Frozen);
  return 0;
}

void Tarn_Thread::system_thaw() {
  DEBUG32 d;
  tarn_request(d, _pid, tid(), TDBG_C_RESUME);
  if (tarn_debug(d) == TRC_OK && d.Cmd == TDBG_N_SUCCESS) set_control_state(Control_Thawed);
}

// Issues the request on the calling thread, unlike post_go_block, which leaves it to the service
// thread.
void Tarn_Thread::perform(TULONG cmd, TULONG value) {
  _tp.Set_Data(_GOBlock{cmd, tid(), _pid, value, 0, 0});
  _tp.InvokeDosDebug(_tp.Get_Data_ptr());
}

// The program's own breakpoint instruction at the current address: int3
// (the trap instruction, CC) or int 3 (CD 03); its length, 0 for none.
unsigned Tarn_Thread::own_trap_here() {
  // The instruction as the program holds it (an engine trap may stand there).
  const int held = current_instruction_bytes();
  if (held == trap_manager().trap_instr()) return static_cast<unsigned>(trap_manager().trap_instruction().length());
  // The two-byte form needs its second byte checked, since CD starts every software interrupt: CD
  // 03 answers 2, CD 21 answers 0.
  if ((held & 0xFF) != 0xCD) return 0;
  Byte_String second;
  Absolute_Location next(space(), static_cast<unsigned>(current_address() + 1));
  if (space().read(second, next, 1) != 1) return 0;
  return second.bytes()[0] == 0x03 ? 2 : 0;
}

void Tarn_Thread::look_for_own_trap() {
  unsigned length = own_trap_here();
  // Address 0 stands for no trap, and the length is kept so that resuming can tell whether the
  // same instruction is still there.
  _own_trap_at = length ? current_address() : 0;
  set_own_trap_length(length);
}

void Tarn_Thread::resume_past_own_trap() {
  unsigned long at = _own_trap_at;
  // Cleared before the tests, so a trap found at one stop is considered for one resume only.
  _own_trap_at = 0;
  unsigned length = own_trap_length();
  set_own_trap_length(0);
  // A thread that was moved meanwhile, or whose instruction has changed, resumes where it stands.
  // Otherwise a two-byte trap at 0x1000 resumes at 0x1002 instead of being hit again.
  if (!at || at != current_address() || own_trap_here() != length) return;
  set_location_internal(Absolute_Location(space(), static_cast<unsigned>(at + length)));
}

void Tarn_Thread::system_go(const DSL_Signal* signal) {
  // A go resumes every thawed thread.
  for (int i = 0; i < _tp.threads().num_items(); ++i) _tp.tarn_thread(i)->resume_past_own_trap();
  if (_flags & Exception_Pending) {
    if (!signal && (_flags & Exception_Dismissed)) {
      // The signal's mask neither stops nor passes it on: the exception is
      // dismissed and the thread goes on from its registers.
      // Continuing it as handled returns at once; the go then resumes.
      Clear_Flag(Exception_Pending);
      Clear_Flag(Exception_Dismissed);
      // The dismissed exception's registers no longer describe the thread, so its state goes
      // before the thread is continued.
      if (_states) pop_state();
      system_exception_stop();
    } else {
      Clear_Flag(Exception_Pending);
      system_exception_go(signal);
      return;
    }
  }
  invalidate_stack();
  // The request must be in place before it is posted, as the service thread takes it from there.
  _tp.Set_Data(_GOBlock{TDBG_C_GO, tid(), _pid, 0, 0, 0});
  _tp.set_Dosdebug_thread(1);
  _tp.post_go_block();
}

void Tarn_Thread::system_exception_go(const DSL_Signal* signal) {
  Clear_Flag(Exception_Pending);
  invalidate_stack();
  // For this signal every thread is thawed first, because one left frozen would stay held while
  // the exception takes its course.
  if (signal && signal->id() == xcpt_async_term)
    for (int i = 0; i < _tp.threads().num_items(); ++i) _tp.tarn_thread(i)->system_thaw();
  Clear_Flag(Exception_Dismissed);
  _tp.Set_Data(_GOBlock{TDBG_C_CONTINUE, tid(), _pid, TDBG_XCPT_PASS_ON, 0, 0});
  // The route is the one last chosen: system_go sets 1 for the service thread, a machine step sets
  // 0 for a request made at once.
  if (_tp.get_Dosdebug_thread() == 1)
    _tp.post_go_block();
  else
    _tp.InvokeDosDebug(_tp.Get_Data_ptr());
}

void Tarn_Thread::system_machine_step_internal(const DSL_Signal*) {
  resume_past_own_trap();
  invalidate_stack();
  if (application_state() == Application_Runnable && control_state() == Control_Thawed) {
    _tp.set_Dosdebug_thread(0);
    perform(TDBG_C_SSTEP, 0);
    return;
  }
  // A thread that cannot run does not step, but the request still ends:
  // without an event the process would wait for it forever.
  _tp.tarn_os().dispatcher().queue_event(new Tarn_Success_step(_tp, tid()));
}

int Tarn_Thread::system_stopped_entry_hook() {
  // The other threads may have run too since the last stop, so no cached walk in the process can
  // be kept.
  _tp.invalidate_all_stacks();
  _tp.update_all_threads(0, this);
  // The thread that stopped the process is its executing thread; one that is
  // ending cannot run anything more.
  if (!(_flags & Ending)) _tp.set_executing_thread(this);
  return 1;
}

void Tarn_Thread::system_set_location(const Absolute_Location& location) {
  unsigned long address = location.value();
  unsigned long eip = address;
  for (DSL_Loaded_Section* s : space().loaded_sections()) {
    Loaded_Section* ls = static_cast<Loaded_Section*>(s);
    if (!ls->contains(Unsigned_Bits(static_cast<unsigned>(address)))) continue;
    // In 16-bit code EIP holds an offset within a selector, so the linear address has to be split.
    // If the system cannot do so, the selector stays and the linear address is written as it is.
    if (ls->mode() == HSL_Disassembler::Mode_16_Bit) {
      DEBUG32 d;
      tarn_request(d, _pid, 0, TDBG_C_LIN_TO_SEL);
      d.Addr = static_cast<TULONG>(address);
      if (tarn_debug(d) == TRC_OK && d.Cmd == TDBG_N_SUCCESS) {
        system_write(35, d.Value);
        eip = d.Index;
      }
    }
    break;
  }
  system_write(20, static_cast<unsigned>(eip));
  // One refresh after both writes, so the summary is not built from a new selector with an old
  // offset.
  update_thread_regsinfo();
}

// ---- exceptions ------------------------------------------------------------------------

void Tarn_Thread::system_signal_hook(Signal_Reason& reason) {
  Tarn_Signal_Info& info = static_cast<Tarn_Signal_Info&>(reason.signal_info());
  // A mask without the stop and pass bits resumes the thread with the
  // exception dismissed rather than handed to the program.
  Clear_Flag(Exception_Dismissed);
  // A signal the manager does not know leaves the exception undismissed, and system_go then passes
  // it on.
  if (DSL_Signal* signal = signal_manager().id_to_signal(reason.signal_id(*this)))
    if (!(owner().signal_mask(*signal) & (DSL_Signal::Stop | DSL_Signal::Pass))) Set_Flag(Exception_Dismissed);
  if (static_cast<unsigned long>(reason.signal_id(*this)) == xcpt_stack)
    stopped_for_stack_violation(info.debug_buffer());
  else
    stopped_for_default_exception(info.debug_buffer());
}

// The registers come straight from the debug buffer; no context record is read from the program's
// stack in this case.
void Tarn_Thread::stopped_for_stack_violation(DEBUG32* d) {
  system_current_address();
  Saved_State* s = new Saved_State{};
  s->number = xcpt_access;
  s->regs = *d;
  push_state(s);
  // Has to follow push_state, because the handler found is stored in the newest state.
  GetExceptionHandlerX(d);
}

void Tarn_Thread::stopped_for_default_exception(DEBUG32* d) {
  system_current_address();
  Saved_State* s = new Saved_State{};
  s->regs = *d;
  Byte_String report, context;
  // For this stop the Buffer field is the program's address of the exception report, whose first
  // four bytes are the number, and Len is the address of the context record.
  if (space().system_read(report, Absolute_Location(space(), d->Buffer), 4) == 4)
    std::memcpy(&s->number, report.bytes(), 4);
  XCPT_CONTEXT c{};
  if (space().system_read(context, Absolute_Location(space(), d->Len), sizeof c) == sizeof c) {
    std::memcpy(&c, context.bytes(), sizeof c);
    // The context replaces only the groups its flags announce. Selectors change but the segment
    // bases stay those of the debug buffer.
    if (c.flags & XCPT_CTX_SEGMENTS) {
      s->regs.GS.selector = static_cast<TUSHORT>(c.gs);
      s->regs.FS.selector = static_cast<TUSHORT>(c.fs);
      s->regs.ES.selector = static_cast<TUSHORT>(c.es);
      s->regs.DS.selector = static_cast<TUSHORT>(c.ds);
    }
    if (c.flags & XCPT_CTX_INTEGER) {
      s->regs.EDI = c.edi;
      s->regs.ESI = c.esi;
      s->regs.EAX = c.eax;
      s->regs.EBX = c.ebx;
      s->regs.EDX = c.edx;
      s->regs.ECX = c.ecx;
    }
    if (c.flags & XCPT_CTX_CONTROL) {
      s->regs.EIP = c.eip;
      s->regs.EBP = c.ebp;
      s->regs.ESP = c.esp;
      s->regs.EFlags = c.eflags;
      s->regs.CS.selector = static_cast<TUSHORT>(c.cs);
      s->regs.SS.selector = static_cast<TUSHORT>(c.ss);
    }
    if (c.flags & XCPT_CTX_FLOAT) {
      s->has_fpu = true;
      s->control = static_cast<unsigned short>(c.fpenv[0]);
      s->status = static_cast<unsigned short>(c.fpenv[1]);
      s->tag = static_cast<unsigned short>(c.fpenv[2]);
      s->ip_offset = c.fpenv[3];
      s->ip_selector = static_cast<unsigned short>(c.fpenv[4]);
      s->op_offset = c.fpenv[5];
      s->op_selector = static_cast<unsigned short>(c.fpenv[6]);
      std::memcpy(s->st, c.fpregs, sizeof s->st);
      // The x87 reports an error at a later coprocessor instruction, so EIP is past the cause. The
      // coprocessor's own pointer names the failing instruction, and it must be applied after the
      // control group has set EIP.
      if (is_fpu_exception(s->number)) s->regs.EIP = static_cast<TULONG>(s->ip_offset);
    }
  }
  push_state(s);
  GetExceptionHandlerX(d);
}

int Tarn_Thread::GetExceptionHandlerX(DEBUG32* d) {
  if (!_states) return 0;
  // Reset first, so that each failing read below leaves the state without a handler.
  _states->handler = 0;
  unsigned chain = 0;
  DEBUG32 r;
  tarn_request(r, _pid, 0, TDBG_C_READ_MEM);
  // The first word at the base of FS heads the chain of handler records. Each record holds a link
  // in its first four bytes and the handler's address in the next four.
  r.Addr = d->FS.base;
  r.Buffer = reinterpret_cast<uintptr_t>(&chain);
  r.Len = 4;
  if (tarn_debug(r) != TRC_OK || r.Cmd != TDBG_N_SUCCESS) return 0;
  Byte_String rec;
  if (space().system_read(rec, Absolute_Location(space(), chain), 8) != 8) return 0;
  _states->handler = get_field(rec.bytes() + 4, 4);
  return 1;
}

int Tarn_Thread::step_to_signal_handler() {
  if (!_tp.is_cmd_waiting()) return 1;
  Clear_Flag(Exception_Pending);
  // The trap must stand at the handler before the exception is passed on, since the thread may
  // reach it as soon as it is continued.
  if (_states) trap_manager().install_step_trap(static_cast<int>(_states->handler));
  _tp.set_cmd_step_signal();
  system_exception_go(nullptr);
  return 0;
}

int Tarn_Thread::restore_signal_state() {
  Clear_Flag(Exception_Pending);
  // The exception is settled as handled before the registers are written, so the thread goes back
  // to the saved point and not into a handler.
  system_exception_stop();
  if (_states) {
    // A copy, because the request header is written over it and the state must survive a failed
    // write.
    DEBUG32 d = _states->regs;
    d.Pid = _pid;
    d.Tid = tid();
    d.Cmd = TDBG_C_WRITE_REGS;
    if (tarn_debug(d) == TRC_OK && d.Cmd == TDBG_N_SUCCESS) {
      if (is_fpu_exception(_states->number) && _states->has_fpu) {
        TDBG_FPU_AREA area{};
        DEBUG32 f;
        // The area is read first so that whatever is not replaced below keeps its present content
        // when it is written back.
        if (_registers.read_all(2, f, area)) {
          area.control = _states->control;
          // The low byte holds the x87's error flags, which would raise the exception again. The
          // stack top and condition codes above it are kept: 0x3881 becomes 0x3800.
          area.status = _states->status & 0xFF00u;
          area.tag = _states->tag;
          area.ip_offset = _states->ip_offset;
          area.ip_selector = _states->ip_selector;
          area.op_offset = _states->op_offset;
          area.op_selector = _states->op_selector;
          std::memcpy(area.st, _states->st, sizeof area.st);
          _registers.write_all(2, f, area);
        }
      }
      pop_state();
      _tp.update_all_threads(0, this);
    }
  }
  // Sent even when there was no state or the write failed, so whoever waits for the stop is told
  // in each case.
  notify_stopped(IString());
  return 0;
}
