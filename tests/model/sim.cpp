/*
 * Simulates a debuggee in memory so that the debugger model can be tested without a real process:
 * paged memory, a small instruction set, threads, a process, an operating system and a recorder of
 * notifications. A go request queues a run event; when the test pumps the dispatcher, run executes
 * instructions in turn until one yields an event, and deliver turns that into a reason for the
 * thread's handle_signal. The model's reaction may queue the next run. A machine step executes its
 * instruction at once and queues just the delivery. Memory is shared by the threads, while
 * instruction pointer, counter and return addresses belong to each thread.
 */
#include "sim.hpp"

#include <cstring>

namespace sim {

// ---- memory and code ------------------------------------------------------------------

void Memory::map(unsigned begin, unsigned size) {
  // Both ends are page numbers and the last is included, so size must be at least 1; put returns
  // early for empty data. A page that exists keeps its bytes, which lets several pieces of code
  // share one.
  for (unsigned p = begin / PAGE; p <= (begin + size - 1) / PAGE; ++p)
    if (!_pages.count(p)) _pages[p] = std::vector<unsigned char>(PAGE, 0);
}

void Memory::unmap(unsigned begin, unsigned size) {
  // Whole pages go, including bytes of the first and last page that lie outside the given range.
  for (unsigned p = begin / PAGE; p <= (begin + size - 1) / PAGE; ++p) _pages.erase(p);
}

bool Memory::readable(unsigned address) const { return _pages.count(address / PAGE) != 0; }

// Stops at the first unmapped byte and returns how many were copied, so a short count tells the
// caller where the mapped memory ends. The page is looked up per byte, as a read may cross pages.
unsigned Memory::read(unsigned char* out, unsigned address, unsigned n) const {
  unsigned i = 0;
  for (; i < n; ++i) {
    auto it = _pages.find((address + i) / PAGE);
    if (it == _pages.end()) break;
    out[i] = it->second[(address + i) % PAGE];
  }
  return i;
}

bool Memory::write(const unsigned char* data, unsigned address, unsigned n) {
  // The whole range is checked before a byte is changed: a write that runs into an unmapped page
  // fails and leaves memory as it was.
  for (unsigned i = 0; i < n; ++i)
    if (!readable(address + i)) return false;
  for (unsigned i = 0; i < n; ++i) _pages[(address + i) / PAGE][(address + i) % PAGE] = data[i];
  return true;
}

// An unmapped address reads as 0, which cannot be told from a stored 0. execute therefore asks
// readable before it fetches an opcode.
unsigned char Memory::byte(unsigned address) const {
  unsigned char b = 0;
  read(&b, address, 1);
  return b;
}

unsigned Memory::word(unsigned address) const {
  unsigned char b[4] = {0, 0, 0, 0};
  read(b, address, 4);
  // Lowest byte first: 05 00 00 C0 gives 0xC0000005. The last byte is made unsigned before the
  // shift because 0xC0 << 24 does not fit a signed int. Bytes beyond the mapped memory count as 0.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (unsigned(b[3]) << 24);
}

// Maps what it needs and returns the address behind the last byte, so that calls can be chained to
// lay out adjacent data.
unsigned Memory::put(unsigned address, const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return address;
  map(address, unsigned(bytes.size()));
  write(bytes.data(), address, unsigned(bytes.size()));
  return address + unsigned(bytes.size());
}

// Writes the operand in the byte order that Memory::word reads. An operand of 3 becomes 03 00 00
// 00 behind the opcode, five bytes in all, which must agree with length_of.
Code& Code::op32(unsigned char b, unsigned v) {
  bytes.push_back(b);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return *this;
}

// ---- disassembler and processor --------------------------------------------------------

IString& Sim_Instruction::text(IString& out) const {
  out = IString(unsigned(_opcode));
  return out;
}

// The one place where instruction lengths are kept; decode and execute both depend on it. 0 means
// the opcode is unknown.
unsigned Sim_Disassembler::length_of(unsigned char opcode) {
  switch (opcode) {
    case NOP: case RET: case SPECIAL: case TRAP: case EXIT: return 1;
    case LOAD: return 2;
    case CALL: case JMP: case LOOP: case RAISE: case STORE: case SET: return 5;
    default: return 0;
  }
}

void Sim_Disassembler::decode(List<HSL_Instruction*>& out, const Byte_String& bytes, const Unsigned_Bits& address,
                              int, Mode, int) const {
  // Decodes from the front until the bytes run out, an opcode is unknown or an instruction is cut
  // off. The new objects are left to the owner of the list.
  unsigned base = static_cast<unsigned>(address);
  unsigned at = 0;
  while (at < bytes.length()) {
    unsigned char opcode = bytes.bytes()[at];
    unsigned n = length_of(opcode);
    if (n == 0 || at + n > bytes.length()) {
      // A failure at the very start yields a one-byte instruction flagged as invalid, so the
      // caller can tell it from an empty input. After at least one good instruction the rest is
      // dropped: NOP followed by 0x77 gives just the NOP.
      if (at == 0) out.append(new Sim_Instruction(base, opcode, 1, false));
      return;
    }
    out.append(new Sim_Instruction(base + at, opcode, n, true));
    at += n;
  }
}

IString& Sim_Disassembler::format(IString& out, const HSL_Instruction& instruction) const {
  return instruction.text(out);
}

// The ids given here are the case labels in Sim_Register_Manager, so the two must change together.
// All entries are in the vectors before data() is taken, because a later emplace_back could move
// them.
Sim_Processor::Sim_Processor() {
  _groups.emplace_back("General", 0, HSL_Register_Group::General_Purpose, 4u);
  auto rw = HSL_Register::Attribute(HSL_Register::Readable | HSL_Register::Writable);
  _registers.emplace_back("Counter", 0, 4u, HSL_Register::General, rw, 0, -1);
  _registers.emplace_back("Eip", 1, 4u, HSL_Register::General,
                          HSL_Register::Attribute(rw | HSL_Register::Instruction_Pointer), 0, -1);
  _registers.emplace_back("Esp", 2, 4u, HSL_Register::General, rw, 0, -1);
  // A register whose read fails with status 2, for tests of registers that cannot be had.
  _registers.emplace_back("Gone", 3, 4u, HSL_Register::General, rw, 0, -1);
  _type.reset(new HSL_Processor_Type("sim", unsigned(_groups.size()), _groups.data(), unsigned(_registers.size()),
                                     _registers.data(), 1, _disassembler));
  _name = "sim0";
  _processor.reset(new HSL_Processor(*_type, _name));
}

// ---- dispatcher, product, file system ------------------------------------------------------

Test_Dispatcher::~Test_Dispatcher() {
  // The queue owns its events; those a test never pumped are freed here without being handled.
  for (CUL_Event* e : _queue) delete e;
}

// Handles events in order, including those queued by the handlers themselves, until the queue is
// empty or limit events have run. The limit ends a pump whose events keep queueing new ones.
// Returns the number handled.
int Test_Dispatcher::pump(int limit) {
  int ran = 0;
  while (!_queue.empty() && ran < limit) {
    CUL_Event* e = _queue.front();
    // The event leaves the queue before it is handled, so a handler can queue more or look at the
    // queue without meeting its own event.
    _queue.pop_front();
    e->handle_it();
    delete e;
    ++ran;
  }
  return ran;
}

void Sim_Product::names(List<IString*>& out, unsigned code) const {
  // Other codes leave both the list and the counter alone, so asks counts the requests for this
  // one code only.
  if (code != 8) return;
  ++asks;
  for (const std::string& p : plugins) out.append(new IString(p.c_str()));
}

// Builds a text from the number alone: 116 becomes MSG116, which is how tests recognise a message
// without a message file.
IString& Sim_File_System::get_message(IString& out, unsigned number) const {
  out = IString("MSG") + IString(number);
  return out;
}

IString& Sim_File_System::find_load_module(IString& out, const IString& name) const {
  // The result starts empty and stays so when the name is not in present; an empty string is the
  // sign of not found.
  out = IString();
  for (const std::string& p : present)
    if (name == p.c_str()) out = IString("C:\\ZUB\\") + name + ".DLL";
  return out;
}

// ---- watchpoints and address space -------------------------------------------------------------

Watchpoint* Sim_Watchpoint_Manager::system_create_watchpoint(CUL_Status::Code& status, const Absolute_Location& location,
                                                             unsigned size, DSL_Watchpoint::Access_Type type,
                                                             unsigned max_triggers, unsigned from, unsigned max,
                                                             unsigned every, DSL_Thread* thread, Address_Space& space) {
  // resources stands for the number of watchpoints the hardware can hold. When they are used up,
  // the status tells why and the result is null. Removing a watchpoint erases its entry from
  // _armed and so frees a place.
  if (_armed.size() >= resources) {
    status = CUL_Status::No_Watchpoint_Resource;
    return nullptr;
  }
  Watchpoint* w = new Watchpoint(location, size, type, max_triggers, from, max, every, thread, space);
  // The id links creation to the hit: armed_at returns it, execute puts it into the event, deliver
  // into the reason, and system_find_watchpoints_hit looks it up again.
  _armed[w] = _next_id++;
  status = CUL_Status::OK;
  return w;
}

List<Watchpoint*>& Sim_Watchpoint_Manager::system_find_watchpoints_hit(Thread&, Reason& reason) {
  // The result is a member that each call clears, so the returned reference holds good just until
  // the next call. A reason that is not a watchpoint reason gives an empty list.
  _triggered.clear();
  Watchpoint_Reason* r = reason.as_watchpoint_reason();
  for (auto& [w, id] : _armed)
    if (r && id == r->id()) _triggered.append(w);
  return _triggered;
}

int Sim_Watchpoint_Manager::valid_byte_boundary(const DSL_Absolute_Location& location, unsigned size) {
  // The size test comes first because the remainder by 0 is undefined. For size 4, 0x1004 passes
  // and 0x1006 does not.
  return size != 0 && static_cast<unsigned>(location.address()) % size == 0;
}

void Sim_Watchpoint_Manager::system_watchpoint_removed_hook(Watchpoint& watchpoint) { _armed.erase(&watchpoint); }

int Sim_Watchpoint_Manager::armed_at(unsigned address) const {
  for (auto& [w, id] : _armed) {
    unsigned begin = static_cast<unsigned>(w->location().address());
    // The difference is compared rather than begin + size, which could wrap at the top of the
    // address range. For 4 bytes at 0x3000, 0x3003 hits and 0x3004 does not.
    if (address >= begin && address - begin < w->size()) return id;
  }
  return 0;
}

Sim_Address_Space::Sim_Address_Space(Process& process, int id)
    : Address_Space(process, id, Byte_String("\xCC", 1)), _watch(*this) {
  add_valid_watchpoint_type(2);
}

DSL_Absolute_Location* Sim_Address_Space::segmented_to_absolute(const CUL_Segmented_Location& location) {
  IString text;
  // Keeps the formatted text for tests to look at. The result is null for each location, so
  // callers must take the path for an address that cannot be resolved.
  last_segmented = location.format(text).c_str();
  return nullptr;
}

unsigned Sim_Address_Space::system_read(Byte_String& out, const Absolute_Location& location, unsigned size) {
  ++reads;
  if (out.capacity() < size) out.extend(size);
  // The length is set to the full size first to open the buffer for the copy, then cut to what was
  // read. Asking for 8 bytes with 3 mapped leaves a string of length 3.
  out.set_length(size);
  unsigned n = _memory.read(out.bytes(), location.value(), size);
  out.set_length(n);
  return n;
}

unsigned Sim_Address_Space::system_write(const Byte_String& data, const Absolute_Location& location, unsigned size,
                                         unsigned char fill) {
  ++writes;
  // The buffer starts as fill and the data is laid over its front: one byte of data with size 4
  // leaves three fill bytes behind it. Data longer than size is cut off.
  std::vector<unsigned char> bytes(size, fill);
  for (unsigned i = 0; i < size && i < data.length(); ++i) bytes[i] = data.bytes()[i];
  // Logs the address and first byte, even if memory then refuses the write. A size of 0 is not
  // logged, as there is no bytes[0] to take.
  if (size) write_log.emplace_back(location.value(), bytes[0]);
  return _memory.write(bytes.data(), location.value(), size) ? size : 0;
}

// ---- thread ------------------------------------------------------------------------------------

unsigned short Sim_Register_Manager::read(const HSL_Register& reg, Bit_Pattern& value,
                                          HSL_Register::Value_Attribute& attribute) {
  attribute = HSL_Register::Value_Valid;
  switch (reg.id()) {
    case 0: value = Bit_Pattern(_thread.counter); return 0;
    case 1: value = Bit_Pattern(_thread.ip); return 0;
    // The stack pointer is not stored but worked out from the call depth. At depth 1 it is
    // STACK_TOP - 0x180, the same address that stack_frame gives as the low end of the innermost
    // frame.
    case 2: value = Bit_Pattern(STACK_TOP - 0x100u * unsigned(_thread.returns.size()) - 0x80u); return 0;
    case 3: return 2;
    default: return 5;
  }
}

// Just the counter and the instruction pointer can be set. The stack pointer follows from the
// return addresses, so writing it fails with 5 like an unknown register.
unsigned short Sim_Register_Manager::write(const HSL_Register& reg, const Bit_Pattern& value) {
  switch (reg.id()) {
    case 0: _thread.counter = static_cast<unsigned>(value); return 0;
    case 1: _thread.ip = static_cast<unsigned>(value); return 0;
    default: return 5;
  }
}

Sim_Thread::Sim_Thread(Sim_Process& process, int id, unsigned ip_)
    : Thread(process, process.processor(), id), ip(ip_), _sim(process), _registers(*this) {
  // The model's current address is set from the simulated instruction pointer, so that the two
  // agree before the first stop.
  set_current(ip_);
}

// The frames are made up from the return addresses, not read from memory. Each activation takes
// 0x100 bytes downwards from STACK_TOP, frame 0 being the innermost. n may go up to the number of
// return addresses; beyond that the result is 1.
int Sim_Thread::stack_frame(DSL_Stack_Frame& frame, unsigned n) {
  unsigned depth = unsigned(returns.size());
  if (n > depth) return 1;
  auto base_of = [](unsigned activation) { return STACK_TOP - 0x100u * activation; };
  if (n == 0) {
    unsigned b = base_of(depth);
    frame = DSL_Stack_Frame(space(), Unsigned_Bits(b), Unsigned_Bits(ip), Unsigned_Bits(0u), Unsigned_Bits(b - 0x80u),
                            0x80u, 1);
    return 0;
  }
  // Frames count from the inside, return addresses from the outside. With two of them, frame 1
  // uses returns[1] and frame 2 returns[0].
  unsigned activation = depth - n;
  unsigned ret = returns[activation];
  // The call site is the return address less 5, the length of CALL: a return to 0x110B was called
  // from 0x1106.
  frame = DSL_Stack_Frame(space(), Unsigned_Bits(base_of(activation)), Unsigned_Bits(ret - 5u), Unsigned_Bits(ret),
                          Unsigned_Bits(base_of(activation + 1)), 0x100u, 1);
  return 0;
}

void Sim_Thread::system_exception_go(const DSL_Signal* signal) {
  // A null signal means the exception was dismissed. Only passed ones are recorded, which is what
  // the tests count.
  if (signal) exceptions_passed.push_back(signal->id());
  _sim.queue_run(*this);
}

unsigned short Sim_Thread::system_freeze() {
  // Freezing is no more than this mark; run skips threads that carry it.
  set_control_state(Control_Frozen);
  return 0;
}

void Sim_Thread::system_thaw() { set_control_state(Control_Thawed); }

void Sim_Thread::system_go(const DSL_Signal*) { _sim.queue_run(*this); }

// Executes the one instruction now, in this thread alone, but queues the outcome so that the model
// hears of it after the request has returned. An instruction that produces no event becomes a
// Single_Step; one that does, such as TRAP or RAISE, is delivered as that event instead.
void Sim_Thread::system_machine_step_internal(const DSL_Signal*) {
  ++single_steps;
  Sim_Event e = _sim.execute(*this);
  if (e.kind == Sim_Event::None) e.kind = Sim_Event::Single_Step;
  _sim.queue_delivery(*this, e);
}

// ---- process -------------------------------------------------------------------------------------

namespace {

// Holds references, so process and thread must still exist when the queue reaches the event.
class Run_Event : public CUL_Event {
 public:
  Run_Event(Sim_Process& p, Sim_Thread& t) : _p(p), _t(t) {}
  void handle_it() override { _p.run(_t); }

 private:
  Sim_Process& _p;
  Sim_Thread& _t;
};

// Keeps the event by value because the one passed in is a local of the step that queued it.
class Delivery_Event : public CUL_Event {
 public:
  Delivery_Event(Sim_Process& p, Sim_Thread& t, Sim_Event e) : _p(p), _t(t), _e(e) {}
  void handle_it() override { _p.deliver(_t, _e); }

 private:
  Sim_Process& _p;
  Sim_Thread& _t;
  Sim_Event _e;
};

}  // namespace

// The address space (which owns the memory) is made before the base class,
// which needs it at construction.
Sim_Process::Sim_Process(Sim_OS& os, int id)
    : Process(os, os.processor(), id, 0, new Sim_Address_Space(*this, id)), _os(os) {}

// The address space was made with new in the constructor and is freed here, before the members and
// the base class are destroyed.
Sim_Process::~Sim_Process() { delete &space(); }

int Sim_Process::go() {
  // A process without threads has nothing to start and returns 1. Otherwise the first thread
  // stands for the process, and run lets the others take their turns.
  if (threads().num_items() == 0) return 1;
  return thread_at(0)->go();
}

int Sim_Process::go(const DSL_Signal& signal) {
  if (threads().num_items() == 0) return 1;
  return thread_at(0)->go(signal);
}

void Sim_Process::create_loaded_modules(List<Loaded_Module*>& out, int, List<Module_Load_Info*>* infos) {
  // Without infos nothing is created; the count parameter is not used.
  if (!infos) return;
  for (Module_Load_Info* i : *infos) {
    unsigned n = static_cast<Sim_Module_Load_Info*>(i)->number;
    std::string name = module_names.count(n) ? module_names[n] : "C:\\APP\\MOD" + std::to_string(n);
    _rdr_modules.emplace_back(new Sim_Rdr_Module(IString(name.c_str()), _os.file_system()));
    // Module n gets one page at n times 0x100000, so module 3 begins at 0x300000 and modules of
    // different numbers do not overlap.
    unsigned begin = 0x100000u * n;
    Loaded_Section* section =
        new Loaded_Section(IString("1"), begin, PAGE, 1, space(), HSL_Disassembler::Mode_32_Bit);
    Loaded_Module* module = new Loaded_Module(nullptr, &space(), _rdr_modules.back().get(), long(n));
    section->set_module(module);
    module->add_loaded_section(section);
    space().add_loaded_module(*module);
    memory().map(begin, PAGE);
    out.append(module);
    // Observers are told last, when the module has its section, belongs to the space and its page
    // is mapped, so a handler can already read from it or plant traps in it.
    notify_module_added(*module);
  }
}

Loaded_Module* Sim_Process::load_module(unsigned n) {
  // info and the list are locals, which suffices because the modules are complete before the call
  // returns.
  Sim_Module_Load_Info info(n);
  List<Module_Load_Info*> infos(1);
  infos.append(&info);
  List<Loaded_Module*> made(1);
  create_loaded_modules(made, 1, &infos);
  return made[0];
}

Sim_Thread& Sim_Process::add_sim_thread(int id, unsigned ip) {
  Sim_Thread* t = new Sim_Thread(*this, id, ip);
  add_thread(t);
  return *t;
}

void Sim_Process::queue_run(Sim_Thread& first) { _os.test_dispatcher().queue_event(new Run_Event(*this, first)); }

void Sim_Process::queue_delivery(Sim_Thread& thread, const Sim_Event& event) {
  _os.test_dispatcher().queue_event(new Delivery_Event(*this, thread, event));
}

// Runs one instruction of t and returns what the debugger would hear of it, or None. Where the
// instruction pointer is left matters: TRAP and an unmapped fetch keep it in place, while RAISE,
// STORE and LOAD move it on before they report.
Sim_Event Sim_Process::execute(Sim_Thread& t) {
  Sim_Event e;
  if (!t.alive) return e;
  // A program trap that was reported is consumed when the thread resumes.
  if (t.reported_trap_at == t.ip && memory().byte(t.ip) == TRAP) t.ip += 1;
  // Cleared so that a later arrival at the same address is reported again. The test above also
  // looks at the byte: if a planted trap has been taken out since, the original instruction is
  // there and must run, not be skipped.
  t.reported_trap_at = 0;
  // Fetching from unmapped memory raises the access signal without moving, so resuming at the same
  // place raises it again.
  if (!memory().readable(t.ip)) {
    e.kind = Sim_Event::Signal;
    e.value = 0xC0000005u;
    return e;
  }
  unsigned char op = memory().byte(t.ip);
  // Read for one-byte instructions too, where it goes unused; word gives 0 past the mapped end.
  unsigned operand = memory().word(t.ip + 1);
  // An unknown opcode has length 0 and is counted as one byte, so that the thread still moves on.
  unsigned next = t.ip + (Sim_Disassembler::length_of(op) ? Sim_Disassembler::length_of(op) : 1);
  switch (op) {
    case NOP: case SPECIAL: t.ip = next; break;
    // Operands of CALL, JMP and LOOP are relative to the next instruction. A call from 0x1005 to
    // 0x1100 has next 0x100A and operand 0xF6. Backward jumps rely on unsigned wrap: from 0x1002
    // to 0x1000 the operand is 0xFFFFFFF9.
    case CALL: t.returns.push_back(next); t.ip = next + operand; break;
    case JMP: t.ip = next + operand; break;
    // Counts down first, then tests: a counter of 3 jumps twice and falls through on the third
    // pass. A counter of 0 wraps to the largest value and jumps.
    case LOOP: t.counter -= 1; t.ip = t.counter != 0 ? next + operand : next; break;
    case RET:
      // Returning from the outermost activation ends the thread, as EXIT does.
      if (t.returns.empty()) {
        t.alive = false;
        e.kind = Sim_Event::Terminating;
      } else {
        t.ip = t.returns.back();
        t.returns.pop_back();
      }
      break;
    case TRAP:
      t.reported_trap_at = t.ip;
      e.kind = Sim_Event::Trap;
      break;
    case EXIT:
      t.alive = false;
      e.kind = Sim_Event::Terminating;
      break;
    case RAISE:
      t.ip = next;
      e.kind = Sim_Event::Signal;
      e.value = operand;
      break;
    case STORE: {
      unsigned char b = static_cast<unsigned char>(t.counter);
      // Stores the low byte of the counter, then checks for a watchpoint. The value is thus
      // already in memory, and the thread past the instruction, when the hit is reported.
      memory().write(&b, operand, 1);
      t.ip = next;
      if (int id = sim_space().sim_watch().armed_at(operand)) {
        e.kind = Sim_Event::Watch;
        e.value = unsigned(id);
      }
      break;
    }
    case LOAD:
      t.ip = next;
      e.kind = Sim_Event::Module_Load;
      // LOAD has a one-byte operand, while the word also took in three bytes of what follows; the
      // mask drops them.
      e.value = operand & 0xFF;
      break;
    case SET: t.counter = operand; t.ip = next; break;
    default:
      t.ip = next;
      e.kind = Sim_Event::Signal;
      e.value = 0xC000001Cu;
      break;
  }
  return e;
}

void Sim_Process::run(Sim_Thread& first, int budget) {
  // Round robin, one instruction per thread in turn, from first; frozen and
  // ended threads do not run.
  std::vector<Sim_Thread*> order;
  // The thread that was told to go moves first, so its event comes before that of another thread
  // reached in the same round.
  order.push_back(&first);
  for (int i = 0; i < threads().num_items(); ++i)
    if (thread_at(i) != &first) order.push_back(&sim_thread(i));
  // The budget counts rounds, in each of which a runnable thread executes one instruction.
  for (int step = 0; step < budget; ++step) {
    bool any = false;
    for (Sim_Thread* t : order) {
      if (!t->alive || t->control_state() == DSL_Thread::Control_Frozen) continue;
      any = true;
      Sim_Event e = execute(*t);
      if (e.kind != Sim_Event::None) {
        // The run ends with the first event. Delivering it may change the threads or queue a new
        // run, after which this order would be out of date.
        deliver(*t, e);
        return;
      }
    }
    // All threads have ended or are frozen: the run ends without an event.
    if (!any) return;
  }
  // Reached when the budget is spent without an event; the counter lets a test notice a program
  // that loops for ever.
  ++runaway;
}

// The reason objects are locals and live just for the call to handle_signal, which must be done
// with them when it returns.
void Sim_Process::deliver(Sim_Thread& thread, const Sim_Event& event) {
  switch (event.kind) {
    case Sim_Event::Single_Step: {
      Single_Step_Reason r;
      thread.handle_signal(r);
      break;
    }
    case Sim_Event::Trap: {
      Trap_Reason r;
      thread.handle_signal(r);
      break;
    }
    case Sim_Event::Terminating: {
      Thread_Terminating_Reason r;
      thread.handle_signal(r);
      break;
    }
    case Sim_Event::Signal: {
      Sim_Signal_Info info(event.value);
      Signal_Reason r(info);
      thread.handle_signal(r);
      break;
    }
    case Sim_Event::Watch: {
      Watchpoint_Reason r(int(event.value));
      thread.handle_signal(r);
      break;
    }
    case Sim_Event::Module_Load: {
      Sim_Module_Load_Info info(event.value);
      List<Module_Load_Info*> infos(1);
      infos.append(&info);
      // In the waiting state nothing is running, so the load goes straight to the command and the
      // process stays stopped. During a run it arrives as a signal of the thread.
      if (is_cmd_waiting()) {
        get_cmd()->module_loaded(*this, &thread, 1, &infos);
      } else {
        Module_Load_Reason r(*this, 0, &infos);
        thread.handle_signal(r);
      }
      break;
    }
    case Sim_Event::None: break;
  }
}

// ---- operating system --------------------------------------------------------------------------

Sim_OS::Sim_OS(Test_Dispatcher& dispatcher, HSL_Processor& processor, RDR_Module_Reader& reader)
    : Operating_System(IString("SIMSVC"), dispatcher, processor, reader), full_masks(5), pass_only(1),
      _dispatcher(dispatcher) {
  // The order of the signals appended below is relied on: tests fetch access by index 0, and
  // create_new_signal takes other from index 3. The manager is made after the list is filled.
  for (DSL_Signal::Mask m : {5, 3, 2, 1, 0}) full_masks.append(m);
  pass_only.append(2);
  signal_list().append(new Signal(IString("access"), 0xC0000005u, 5, full_masks));
  signal_list().append(new Signal(IString("illegal"), 0xC000001Cu, 5, full_masks));
  signal_list().append(new Signal(IString("guard"), 0xC0010001u, 2, pass_only));
  signal_list().append(new Signal(IString("other"), 0u, 5, full_masks));
  set_signal_manager(new Signal_Manager(*this, signal_list()));
}

Sim_OS::~Sim_OS() {}

DSL_Signal* Sim_OS::create_new_signal(int id) {
  DSL_Signal* other = signal_list()[3];
  // The new signal takes over the mask now set for other in the first process, so a change the
  // user made there applies to unknown exceptions as well. Without a process, the default is used.
  DSL_Signal::Mask mask = processes().num_items() ? processes()[0]->signal_mask(*other) : other->default_mask();
  Signal* s = new Signal(IString("new"), unsigned(id), mask, full_masks);
  signal_list().append(s);
  signal_manager().add_signal(s);
  // Each process gets an entry for the new signal too, so that its masks keep step with the list
  // of signals.
  for (int i = processes().num_items() - 1; i >= 0; --i) static_cast<Process*>(processes()[i])->add_new_signal_mask(mask);
  return s;
}

Sim_Process& Sim_OS::new_process(int id, unsigned ip) {
  Sim_Process* p = new Sim_Process(*this, id);
  // The first thread exists before observers hear of the process, so a handler does not meet one
  // without threads.
  p->add_sim_thread(1, ip);
  add_process(p);
  notify_process_added(*p, DSL_Operating_System_Event_Handler::Process_Created);
  return *p;
}

World::World(bool with_product) {
  // Each object takes a reference to the one made before it: the reader needs the file system, the
  // system needs the reader. The destructor goes through them in reverse.
  fs.reset(new Sim_File_System(with_product ? &product : nullptr));
  reader.reset(new Sim_Module_Reader(IString(), *fs));
  os.reset(new Sim_OS(dispatcher, processor.processor(), *reader));
}

World::~World() {
  os.reset();
  reader.reset();
  fs.reset();
}

// ---- recorder ----------------------------------------------------------------------------------

void Recorder::note(const std::string& text) {
  _log.push_back(_name.empty() ? text : _name + ":" + text);
  if (then) {
    // The hook is copied and cleared before it is called. It thus runs once, even if it causes
    // further notes, and it may set a new then without destroying the function being executed.
    auto f = then;
    then = nullptr;
    f();
  }
}

void Recorder::load_failed(int id, CUL_Status::Code status, const IString& text) {
  note("load_failed " + std::to_string(id) + " " + std::to_string(status) + " " + text.c_str());
}

void Recorder::process_added(DSL_Process& p, Process_Add_Reason r) {
  note("process_added " + std::string(p.id().first_number().c_str()) + " " + std::to_string(r));
}

void Recorder::process_removed(const DSL_Process&, Process_Remove_Reason r) {
  note("process_removed " + std::to_string(r));
}

void Recorder::stopped(const IString& text, unsigned char reason) {
  note("process_stopped '" + std::string(text.c_str()) + "' " + std::to_string(reason));
}

void Recorder::thread_removed(DSL_Thread& t, Thread_Remove_Reason r) {
  note("thread_removed " + id_of(t) + " " + std::to_string(r));
}

void Recorder::signaled(DSL_Thread& t, const DSL_Signal& s, int handler, int retry) {
  // The fields are thread, signal, handler and retry, as in "signaled 1 3221225477 0 1". Tests
  // compare these texts literally, so a change of format breaks them.
  note("signaled " + id_of(t) + " " + std::to_string(s.id()) + " " + std::to_string(handler) + " " +
       std::to_string(retry));
}

void Recorder::trapped(DSL_Thread& t, List<DSL_Trap*>& traps) {
  // The count is 0 when the program's own trap instruction caused the stop, since no trap of the
  // debugger triggered.
  note("trapped " + id_of(t) + " " + std::to_string(traps.num_items()));
}

void Recorder::register_written(DSL_Thread& t, const HSL_Register& r) {
  note("register_written " + id_of(t) + " " + std::string(r.name().c_str()));
}

}  // namespace sim
