// Machine expressions: small stack-machine programs that compute a value from
// a stopped thread's registers and memory.
#pragma once

#include <culbits.hpp>
#include <cullist.hpp>

class HSL_Register;

// Reads the debuggee for an evaluation (the debug services implement it).
class HSL_Machine_Expression_Context {
 public:
  // slot 0: reads count bytes at address into buffer (grown as needed);
  // answers the number of bytes read.
  virtual Unsigned_Bits read_memory(Byte_String& buffer, const Unsigned_Bits& address,
                                    const Unsigned_Bits& count) const = 0;
  // slot 1: the register's current value.
  virtual Bit_Pattern read_register(const HSL_Register& reg) const = 0;
  virtual ~HSL_Machine_Expression_Context() {}
};

class HSL_Machine_Operation {
 public:
  virtual HSL_Machine_Operation* clone() const = 0;  // slot 0
  // slot 1: performs the operation; answers the step to the next one.
  virtual int execute(const HSL_Machine_Expression_Context& context,
                      Stack<Unsigned_Bits*>& stack) const = 0;
  virtual ~HSL_Machine_Operation() {}
};

class HSL_Machine_Push_Value : public HSL_Machine_Operation {
 public:
  explicit HSL_Machine_Push_Value(const Unsigned_Bits& value) : _value(value) {}
  HSL_Machine_Operation* clone() const override;
  int execute(const HSL_Machine_Expression_Context& context,
              Stack<Unsigned_Bits*>& stack) const override;

 private:
  Unsigned_Bits _value;
};

class HSL_Machine_Push_Register : public HSL_Machine_Operation {
 public:
  explicit HSL_Machine_Push_Register(const HSL_Register& reg) : _register(&reg) {}
  HSL_Machine_Operation* clone() const override;
  int execute(const HSL_Machine_Expression_Context& context,
              Stack<Unsigned_Bits*>& stack) const override;

 private:
  const HSL_Register* _register;
};

class HSL_Machine_Dereference : public HSL_Machine_Operation {
 public:
  explicit HSL_Machine_Dereference(unsigned size) : _size(size) {}
  HSL_Machine_Operation* clone() const override;
  // A read shorter than the size throws CUL_Exception (status Failed).
  int execute(const HSL_Machine_Expression_Context& context,
              Stack<Unsigned_Bits*>& stack) const override;

 private:
  unsigned _size;
};

class HSL_Machine_Add : public HSL_Machine_Operation {
 public:
  HSL_Machine_Operation* clone() const override;
  int execute(const HSL_Machine_Expression_Context& context,
              Stack<Unsigned_Bits*>& stack) const override;
};

class HSL_Machine_And : public HSL_Machine_Operation {
 public:
  HSL_Machine_Operation* clone() const override;
  int execute(const HSL_Machine_Expression_Context& context,
              Stack<Unsigned_Bits*>& stack) const override;
};

class HSL_Machine_Shift_Right : public HSL_Machine_Operation {
 public:
  HSL_Machine_Operation* clone() const override;
  int execute(const HSL_Machine_Expression_Context& context,
              Stack<Unsigned_Bits*>& stack) const override;
};

class HSL_Machine_Expression {
 public:
  HSL_Machine_Expression() : _operations(0), _final_stack_size(0) {}
  HSL_Machine_Expression(const HSL_Machine_Expression& other);
  HSL_Machine_Expression& operator=(const HSL_Machine_Expression& other);
  ~HSL_Machine_Expression();

  // Builders; each appends one operation and answers the expression.
  HSL_Machine_Expression& op_push(const Unsigned_Bits& value);
  HSL_Machine_Expression& op_push(const HSL_Register& reg);
  HSL_Machine_Expression& op_dereference(unsigned size);
  HSL_Machine_Expression& op_add();
  HSL_Machine_Expression& op_and();
  HSL_Machine_Expression& op_shift_right();

  // Runs the program; the result is the top value.
  Unsigned_Bits evaluate(const HSL_Machine_Expression_Context& context) const;

  int final_stack_size() const { return _final_stack_size; }
  int number_of_operations() const { return _operations.num_items(); }

 private:
  void delete_operations();
  void copy_operations(const HSL_Machine_Expression& other);

  List<HSL_Machine_Operation*> _operations;
  int _final_stack_size;
};
