// Waiting in tests for what they expect to happen, with a time limit instead
// of a fixed delay, so a loaded machine makes a test slower, never wrong.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testwait {

// Generous: only a test that is going to fail waits this long.
constexpr std::chrono::seconds kLimit{30};

// Polls ready() until it holds or the limit passes; answers ready().
template <class Ready>
bool until(Ready ready, std::chrono::milliseconds limit = kLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The calling thread's id in the kernel, for thread_asleep.
inline pid_t own_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether a thread of this process is blocked in the kernel (sleeping in a
// wait), as /proc shows its state.
inline bool thread_asleep(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state == 'S' || state == 'D';
}

// Waits until the thread whose id *tid holds (0 until the thread stored it)
// is blocked in the kernel.
template <class Tid>
bool until_asleep(const Tid& tid, std::chrono::milliseconds limit = kLimit) {
  return until([&] { return tid != 0 && thread_asleep(tid); }, limit);
}

}  // namespace testwait
