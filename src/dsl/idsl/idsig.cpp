/*
 * Ties each signal to an index, so that masks can be held in lists of the same order. An exception
 * arrives as a Signal_Reason, which hands itself to the current command, while numbers are turned
 * into signals by the manager, with the operating system creating those it does not list.
 */
#include "idsig.hpp"

#include "idos.hpp"
#include "idthrd.hpp"
#include "idtrace.hpp"

Signal::Signal(const IString& name, unsigned id, Mask default_mask, const List<Mask>& valid_masks)
    : _default_mask(default_mask), _id(id), _name(name), _valid_masks(valid_masks) {}

int Signal_Info::signal_id(Thread&) { return 0; }

void Signal_Reason::do_it(const Command& command, Thread& thread) {
  Reaction_Trace trace(thread, command, "signal");
  command.signal(thread, *this);
}

Signal_Manager::Signal_Manager(Operating_System& os, const List<DSL_Signal*>& signals)
    : _signals(40), _default_masks(40), _count(0), _os(os), _trace(0) {
  for (DSL_Signal* s : signals) add_signal(s);
}

// Both lists grow together, so one index serves a signal and its default mask.
void Signal_Manager::add_signal(DSL_Signal* signal) {
  _signals.append(signal);
  _default_masks.append(signal->default_mask());
  ++_count;
}

int Signal_Manager::signal_index(const DSL_Signal& signal) const {
  for (int i = 0; i < _signals.num_items(); ++i)
    if (signal == *_signals[i]) return i;
  throw CUL_Exception(IString("SRC\\DSL\\IDSL\\IDCSGMGR"), 103, CUL_Status::Invalid_Request);
}

DSL_Signal* Signal_Manager::id_to_signal(int id) {
  for (DSL_Signal* s : _signals)
    if (s->id() == static_cast<unsigned>(id)) return s;
  return _os.create_new_signal(id);
}

int Signal_Manager::valid_mask(DSL_Signal& signal, DSL_Signal::Mask mask) const {
  for (DSL_Signal::Mask m : signal.valid_masks())
    if (m == mask) return 1;
  return 0;
}
