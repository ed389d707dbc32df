// Helpers shared by the semaphore, queue and thread services.
#pragma once

#include <tarn/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "spinwait.hpp"

namespace tarn_sem {

// A name upper-cased, for comparisons without regard to case.
std::string fold_name(const char* name);

// Waits on cv until ready() holds or timeout_ms (TSEM_INDEFINITE_WAIT: no
// limit) passes; answers ready(). Whoever makes ready() hold notes it in
// changes and notifies cv.
bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const spin_wait::Changes& changes,
                TULONG timeout_ms, const std::function<bool()>& ready);

}  // namespace tarn_sem
