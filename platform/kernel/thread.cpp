// Threads of the debugger's own process: ids, _beginthread, IThread,
// DosWaitThread, DosSleep and the information blocks.
#include <tarn/process.h>
#include <tarn/thread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Started {
  bool ended = false;
};

struct Registry {
  std::mutex m;
  std::condition_variable cv;
  TTID next = 2;
  std::map<TTID, std::shared_ptr<Started>> started;   // threads we started, until waited for
};

Registry& registry() {
  static Registry r;
  return r;
}

thread_local TTID t_tid = 0;

TTID allocate_tid() {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  return r.next++;
}

struct Blocks {
  TTIB2 tib2{};
  TTIB tib{};
};
thread_local Blocks t_blocks;
TPIB g_pib{};

// Starts fn on a std::thread with the id given before it runs, so the
// caller can wait for it at once.
TTID launch(std::function<void()> fn) {
  auto& r = registry();
  TTID tid = allocate_tid();
  auto state = std::make_shared<Started>();
  {
    std::lock_guard<std::mutex> g(r.m);
    r.started[tid] = state;
  }
  try {
    std::thread([tid, state, fn = std::move(fn)] {
      t_tid = tid;
      fn();
      auto& reg = registry();
      std::lock_guard<std::mutex> g(reg.m);
      state->ended = true;
      reg.cv.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard<std::mutex> g(r.m);
    r.started.erase(tid);
    return 0;
  }
  return tid;
}

}  // namespace

TARN_API TTID TarnCurrentThreadId() {
  if (t_tid == 0) {
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid())
      t_tid = 1;
    else
      t_tid = allocate_tid();
  }
  return t_tid;
}

TARN_API int _beginthread(void (*fn)(void*), void*, unsigned, void* arg) {
  if (!fn) return -1;
  TTID tid = launch([fn, arg] { fn(arg); });
  return tid ? static_cast<int>(tid) : -1;
}

TARN_API TRC DosWaitThread(TTID* tid, TULONG wait) {
  if (!tid) return TRC_INVALID_PARAMETER;
  auto& r = registry();
  std::unique_lock<std::mutex> lk(r.m);
  auto done = [&](TTID& which) {
    for (auto& kv : r.started) {
      if ((*tid == 0 || kv.first == *tid) && kv.second->ended) {
        which = kv.first;
        return true;
      }
    }
    return false;
  };
  if (*tid != 0 && !r.started.count(*tid)) return TRC_INVALID_THREADID;
  if (*tid == 0 && r.started.empty()) return TRC_INVALID_THREADID;
  TTID which = 0;
  if (wait == TDCWW_THREAD_NOWAIT) {
    if (!done(which)) return TRC_THREAD_NOT_TERMINATED;
  } else {
    r.cv.wait(lk, [&] { return done(which); });
  }
  r.started.erase(which);
  *tid = which;
  return TRC_OK;
}

namespace {
std::atomic<TULONG> g_yields{0};
}  // namespace

TARN_API TULONG TarnQueryYieldCount() { return g_yields.load(); }

TARN_API TRC DosSleep(TULONG ms) {
  if (ms == 0) {
    ++g_yields;
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return TRC_OK;
}

TARN_API TRC DosGetInfoBlocks(TTIB** tib, TPIB** pib) {
  if (tib) {
    Blocks& b = t_blocks;
    b.tib2.tid = TarnCurrentThreadId();
    b.tib.tib2 = &b.tib2;
    *tib = &b.tib;
  }
  if (pib) {
    g_pib.pid = static_cast<TPID>(getpid());
    g_pib.parent = static_cast<TPID>(getppid());
    *pib = &g_pib;
  }
  return TRC_OK;
}

IThread::IThread() = default;
IThread::~IThread() = default;

void IThread::start(std::function<void()> fn, bool) { id_ = launch(std::move(fn)); }

void IThread::start(void (*fn)(void*), void* arg, bool window_manager) {
  start(std::function<void()>([fn, arg] { fn(arg); }), window_manager);
}
