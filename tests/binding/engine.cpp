/*
 * Drives a debuggee through the debug services and turns time-outs and refused requests into test
 * failures. A run sends its request, then waits for the resulting notification line. Traps, memory
 * and registers are reached inside on_dispatcher, with results handed back through captured
 * locals.
 */
#include "engine.hpp"

#include <cstdlib>
#include <cstring>

#include "tarndsl.hpp"

namespace bt {

namespace {

const char* message_file() {
  const char* m = getenv("DBGSVC_MESSAGES");
  return m ? m : "DBGSVC.MSG";
}

}  // namespace

Engine::Engine() : Host_Session(IString(message_file())) {
  attach(start_dsl(host.dispatcher, *host.processor, host.reader));
}

std::string Engine::wait(const std::string& prefixes) {
  std::string line = Host_Session::wait(prefixes);
  // Empty means the wait ran out; the failure lists the lines heard, and the caller still gets the
  // empty string.
  if (line.empty()) {
    std::string heard;
    for (const std::string& l : obs.lines()) heard += "  " + l + "\n";
    ADD_FAILURE() << "no \"" << prefixes << "\"; heard:\n" << heard;
  }
  return line;
}

DSL_Process* Engine::load(const std::string& file, const std::string& args,
                          DSL_Operating_System::Child_Processing_Status child) {
  std::string failure;
  DSL_Process* p = Host_Session::load(debuggee(file), args, child, failure);
  EXPECT_TRUE(p) << failure;
  return p;
}

std::string Engine::run(const std::function<int()>& fn, const std::string& until) {
  int answer = request(fn);
  EXPECT_EQ(answer, 0) << "request refused";
  // A non-zero answer returns an empty string without waiting for a notification.
  if (answer != 0) return "";
  return wait(until);
}

DSL_Trap* Engine::trap_at(uint32_t address) {
  DSL_Trap* trap = nullptr;
  on_dispatcher([&] {
    DSL_Address_Space& space = process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(address)));
    trap = space.add_trap(*at, 0, 1, 0, 1, nullptr, nullptr);
  });
  return trap;
}

uint32_t Engine::read32(uint32_t address) {
  uint32_t v = 0;
  on_dispatcher([&] {
    DSL_Address_Space& space = process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(address)));
    Byte_String out;
    // A short read leaves v at 0, which looks the same as a stored 0.
    if (space.read(out, *at, 4) == 4) std::memcpy(&v, out.bytes(), 4);
  });
  return v;
}

uint32_t Engine::reg(int id) {
  uint32_t v = 0;
  on_dispatcher([&] {
    Bit_Pattern value;
    HSL_Register::Value_Attribute a;
    HSL_Register* r = host.processor->find_register(id);
    // An unknown id or a failed read also gives 0.
    if (r && thread().read(value, *r, a) == 0) v = static_cast<unsigned>(value);
  });
  return v;
}

DSL_Thread& Engine::thread() const {
  DSL_Thread* t = obs.last_thread();
  // With no last thread observed, the first one serves, so the process must be set and have a
  // thread.
  if (!t) t = process->threads()[0];
  return *t;
}

TPID Engine::pid() const { return static_cast<TPID>(std::stoul(process->id().first_number().c_str())); }

}  // namespace bt
