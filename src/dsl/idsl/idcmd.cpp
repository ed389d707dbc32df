#include "idcmd.hpp"

#include "dslbase.hpp"
#include "idaspc.hpp"
#include "idproc.hpp"
#include "idsig.hpp"
#include "idthrd.hpp"
#include "idtrace.hpp"
#include "idzub.hpp"
#include <rt/assert.hpp>

static const char* const SOURCE = "SRC\\DSL\\IDSL\\IDCCMD";

// ---- reasons ----------------------------------------------------------------------

void Reason::init(Thread& thread) {
  thread.update_current_address();
  // The repetition of a hit already reported triggers nothing: the command
  // state hops the thread over its trap as over one whose condition failed.
  // The triggered lists stay in the trap manager; no copy is needed here.
  if (thread.repeats_reported_trap())
    thread.trap_manager().triggered_traps_clear();
  else
    thread.trap_manager().triggered_traps(&thread);
}

void Trap_Reason::do_it(const Command& command, Thread& thread) {
  init(thread);
  Reaction_Trace trace(thread, command, "trap");
  command.trap(thread);
}

void Single_Step_Reason::do_it(const Command& command, Thread& thread) {
  if (thread.owner().is_cmd_a_hop_cmd()) {
    thread.update_current_address();
    thread.trap_manager().triggered_traps_clear();
  } else {
    init(thread);
  }
  Reaction_Trace trace(thread, command, "single_step");
  command.single_step(thread);
}

void Thread_Terminating_Reason::do_it(const Command& command, Thread& thread) {
  init(thread);
  Reaction_Trace trace(thread, command, "thread_terminating");
  command.thread_terminating(thread);
}

void Module_Load_Reason::do_it(const Command& command, Thread& thread) {
  init(thread);
  Reaction_Trace trace(thread, command, "module_loaded");
  command.module_loaded(*_process, &thread, _initial, _infos);
}

// ---- common reactions -------------------------------------------------------------

int Command::trap_common(Thread& thread) const {
  if (thread.own_trap_length() || thread.trap_manager().trap_instr() == thread.current_instruction_bytes()) {
    thread.notify_trapped(nullptr);
    return 1;
  }
  int n = thread.take_triggered_user_traps().num_items();
  if (thread.trap_manager().vond_trap_hit() && n > 0) thread.notify_trapped(nullptr);
  return n;
}

void Command::stop_common(Thread& thread) const { thread.stop_common(1); }

void Command::continue_cmd(Thread& thread) const { thread.system_go(nullptr); }

void Command::single_step(Thread&) const { DSL_THROW(SOURCE, CUL_Status::Invalid_Request); }

void Command::watchpoint(Thread& thread, Reason& reason) const {
  if (thread.triggered_watchpoints(thread, reason))
    stop_common(thread);
  else
    thread.system_watchpoint_continue(*this);
}

void Command::thread_terminating(Thread& thread) const {
  Process& owner = thread.owner();
  // Another thread than the stepped one that ends within a hop over a trap
  // ends the hop as its single step would: the traps go back, the step's
  // among them, and the step goes on.
  if (owner.is_cmd_a_step_hop() && &thread != owner.get_controlling_thread() &&
      !thread.all_other_threads_frozen()) {
    single_step(thread);
    return;
  }
  // The thread a step runs for ended: the step cannot end where it was to
  // (nor go on single-stepping a thread that is gone), and the other
  // threads are not let run to the program's end. The program stops there.
  if (owner.is_stepping(thread)) {
    stop_process(thread, DM_SteppedThreadEnded);
    return;
  }
  owner.end_hop();
  if (!thread.all_other_threads_frozen()) {
    continue_cmd(thread);
    return;
  }
  thread.continue_termination();
  stop_process(thread, DM_ThreadEndedAllFrozen);
}

void Command::stop_process(Thread& thread, unsigned message) const {
  IString text;
  Process& process = thread.owner();
  process.os().get_message(text, message);
  process.prepare_for_stop(&thread);
  process.notify_stopped(text);
}

void Command::signal(Thread& thread, Signal_Reason& reason) const {
  Process& process = thread.owner();
  DSL_Signal* signal = thread.signal_manager().id_to_signal(reason.signal_id(thread));
  if (!signal) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  DSL_Signal::Mask mask = process.signal_mask(*signal);
  thread.system_signal_hook(reason);
  if (mask & DSL_Signal::Report) {
    if (_report_skip) {
      _report_skip = 0;
    } else {
      thread.notify_signaled(*signal, thread.is_exception_handler(), process.is_retry_ok(*signal));
      if (mask & DSL_Signal::Pass) _report_skip = 1;
    }
  }
  if (mask & DSL_Signal::Stop) {
    stop_common(thread);
  } else if (mask & DSL_Signal::Pass) {
    thread.thaw_internally_frozen_threads();
    thread.system_exception_go(signal);
  } else {
    thread.system_go(nullptr);
  }
}

void Command::module_loaded(Process& process, Thread* thread, int initial, List<Module_Load_Info*>* infos) const {
  List<Loaded_Module*> modules(2);
  process.create_loaded_modules(modules, initial, infos);
  if (infos) {
    List<Module_Load_Info*>* mod_info = infos;
    int num_modules = modules.num_items();
    TARN_ASSERT(num_modules == mod_info->num_items(), "IDCCMD");
  }
  if (initial) {
    if (process.system_continue_after_initial_load()) {
      process.trap_manager().install_new_traps();
      if (thread) continue_cmd(*thread);
    }
    return;
  }
  List<Load_Trap*> triggered = process.trap_manager().triggered_load_traps(modules, thread);
  if (triggered.num_items() > 0 && thread) {
    thread->notify_trapped(&triggered);
    return;
  }
  process.trap_manager().install_new_traps();
  if (thread) continue_cmd(*thread);
}

// ---- states outside the step-through family ----------------------------------------

void CmdT_Waiting::trap(Thread&) const { DSL_THROW(SOURCE, CUL_Status::Invalid_Request); }
void CmdT_Waiting::continue_cmd(Thread&) const { DSL_THROW(SOURCE, CUL_Status::Invalid_Request); }
void CmdT_Waiting::single_step(Thread& thread) const { Command::single_step(thread); }

void CmdT_Go::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  thread.go_internal();
}

void CmdT_Hop::single_step(Thread& thread) const {
  if (trap_common(thread)) return;
  thread.owner().set_cmd_go();
  thread.install_user_traps();
  thread.system_go(nullptr);
}

void CmdT_Hop::trap(Thread& thread) const {
  thread.uninstall_traps();
  single_step(thread);
}

void CmdT_Machine_Step::single_step(Thread& thread) const {
  if (trap_common(thread)) return;
  stop_common(thread);
}
void CmdT_Machine_Step::trap(Thread& thread) const { single_step(thread); }
void CmdT_Machine_Step::continue_cmd(Thread& thread) const { thread.machine_step_internal(nullptr); }

void CmdT_Machine_Step_Over::single_step(Thread& thread) const {
  if (trap_common(thread)) return;
  stop_common(thread);
}

// A thread stopped away from its step trap (on a user trap that did not
// trigger, or on one whose hit it has reported already) is single-stepped
// over it with every trap out; the hop state then plants the step trap again
// at the thread's target. For another thread than the controlling one that
// is the controlling thread's target, not a stale one of its own.
static const Absolute_Location& step_target(Thread& thread) {
  Thread* controlling = thread.owner().get_controlling_thread();
  return (controlling ? *controlling : thread).target();
}

static void hop_off_trap(Thread& thread) {
  Thread* controlling = thread.owner().get_controlling_thread();
  if (controlling && controlling != &thread) thread.set_target(step_target(thread).value());
  thread.uninstall_traps();
  thread.machine_step_internal(nullptr);
}

// Whether frame 0 of thread shows another activation than frame_base.
static bool deeper_activation(Thread& thread, bool need_complete) {
  DSL_Stack_Frame frame;
  if (thread.stack_frame(frame, 0) != 0 || !frame.base_location()) return false;
  if (need_complete && (!frame.is_complete() || thread.frame_base().value() == 0)) return false;
  return static_cast<unsigned>(frame.base_location()->address()) != thread.frame_base().value();
}

void CmdT_Machine_Step_Over::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  Process& process = thread.owner();
  int address = static_cast<int>(thread.current_address());
  if (thread.current_location() != step_target(thread)) {
    process.set_cmd_machstep_over_hop();
    hop_off_trap(thread);
    return;
  }
  if (&thread == process.get_controlling_thread()) {
    if (deeper_activation(thread, true)) {
      process.set_cmd_machstep_over_hop();
      thread.set_target(thread.current_address());
      thread.uninstall_traps(Trap::Step, address);
      thread.machine_step_internal(nullptr);
    } else {
      thread.uninstall_traps(Trap::Step, address);
      stop_common(thread);
    }
    return;
  }
  process.set_cmd_machstep_over_hop();
  thread.set_target(thread.current_address());
  thread.uninstall_traps(Trap::Step, address);
  thread.machine_step_internal(nullptr);
}

void CmdT_Machine_Step_Over_Hop::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  thread.uninstall_traps(Trap::Step, static_cast<int>(thread.current_address()));
  single_step(thread);
}

void CmdT_Machine_Step_Over_Hop::single_step(Thread& thread) const {
  thread.plant_at_target(Trap::Step);
  thread.owner().set_cmd_machstep_over();
  thread.install_user_traps();
  thread.system_go(nullptr);
}

void CmdT_Step_Return::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  Process& process = thread.owner();
  int address = static_cast<int>(thread.current_address());
  if (thread.current_location() != step_target(thread)) {
    process.set_cmd_step_return_hop();
    hop_off_trap(thread);
    return;
  }
  if (&thread == process.get_controlling_thread()) {
    if (deeper_activation(thread, false)) {
      process.set_cmd_step_return_hop();
      thread.uninstall_traps(Trap::Step_Return, address);
      thread.machine_step_internal(nullptr);
    } else {
      stop_common(thread);
    }
    return;
  }
  process.set_cmd_step_return_hop();
  thread.set_target(thread.current_address());
  thread.uninstall_traps(Trap::Step_Return, address);
  thread.machine_step_internal(nullptr);
}

void CmdT_Step_Return_Hop::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  thread.uninstall_traps(Trap::Step, static_cast<int>(thread.current_address()));
  single_step(thread);
}

void CmdT_Step_Return_Hop::single_step(Thread& thread) const {
  thread.plant_at_target(Trap::Step_Return);
  thread.owner().set_cmd_step_return();
  thread.install_user_traps();
  thread.system_go(nullptr);
}

void CmdT_Step_Signal::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  stop_common(thread);
}

void CmdT_ZUB::trap(Thread& thread) const { stop_common(thread); }
void CmdT_ZUB::single_step(Thread& thread) const { Command::single_step(thread); }

// ---- step-through family --------------------------------------------------------------

static int current_address(Thread& thread) { return static_cast<int>(thread.current_address()); }

void CmdT_Stepthru::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  Process& process = thread.owner();
  int a = current_address(thread);
  if (a != thread.transfer_trap_address()) {
    thread.uninstall_traps();
    process.set_cmd_stepthru_skip();
    thread.machine_step_internal(nullptr);
    return;
  }
  thread.uninstall_traps(Trap::Step, a);
  thread.uninstall_traps(Trap::Step, thread.return_trap_address());
  thread.set_start_depth(thread.num_stack_frames());
  thread.trap_manager().install_step_trap(thread.return_trap_address());
  if (&thread == process.get_controlling_thread()) {
    thread.thaw_internally_frozen_threads();
    process.set_cmd_stepthru_machstep();
  } else {
    process.set_cmd_stepthru_hop();
    thread.set_target(thread.current_address());
  }
  thread.machine_step_internal(nullptr);
}

void CmdT_Stepthru_Skip::single_step(Thread& thread) const {
  thread.owner().set_cmd_stepthru();
  thread.install_user_traps();
  thread.trap_manager().install_step_trap(thread.transfer_trap_address());
  thread.trap_manager().install_step_trap(thread.return_trap_address());
  thread.system_go(nullptr);
}

// The skip step runs with every trap out, so only a trap instruction of the
// program itself can stop it: that is reported; anything else goes on as the
// single step would.
void CmdT_Stepthru_Skip::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  single_step(thread);
}

void CmdT_Stepthru_Hop::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  if (&thread == thread.owner().get_controlling_thread()) {
    thread.uninstall_traps(Trap::Hop, current_address(thread));
    single_step(thread);
  } else {
    thread.system_go(nullptr);
  }
}

void CmdT_Stepthru_Hop::single_step(Thread& thread) const {
  Process& process = thread.owner();
  if (&thread != process.get_controlling_thread()) thread.plant_at_target(Trap::Step_Through);
  process.set_cmd_stepthru();
  thread.install_user_traps();
  thread.system_go(nullptr);
}

void CmdT_Stepthru_Machstep::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  thread.uninstall_traps(Trap::Step, current_address(thread));
  single_step(thread);
}

void CmdT_Stepthru_Machstep::single_step(Thread& thread) const {
  if (trap_common(thread)) return;
  Process& process = thread.owner();
  if (thread.start_depth() == -1) thread.set_start_depth(thread.num_stack_frames());
  if (thread.exit_criteria_met()) {
    ZUB_Interface* zub = nullptr;
    if ((thread.exit_criteria() & DSL_Thread::Exit_Step_Into) == DSL_Thread::Exit_Step_Into) zub = process.get_pZUB_Interface();
    if (zub) {
      char* address = nullptr;
      if (zub->ZubCalcMethodAddress(thread, address) == 1 && address) {
        process.set_cmd_zub();
        thread.trap_manager().install_step_trap(static_cast<int>(reinterpret_cast<unsigned long>(address)));
        thread.install_user_traps();
        thread.system_go(nullptr);
        return;
      }
    }
    stop_common(thread);
    return;
  }
  if (thread.trap_manager().trap_at(current_address(thread))) {
    process.set_cmd_stepthru_machstep_hop();
    thread.uninstall_traps();
    thread.machine_step_internal(nullptr);
    return;
  }
  thread.thaw_internally_frozen_threads();
  if (thread.within_thru_ranges(static_cast<const Absolute_Location&>(thread.current_location()))) {
    thread.uninstall_traps();
    thread.install_user_traps();
    thread.step_thru_internal(nullptr);
  } else {
    process.set_cmd_stepthru_resume();
    thread.install_user_traps();
    thread.system_go(nullptr);
  }
}

void CmdT_Stepthru_Machstep_Hop::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  thread.uninstall_traps();
  single_step(thread);
}

void CmdT_Stepthru_Machstep_Hop::single_step(Thread& thread) const {
  thread.owner().set_cmd_stepthru_resume();
  thread.install_user_traps();
  thread.trap_manager().install_step_trap(thread.return_trap_address());
  thread.system_go(nullptr);
}

void CmdT_Stepthru_Resume::single_step(Thread& thread) const { trap(thread); }

void CmdT_Stepthru_Resume::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  Process& process = thread.owner();
  // Another thread on a trap (the step trap behind the transfer, or a user
  // trap that did not trigger) is stepped over it; resumed where it stands it
  // would meet the same trap again.
  if (&thread != process.get_controlling_thread()) {
    thread.uninstall_traps();
    process.set_cmd_stepthru_resume_hop();
    thread.machine_step_internal(nullptr);
    return;
  }
  int a = current_address(thread);
  thread.uninstall_traps(Trap::Step, a);
  Trap_Manager& traps = thread.trap_manager();
  if (!thread.within_thru_ranges(static_cast<const Absolute_Location&>(thread.current_location()))) {
    if ((thread.exit_criteria() & DSL_Thread::Exit_On_Fallthru) && !traps.trap_installed_at(a)) {
      if (static_cast<unsigned>(thread.num_stack_frames()) > static_cast<unsigned>(thread.start_depth())) {
        thread.uninstall_traps();
        process.set_cmd_stepthru_resume_hop();
        thread.install_user_traps();
        thread.machine_step_internal(nullptr);
      } else {
        stop_common(thread);
      }
    } else if (a != thread.return_trap_address()) {
      thread.uninstall_traps();
      process.set_cmd_stepthru_machstep_hop();
      thread.machine_step_internal(nullptr);
    } else {
      stop_common(thread);
    }
    return;
  }
  if (a != thread.return_trap_address()) {
    thread.uninstall_traps();
    process.set_cmd_stepthru_skip();
    thread.machine_step_internal(nullptr);
  } else if (traps.trap_installed_at(a)) {
    thread.uninstall_traps();
    thread.machine_step_internal(nullptr);
  } else {
    thread.step_thru_internal(nullptr);
  }
}

void CmdT_Stepthru_Resume_Hop::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  if (&thread == thread.owner().get_controlling_thread())
    single_step(thread);
  else
    thread.system_go(nullptr);
}

// The step trap goes back behind the controlling thread's transfer, whichever
// thread hopped.
void CmdT_Stepthru_Resume_Hop::single_step(Thread& thread) const {
  Process& process = thread.owner();
  Thread* controlling = process.get_controlling_thread();
  process.set_cmd_stepthru_resume();
  thread.install_user_traps();
  thread.trap_manager().install_step_trap((controlling ? *controlling : thread).return_trap_address());
  thread.system_go(nullptr);
}

void CmdT_Stepthru_E_Machstep::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  single_step(thread);
}

void CmdT_Stepthru_E_Machstep::single_step(Thread& thread) const {
  if (thread.exit_criteria_met()) {
    stop_common(thread);
    return;
  }
  thread.uninstall_traps();
  thread.install_user_traps();
  thread.step_thru_internal(nullptr);
}

void CmdT_Fallthru::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  Process& process = thread.owner();
  thread.uninstall_traps(Trap::Step, current_address(thread));
  if (thread.start_depth() == -1) thread.set_start_depth(thread.num_stack_frames());
  if (&thread == process.get_controlling_thread()) {
    thread.thaw_internally_frozen_threads();
    process.set_cmd_fallthru_exit();
  } else {
    process.set_cmd_fallthru_hop();
    thread.set_target(thread.current_address());
  }
  thread.machine_step_internal(nullptr);
}

void CmdT_Fallthru_Hop::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  thread.uninstall_traps(Trap::Step, current_address(thread));
  single_step(thread);
}

void CmdT_Fallthru_Hop::single_step(Thread& thread) const {
  thread.plant_at_target(Trap::Step);
  thread.owner().set_cmd_fallthru();
  thread.install_user_traps();
  thread.system_go(nullptr);
}

void CmdT_Fallthru_Exit::trap(Thread& thread) const {
  if (trap_common(thread)) return;
  if (&thread == thread.owner().get_controlling_thread()) {
    thread.uninstall_traps(Trap::Step, current_address(thread));
    single_step(thread);
  } else {
    thread.system_go(nullptr);
  }
}

void CmdT_Fallthru_Exit::single_step(Thread& thread) const {
  Process& process = thread.owner();
  if (thread.start_depth() == -1) thread.set_start_depth(thread.num_stack_frames());
  if (thread.exit_criteria() & DSL_Thread::Exit_On_Fallthru) {
    if (thread.within_thru_ranges(static_cast<const Absolute_Location&>(thread.current_location()))) {
      thread.step_thru_internal(nullptr);
      return;
    }
    if (trap_common(thread)) return;
    if (thread.start_depth() >= thread.num_stack_frames()) {
      stop_common(thread);
    } else {
      process.set_cmd_fallthru_hop();
      thread.uninstall_traps();
      thread.install_user_traps();
      thread.machine_step_internal(nullptr);
    }
    return;
  }
  thread.uninstall_traps();
  thread.install_user_traps();
  thread.go_internal();
}
