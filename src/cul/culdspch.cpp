// Base dispatcher (every operation is the host's) and the base condition.
#include <culdspch.hpp>

#include <rt/assert.hpp>

// Supplies the base dispatcher, whose four operations only raise an assertion naming the
// unsupported request, so a host has to provide its own, and a base condition that holds for
// whichever thread it is given.
void CUL_Dispatcher::deregister_for_SIGCHLD(CUL_KESH3_SIGCHLD_Handler&) {
  TARN_ASSERT_MSG("Deregister for SIGCHLD not supported by dispatcher", "CULDSPCH");
}

void CUL_Dispatcher::flush_queue() {
  TARN_ASSERT_MSG("Flush queue not supported by dispatcher", "CULDSPCH");
}

void CUL_Dispatcher::queue_event(CUL_Event*) {
  TARN_ASSERT_MSG("Queue event not supported by dispatcher", "CULDSPCH");
}

void CUL_Dispatcher::register_for_SIGCHLD(CUL_KESH3_SIGCHLD_Handler&) {
  TARN_ASSERT_MSG("Register for SIGCHLD not supported by dispatcher", "CULDSPCH");
}

// The thread is never looked at, so null is accepted too.
int CUL_Condition::is_true(DSL_Thread*) const { return 1; }
