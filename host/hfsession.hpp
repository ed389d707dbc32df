// A debugging session as the host drives it: the host's services, one
// observer, the debug services' operating-system object, and the protocol
// helpers. Every request runs between events: on the calling thread while it
// holds the idle dispatcher, else on the dispatcher's thread; the host waits
// for the notifications a request causes.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "dslos.hpp"
#include "dslproc.hpp"
#include "hfsetup.hpp"
#include "hobs.hpp"

class Host_Session {
 public:
  explicit Host_Session(const IString& message_file);
  // Deletes the operating-system object (ending its processes) on the
  // dispatcher's thread.
  virtual ~Host_Session();
  Host_Session(const Host_Session&) = delete;
  Host_Session& operator=(const Host_Session&) = delete;

  // Takes the operating-system object over and observes it.
  void attach(DSL_Operating_System* os);
  // Runs fn between events (see above); false when it failed or did not
  // finish in time on the dispatcher's thread.
  bool on_dispatcher(const std::function<void()>& fn,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for a line starting with one of the prefixes (separated by '|')
  // after the mark, moves the mark past it and waits for the dispatcher to
  // finish what it queued; "" after the time limit.
  std::string wait(const std::string& prefixes,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The same for an event of one of the kinds (a set of Host_Event::bit);
  // false after the time limit.
  bool wait_event(unsigned kinds, Host_Event& event, std::chrono::milliseconds limit = std::chrono::seconds(20));
  void mark() { _mark = obs.size(); }
  size_t mark_position() const { return _mark; }
  // Loads the program and waits for its first stop; null on failure (the
  // engine's message for a failed load, or what went wrong, in failure).
  DSL_Process* load(const std::string& program, const std::string& args,
                    DSL_Operating_System::Child_Processing_Status child, std::string& failure);
  // Runs request on the dispatcher; its answer (-1 when it did not run).
  int request(const std::function<int()>& fn);
  // Terminates the current process and waits for its removal; the mark is
  // left where it was.
  void terminate();

  Host_Services host;
  Host_Observer obs;
  DSL_Operating_System* os = nullptr;
  DSL_Process* process = nullptr;

 private:
  // Waits for what find (from an index on) finds after the mark, as wait does.
  template <class Find, class Wait>
  bool wait_until(const Find& find, const Wait& wait, std::chrono::milliseconds limit);
  size_t _mark = 0;
};
