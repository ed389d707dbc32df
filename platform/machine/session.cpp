// The session manager and the process services over the emulated machine.
#include "machine.hpp"

#include <tarn/process.h>
#include <tarn/session.h>

#include <cstring>

using namespace tmach;

namespace {

// Guards both the id table and the counter. It is released before a ProcessLock is taken or a
// process is killed, so the two kinds of lock are not nested here.
std::mutex g_sessions_m;
std::map<uint32_t, uint32_t> g_sessions;   // session id -> pid
uint32_t g_next_session = 1;

// Any loader code without a case of its own is reported as a bad executable format.
TRC to_trc(uint32_t rc) {
  switch (rc) {
    case TSYS_E_FILE_NOT_FOUND: return TRC_FILE_NOT_FOUND;
    case TSYS_E_MOD_NOT_FOUND: return TRC_MOD_NOT_FOUND;
    case TSYS_E_PROC_NOT_FOUND: return TRC_PROC_NOT_FOUND;
    case TSYS_E_NOT_ENOUGH_MEMORY: return TRC_NOT_ENOUGH_MEMORY;
    default: return TRC_BAD_EXE_FORMAT;
  }
}

// The address is used directly as a host pointer. Reading stops at the first NUL or after max
// characters, so an unterminated string comes back cut; address 0 gives an empty string.
std::string c_string(TULONG addr, size_t max) {
  if (!addr) return {};
  const char* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(addr));
  return std::string(s, strnlen(s, max));
}

// An environment block: entries, each NUL-terminated, up to an empty one.
std::string env_block(TULONG addr) {
  if (!addr) return std::string(1, '\0');
  const char* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(addr));
  std::string out;
  size_t i = 0;
  // For "A=1", "B=2" and the closing NUL, i goes 0, 4, 8 and stops at s[8], giving the same 9
  // bytes. The 0x10000 limit ends the scan of a block without an empty entry.
  while (i < 0x10000 && s[i]) {
    size_t n = strnlen(s + i, 0x10000 - i);
    out.append(s + i, n);
    out += '\0';
    i += n + 1;
  }
  out += '\0';
  return out;
}

// Depth first: with tree set, descendants are killed before their parent. A pid that is no longer
// found is skipped.
void kill_tree(uint32_t pid, bool tree) {
  if (tree)
    for (auto& c : Machine::get().children(pid)) kill_tree(c->pid, true);
  if (auto p = Machine::get().find(pid)) kill_process(*p, XCPT_PROCESS_TERMINATE);
}

}  // namespace

TARN_API TRC DosStartSession(TSTARTDATA* sd, TULONG* session, TPID* pid) {
  if (!sd || sd->Length < sizeof(TSTARTDATA) || !sd->PgmName || sd->TraceOpt > 2)
    return TRC_SMG_INVALID_START_DATA;
  std::string program = c_string(sd->PgmName, 260);
  std::string args = c_string(sd->PgmInputs, 0x1000);
  std::string env = env_block(sd->Environment);
  std::string failed;
  uint32_t rc = 0;
  std::string host = host_path_of(program);
  auto p = create_process(program, host, args, env, sd->TraceOpt, 0, failed, rc);
  if (!p) {
    if (sd->ObjectBuffer && sd->ObjectBuffLen) {
      char* out = reinterpret_cast<char*>(static_cast<uintptr_t>(sd->ObjectBuffer));
      // One byte is kept for the NUL: a 12-character name in an 8-byte buffer is cut to 7
      // characters.
      size_t n = std::min<size_t>(failed.size(), sd->ObjectBuffLen - 1);
      std::memcpy(out, failed.data(), n);
      out[n] = '\0';
    }
    return to_trc(rc);
  }
  uint32_t sid;
  {
    std::lock_guard<std::mutex> g(g_sessions_m);
    sid = g_next_session++;
    g_sessions[sid] = p->pid;
  }
  {
    ProcessLock lk(*p);
    p->session = sid;
    p->term_queue = c_string(sd->TermQ, 260);
  }
  if (session) *session = sid;
  if (pid) *pid = p->pid;
  // Comes last, so the session id and termination queue are set before the program runs. With a
  // nonzero TraceOpt the process is not set running here.
  if (sd->TraceOpt == 0) run_free(p);
  return TRC_OK;
}

TARN_API TRC DosStopSession(TULONG, TULONG session) {
  uint32_t pid;
  {
    std::lock_guard<std::mutex> g(g_sessions_m);
    auto it = g_sessions.find(session);
    if (it == g_sessions.end()) return TRC_SMG_INVALID_SESSION_ID;
    pid = it->second;
  }
  kill_tree(pid, true);   // the session's program and the programs it started
  return TRC_OK;
}

TARN_API TRC DosKillProcess(TULONG action, TPID pid) {
  auto p = Machine::get().find(pid);
  if (!p) return TRC_INVALID_PROCID;
  {
    // The lock covers only this test and is dropped before kill_tree, which finds the process
    // again by pid. An ended process gets the same answer as an unknown one.
    ProcessLock lk(*p);
    if (p->ended) return TRC_INVALID_PROCID;
  }
  kill_tree(pid, action == TDKP_PROCESSTREE);
  return TRC_OK;
}

TARN_API TRC DosQueryAppType(const char* program, TULONG* flags) {
  if (!program || !flags) return TRC_INVALID_PARAMETER;
  File_Image file;
  if (!file.open(host_path_of(program))) return TRC_FILE_NOT_FOUND;
  uint32_t f = 0;
  if (!lx_app_type(file, f)) return TRC_BAD_EXE_FORMAT;
  *flags = f;
  return TRC_OK;
}

TARN_API TRC DosQueryModuleName(THANDLE module, TULONG length, char* buffer) {
  auto m = Machine::get().module(module);
  if (!m) return TRC_INVALID_HANDLE;
  if (!buffer || length == 0) return TRC_INVALID_PARAMETER;
  // The terminator counts: a 10-character path needs a length of 11. A shorter buffer is left
  // untouched.
  if (m->path.size() + 1 > length) return TRC_BUFFER_OVERFLOW;
  std::memcpy(buffer, m->path.c_str(), m->path.size() + 1);
  return TRC_OK;
}

// Returns the full output size, not the number of bytes copied, so a null buffer asks for the size
// and a result of length or more means the copy was cut.
TARN_API TULONG TarnQueryProcessOutput(TPID pid, char* buffer, TULONG length) {
  auto p = Machine::get().find(pid);
  if (!p) return 0;
  ProcessLock lk(*p);
  if (buffer && length) {
    size_t n = std::min<size_t>(p->output.size(), length - 1);
    std::memcpy(buffer, p->output.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<TULONG>(p->output.size());
}

// A process still running gives the same error as an unknown pid; the exit code is available only
// once ended is set.
TARN_API TRC TarnQueryProcessResult(TPID pid, TULONG* result) {
  auto p = Machine::get().find(pid);
  if (!p || !result) return TRC_INVALID_PROCID;
  ProcessLock lk(*p);
  if (!p->ended) return TRC_INVALID_PROCID;
  *result = p->exit_code;
  return TRC_OK;
}
