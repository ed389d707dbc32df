#include "harness.hpp"

#include <unistd.h>

#include <atomic>

namespace mt {

std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << "{cmd " << n.cmd << " tid " << n.tid << " value 0x" << std::hex << n.value
            << " addr 0x" << n.addr << " buffer 0x" << n.buffer << " len 0x" << n.len
            << " index " << std::dec << n.index << "}";
}

Session::Session(const std::string& file, unsigned trace, const std::string& args) {
  static std::atomic<int> n{0};
  queue_name = "\\QUEUES\\MACHTEST\\Q" + std::to_string(getpid()) + "_" + std::to_string(n++);
  EXPECT_EQ(DosCreateQueue(&termq, TQUE_FIFO, queue_name.c_str()), TRC_OK);
  std::string path = debuggee(file);
  static const char env[] = "A=1\0B=2\0\0";
  TSTARTDATA sd{};
  char objbuf[260] = {};
  sd.Length = sizeof sd;
  sd.Related = 1;
  sd.FgBg = 1;
  sd.TraceOpt = static_cast<TUSHORT>(trace);
  sd.PgmTitle = reinterpret_cast<uintptr_t>("test");
  sd.PgmName = reinterpret_cast<uintptr_t>(path.c_str());
  sd.PgmInputs = reinterpret_cast<uintptr_t>(args.c_str());
  sd.TermQ = reinterpret_cast<uintptr_t>(queue_name.c_str());
  sd.Environment = reinterpret_cast<uintptr_t>(env);
  sd.InheritOpt = 1;
  sd.ObjectBuffer = reinterpret_cast<uintptr_t>(objbuf);
  sd.ObjectBuffLen = sizeof objbuf;
  start_rc = DosStartSession(&sd, &sid, &pid);
}

Session::~Session() {
  if (pid) DosKillProcess(TDKP_PROCESS, pid);   // not examined: it may have ended
  if (termq) DosCloseQueue(termq);
}

DEBUG32 Session::request(int32_t cmd, uint32_t tid, uint32_t value, uint32_t addr, TPID for_pid) {
  DEBUG32 d{};
  d.Pid = for_pid ? for_pid : pid;
  d.Tid = tid;
  d.Cmd = cmd;
  d.Value = value;
  d.Addr = addr;
  EXPECT_EQ(DosDebug(&d), TRC_OK);
  return d;
}

std::vector<uint32_t> Session::connect(TPID which) {
  std::vector<uint32_t> mods;
  TPID p = which ? which : pid;
  DEBUG32 c = request(TDBG_C_CONNECT, 0, 1, 1, p);
  EXPECT_EQ(c.Cmd, TDBG_N_SUCCESS);
  for (int i = 0; i < 20; ++i) {
    DEBUG32 d = request(TDBG_C_STOP, 0, 0, 0, p);
    if (d.Cmd == TDBG_N_MODULE_LOAD) {
      mods.push_back(d.Value);
      continue;
    }
    EXPECT_EQ(d.Cmd, TDBG_N_SUCCESS);
    break;
  }
  return mods;
}

DEBUG32 Session::go_until_stop(std::vector<Note>* passed) {
  for (int i = 0; i < 1000; ++i) {
    DEBUG32 d = go(0);
    switch (d.Cmd) {
      case TDBG_N_THREAD_CREATE:
      case TDBG_N_THREAD_TERM:
      case TDBG_N_MODULE_LOAD:
      case TDBG_N_MODULE_FREE:
      case TDBG_N_NEW_PROC:
        if (passed) passed->push_back(note(d));
        continue;
      default: return d;
    }
  }
  ADD_FAILURE() << "no stop";
  return {};
}

namespace {

bool transfer(TPID pid, int32_t cmd, uint32_t addr, const void* host, uint32_t len) {
  DEBUG32 d{};
  d.Pid = pid;
  d.Cmd = cmd;
  d.Addr = addr;
  d.Buffer = reinterpret_cast<uintptr_t>(host);
  d.Len = len;
  return DosDebug(&d) == TRC_OK && d.Cmd == TDBG_N_SUCCESS;
}

}  // namespace

bool Session::read(uint32_t addr, void* out, uint32_t len) {
  return transfer(pid, TDBG_C_READ_MEM, addr, out, len);
}

bool Session::write(uint32_t addr, const void* in, uint32_t len) {
  return transfer(pid, TDBG_C_WRITE_MEM, addr, in, len);
}

DEBUG32 Session::fpu(int32_t cmd, uint32_t tid, TDBG_FPU_AREA& area, uint32_t len) {
  DEBUG32 d{};
  d.Pid = pid;
  d.Tid = tid;
  d.Cmd = cmd;
  d.Value = 1;
  d.Buffer = reinterpret_cast<uintptr_t>(&area);
  d.Len = len;
  EXPECT_EQ(DosDebug(&d), TRC_OK);
  return d;
}

DEBUG32 Session::set_watch(uint32_t addr, uint32_t len) {
  DEBUG32 w{};
  w.Pid = pid;
  w.Cmd = TDBG_C_SET_WATCH;
  w.Addr = addr;
  w.Len = len;
  w.Value = TDBG_WATCH_DEFAULT;
  EXPECT_EQ(DosDebug(&w), TRC_OK);
  return w;
}

uint32_t Session::read32(uint32_t addr) {
  uint32_t v = 0xDEADBEEF;
  EXPECT_TRUE(read(addr, &v, 4));
  return v;
}

std::string Session::output() {
  char buf[4096];
  TarnQueryProcessOutput(pid, buf, sizeof buf);
  return buf;
}

uint32_t Session::termination_element() {
  TREQUESTDATA req{};
  TULONG len = 0;
  void* data = nullptr;
  TBYTE prio = 0;
  EXPECT_EQ(DosReadQueue(termq, &req, &len, &data, 0, TDCWW_WAIT, &prio, 0), TRC_OK);
  EXPECT_EQ(len, sizeof(TTERMINFO));
  if (data) {
    EXPECT_EQ(static_cast<TTERMINFO*>(data)->session, sid);
  }
  return req.code;
}

}  // namespace mt
