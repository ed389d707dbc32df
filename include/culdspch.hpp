// The interfaces through which the debug services hand events to the host
// (CUL_Dispatcher, CUL_Event), the breakpoint condition (CUL_Condition) and
// the host's product object (CUL_Product).
#pragma once

#include <cstdint>
#include <cullist.hpp>
#include <rt/istring.hpp>

class DSL_Thread;

// A parameter type of the dispatcher interface; nothing implements it.
class CUL_KESH3_SIGCHLD_Handler;

// An event queued to the host; the dispatcher owns it once queued and runs
// handle_it on its own thread.
class CUL_Event {
 public:
  virtual void handle_it() = 0;  // slot 0
  virtual ~CUL_Event() {}        // slot 1
};

// The host supplies the working subclass; every base operation ends the
// program.
class CUL_Dispatcher {
 public:
  CUL_Dispatcher() {}
  virtual void deregister_for_SIGCHLD(CUL_KESH3_SIGCHLD_Handler& handler);  // slot 0
  virtual void flush_queue();                                              // slot 1
  // Takes ownership of event; may be called from any thread.
  virtual void queue_event(CUL_Event* event);                              // slot 2
  virtual void register_for_SIGCHLD(CUL_KESH3_SIGCHLD_Handler& handler);    // slot 3
  virtual ~CUL_Dispatcher() {}                                             // slot 4

  CUL_Dispatcher(const CUL_Dispatcher&) = delete;
  CUL_Dispatcher& operator=(const CUL_Dispatcher&) = delete;
};

// Condition of a breakpoint; the base is true for every thread.
class CUL_Condition {
 public:
  virtual int is_true(DSL_Thread* thread) const;  // slot 0
  virtual ~CUL_Condition() {}
};

// The host's product object. The library calls only slot 6.
class CUL_Product {
 public:
  explicit CUL_Product(CUL_Dispatcher& dispatcher) : _reserved(0), _dispatcher(dispatcher) {}

  virtual IString& name(IString& out) const = 0;               // slot 0
  virtual IString& version(IString& out) const = 0;            // slot 1
  virtual IString& install_directory(IString& out) const = 0;  // slot 2
  virtual IString& message_file(IString& out) const = 0;       // slot 3
  virtual IString& help_file(IString& out) const = 0;          // slot 4
  virtual int option(unsigned number) const = 0;               // slot 5
  // Appends the names of the libraries of group code (the object-model
  // loader asks for code 8 and takes the first name as its plug-in); the
  // caller owns the new strings.
  virtual void names(List<IString*>& out, unsigned code) const = 0;  // slot 6
  virtual ~CUL_Product() {}

  CUL_Dispatcher& dispatcher() const { return _dispatcher; }

 private:
  std::uint32_t _reserved;
  CUL_Dispatcher& _dispatcher;
};
