#include "hfsession.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include "spinwait.hpp"

namespace {

// How long a waiting host thread runs the events itself before it leaves
// them to the dispatcher's thread.
constexpr std::chrono::milliseconds kServe(1);

// Runs a function on the dispatcher's thread and tells the waiting host.
class Call_Event : public CUL_Event {
 public:
  struct State {
    std::atomic<bool> done{false};
    spin_wait::Changes changes;  // noted once done is set
  };
  Call_Event(const std::function<void()>& fn, std::shared_ptr<State> state) : _fn(fn), _state(std::move(state)) {}
  void handle_it() override {
    _fn();
    _state->done.store(true, std::memory_order_release);
    _state->changes.note();
  }

 private:
  std::function<void()> _fn;
  std::shared_ptr<State> _state;
};

}  // namespace

Host_Session::Host_Session(const IString& message_file) : host(message_file) {}

Host_Session::~Host_Session() {
  if (os) on_dispatcher([this] { delete os; }, std::chrono::minutes(1));
  host.dispatcher.flush_queue();
}

void Host_Session::attach(DSL_Operating_System* o) {
  os = o;
  if (os) os->add_event_handler(obs);
}

bool Host_Session::on_dispatcher(const std::function<void()>& fn, std::chrono::milliseconds limit) {
  if (host.dispatcher.on_dispatcher_thread()) {
    fn();
    return true;
  }
  bool failed = false;
  if (host.dispatcher.run_here(fn, failed)) return !failed;
  auto state = std::make_shared<Call_Event::State>();
  host.dispatcher.queue_event(new Call_Event(fn, state));
  auto done = [&] { return state->done.load(std::memory_order_acquire); };
  return spin_wait::wait(state->changes, done, std::chrono::steady_clock::now() + limit);
}

template <class Find, class Wait>
bool Host_Session::wait_until(const Find& find, const Wait& wait, std::chrono::milliseconds limit) {
  // The events that bring the line mostly come within microseconds: this
  // thread runs them itself for a short while, then leaves them to the
  // dispatcher's thread and waits for the line.
  // The time counts from the first look at the clock, once the line was
  // not there within the serving thread's spin: a line that comes that soon
  // costs no reading of the clock.
  size_t next = _mark;
  int at = -1;
  auto found = [&] { return (at = find(next)) >= 0; };
  const std::chrono::milliseconds serving = std::min(limit, kServe);
  // Given by reference, the test is wrapped without an allocation.
  if (!host.dispatcher.serve_for(std::cref(found), serving)) at = wait(next, limit - serving);
  if (at < 0) return false;
  _mark = static_cast<size_t>(at) + 1;
  host.dispatcher.flush_queue();
  return true;
}

std::string Host_Session::wait(const std::string& prefixes, std::chrono::milliseconds limit) {
  std::string line;
  bool found = wait_until([&](size_t& next) { return obs.find_any(prefixes, next, line); },
                          [&](size_t from, std::chrono::milliseconds left) {
                            return obs.wait_for_any(prefixes, from, left, line);
                          },
                          limit);
  if (!found) line.clear();
  return line;  // not copied
}

bool Host_Session::wait_event(unsigned kinds, Host_Event& event, std::chrono::milliseconds limit) {
  return wait_until([&](size_t& next) { return obs.find_event(kinds, next, event); },
                    [&](size_t from, std::chrono::milliseconds left) {
                      return obs.wait_for_event(kinds, from, left, event);
                    },
                    limit);
}

DSL_Process* Host_Session::load(const std::string& program, const std::string& args,
                                DSL_Operating_System::Child_Processing_Status child, std::string& failure) {
  mark();
  on_dispatcher([&] { os->load(1, IString(program.c_str()), IString(args.c_str()), nullptr, child); });
  Host_Event loaded;
  if (!wait_event(Host_Event::kinds({Host_Event::Load_Completed, Host_Event::Load_Failed}), loaded)) {
    failure = "no answer to the load";
    return nullptr;
  }
  if (loaded.kind == Host_Event::Load_Failed) {
    failure = loaded.text.empty() ? "the engine refused the load" : loaded.text;
    return nullptr;
  }
  Host_Event stop;
  if (!wait_event(Host_Event::bit(Host_Event::Process_Stopped), stop)) {
    failure = "the program did not stop at its start";
    return nullptr;
  }
  process = obs.process();
  return process;
}

int Host_Session::request(const std::function<int()>& fn) {
  int answer = -1;
  mark();
  on_dispatcher([&] { answer = fn(); });
  return answer;
}

void Host_Session::terminate() {
  if (!process) return;
  // The removal is looked for among the lines the termination causes; the
  // mark stays, so that notifications heard before it (another process's
  // thread ending, say) can still be waited for.
  size_t from = obs.size();
  on_dispatcher([&] { os->terminate_process(*process); }, std::chrono::minutes(1));
  obs.wait_for("process_removed", from);
  host.dispatcher.flush_queue();
  process = nullptr;
}
