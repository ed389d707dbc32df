// The window manager's model as the emulated machine uses it for programs.
#pragma once

#include <cstdint>

namespace tmach {

uint32_t wm_initialize(uint32_t pid, uint32_t tid);
// A queue owned by thread tid of process pid; 0 when it has one already.
uint32_t wm_create_queue(uint32_t pid, uint32_t tid);
bool wm_destroy_queue(uint32_t hmq);
// Sends a message to hmq on behalf of (pid, tid); answers the id to wait
// for, or 0 when the send completes at once (result 0).
uint32_t wm_send(uint32_t hmq, uint32_t pid, uint32_t tid, uint32_t msg, uint32_t mp1, uint32_t mp2);
// True (and the result) once the message id has been answered.
bool wm_reply_ready(uint32_t id, uint32_t& result);
uint32_t wm_queue_of(uint32_t pid, uint32_t tid);
void wm_thread_ended(uint32_t pid, uint32_t tid);
void wm_process_ended(uint32_t pid);

}  // namespace tmach
