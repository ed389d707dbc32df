#include "engine.hpp"

#include <tarnfix.hpp>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tarndsl.hpp"

namespace bt {

std::string debuggee(const std::string& file) {
  const char* dir = getenv("TARN_DEBUGGEES");
  return std::string(dir ? dir : ".") + "/" + file;
}

std::map<std::string, uint32_t> symbols(const std::string& stem) {
  std::ifstream f(debuggee(stem + ".map"));
  std::stringstream ss;
  ss << f.rdbuf();
  tarnfix::NasmMap map;
  std::string error;
  EXPECT_TRUE(tarnfix::parse_nasm_map(ss.str(), map, error)) << error;
  return {map.symbols.begin(), map.symbols.end()};
}

namespace {

const char* message_file() {
  const char* m = getenv("DBGSVC_MESSAGES");
  return m ? m : "DBGSVC.MSG";
}

class Call_Event : public CUL_Event {
 public:
  Call_Event(const std::function<void()>& fn, std::mutex& m, std::condition_variable& cv, bool& done)
      : _fn(fn), _m(m), _cv(cv), _done(done) {}
  void handle_it() override {
    _fn();
    std::lock_guard<std::mutex> hold(_m);
    _done = true;
    _cv.notify_all();
  }

 private:
  std::function<void()> _fn;
  std::mutex& _m;
  std::condition_variable& _cv;
  bool& _done;
};

}  // namespace

Engine::Engine() : host(IString(message_file())) {
  os = start_dsl(host.dispatcher, *host.processor, host.reader);
  os->add_event_handler(obs);
}

Engine::~Engine() {
  delete os;
  host.dispatcher.flush_queue();
}

void Engine::on_dispatcher(const std::function<void()>& fn) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  host.dispatcher.queue_event(new Call_Event(fn, m, cv, done));
  std::unique_lock<std::mutex> hold(m);
  ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(20), [&] { return done; })) << "dispatcher did not answer";
}

std::string Engine::wait(const std::string& prefix) {
  int at = obs.wait_for(prefix, _mark);
  if (at < 0) {
    std::string heard;
    for (const std::string& l : obs.lines()) heard += "  " + l + "\n";
    ADD_FAILURE() << "no \"" << prefix << "\"; heard:\n" << heard;
    return "";
  }
  _mark = static_cast<size_t>(at) + 1;
  host.dispatcher.flush_queue();
  return obs.lines()[static_cast<size_t>(at)];
}

DSL_Process* Engine::load(const std::string& file, const std::string& args,
                          DSL_Operating_System::Child_Processing_Status child) {
  mark();
  os->load(1, IString(debuggee(file).c_str()), IString(args.c_str()), nullptr, child);
  if (wait("load_").rfind("load_completed", 0) != 0) return nullptr;
  if (wait("process_stopped").empty()) return nullptr;
  process = obs.process();
  return process;
}

std::string Engine::run(const std::function<int()>& request, const std::string& until) {
  mark();
  int answer = -1;
  on_dispatcher([&] { answer = request(); });
  EXPECT_EQ(answer, 0) << "request refused";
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
    if (r && thread().read(value, *r, a) == 0) v = static_cast<unsigned>(value);
  });
  return v;
}

DSL_Thread& Engine::thread() const {
  DSL_Thread* t = obs.last_thread();
  if (!t) t = process->threads()[0];
  return *t;
}

void Engine::terminate() {
  mark();
  on_dispatcher([&] { os->terminate_process(*process); });
  wait("process_removed");
  process = nullptr;
}

}  // namespace bt
