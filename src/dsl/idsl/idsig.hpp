// Signals (kinds of exception), the operating system's table of them with
// their default masks, and the information an exception event carries.
#pragma once

#include "dslsig.hpp"
#include "idcmd.hpp"

class Operating_System;
class Thread;

class Signal : public DSL_Signal {
 public:
  Signal(const IString& name, unsigned id, Mask default_mask, const List<Mask>& valid_masks);

  Mask default_mask() const override { return _default_mask; }
  const IString& name() const override { return _name; }
  bool operator==(const DSL_Signal& other) const override { return this == &other; }
  bool operator!=(const DSL_Signal& other) const override { return this != &other; }
  const List<Mask>& valid_masks() const override { return _valid_masks; }
  unsigned id() const override { return _id; }

 private:
  Mask _default_mask;
  unsigned _id;
  IString _name;
  List<Mask> _valid_masks;
};

// What the operating-system layer knows of an exception; its subclass answers
// the exception number.
class Signal_Info {
 public:
  Signal_Info() {}
  virtual int signal_id(Thread& thread);  // 0 in the base
  virtual ~Signal_Info() {}
};

class Signal_Reason : public Reason {
 public:
  explicit Signal_Reason(Signal_Info& info) : _info(info) {}
  void do_it(const Command& command, Thread& thread) override;
  Signal_Info& signal_info() const { return _info; }
  int signal_id(Thread& thread) const { return _info.signal_id(thread); }

 private:
  Signal_Info& _info;
};

class Signal_Manager {
 public:
  Signal_Manager(Operating_System& os, const List<DSL_Signal*>& signals);

  void add_signal(DSL_Signal* signal);
  DSL_Signal* index_to_signal(int index) const { return _signals[index]; }
  // Status 999 when the signal (by identity) is not listed.
  int signal_index(const DSL_Signal& signal) const;
  // The listed signal with that id; an unknown id makes the operating system
  // create one.
  DSL_Signal* id_to_signal(int id);
  unsigned signal_to_id(DSL_Signal& signal) const { return signal.id(); }
  int valid_mask(DSL_Signal& signal, DSL_Signal::Mask mask) const;
  const List<DSL_Signal::Mask>& all_signal_masks() const { return _default_masks; }
  int number_of_signals() const { return _count; }
  int debug() const { return _trace; }

 private:
  List<DSL_Signal*> _signals;
  List<DSL_Signal::Mask> _default_masks;
  int _count;
  Operating_System& _os;
  int _trace;
};
