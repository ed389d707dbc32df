// Threads of the debugger's own process (stand-in): _beginthread, the
// class library's IThread, DosWaitThread and DosSleep.
//
// Every host thread has a Tarn thread id. The process's main thread (the one
// whose system thread id equals the process id) is thread 1; other threads get
// ids 2, 3, ... in the order they first need one (start, or a query of their
// id). Ids are not reused.
#pragma once

#include <tarn/kernel.h>

#include <functional>

extern "C" {

enum : TULONG { TDCWW_THREAD_WAIT = 0, TDCWW_THREAD_NOWAIT = 1 };
enum : TRC { TRC_INVALID_THREADID = 309, TRC_THREAD_NOT_TERMINATED = 294 };

// Starts fn(arg) on a new thread; answers its thread id, or -1 on failure.
// stack is ignored; stack_size is a hint.
TARN_API int _beginthread(void (*fn)(void*), void* stack, unsigned stack_size, void* arg);
// The calling thread's id.
TARN_API TTID TarnCurrentThreadId();
// Waits for thread *tid to end (TDCWW_THREAD_WAIT) or tests it (NOWAIT:
// TRC_THREAD_NOT_TERMINATED while it runs). *tid 0 waits for any thread
// started by _beginthread/IThread and answers its id. Unknown or ended ids
// answer TRC_INVALID_THREADID.
TARN_API TRC DosWaitThread(TTID* tid, TULONG wait);
// Sleeps; 0 yields the processor.
TARN_API TRC DosSleep(TULONG ms);
// Test control: how often DosSleep(0) has yielded in this process so far.
TARN_API TULONG TarnQueryYieldCount();

}  // extern "C"

// The class library's thread: starts a function on a thread of its own.
class IThread {
 public:
  IThread();
  ~IThread();  // does not end the thread
  IThread(const IThread&) = delete;
  IThread& operator=(const IThread&) = delete;

  // Starts fn on a new thread. window_manager asks for the thread to be set
  // up for window-manager calls (default on); the stand-in records it.
  void start(std::function<void()> fn, bool window_manager = true);
  void start(void (*fn)(void*), void* arg, bool window_manager = true);
  TTID id() const { return id_; }
  bool isStarted() const { return id_ != 0; }

 private:
  TTID id_ = 0;
};
