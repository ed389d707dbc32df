// Machine expressions: building, copying and evaluating the stack programs.
#include <hslmchxp.hpp>

#include <culexcp.hpp>
#include <hslproc.hpp>
#include <rt/assert.hpp>

namespace {

// Pops the top value; the caller deletes it.
Unsigned_Bits* pop(Stack<Unsigned_Bits*>& stack) { return stack.pop(); }

}  // namespace

HSL_Machine_Operation* HSL_Machine_Push_Value::clone() const {
  return new HSL_Machine_Push_Value(_value);
}

int HSL_Machine_Push_Value::execute(const HSL_Machine_Expression_Context&,
                                    Stack<Unsigned_Bits*>& stack) const {
  // The stack gets its own heap copy because later operations change the top value in place, and
  // _value has to stay intact for the next evaluation.
  stack.push(new Unsigned_Bits(_value));
  // The result is a step, not a status: evaluate() adds it to its index, so 1 moves on to the
  // following operation.
  return 1;
}

HSL_Machine_Operation* HSL_Machine_Push_Register::clone() const {
  return new HSL_Machine_Push_Register(*_register);
}

int HSL_Machine_Push_Register::execute(const HSL_Machine_Expression_Context& context,
                                       Stack<Unsigned_Bits*>& stack) const {
  // The register is read before anything is allocated, so an exception from the context leaves no
  // loose value behind.
  Unsigned_Bits value = context.read_register(*_register);
  stack.push(new Unsigned_Bits(value));
  return 1;
}

HSL_Machine_Operation* HSL_Machine_Dereference::clone() const {
  return new HSL_Machine_Dereference(_size);
}

int HSL_Machine_Dereference::execute(const HSL_Machine_Expression_Context& context,
                                     Stack<Unsigned_Bits*>& stack) const {
  // This is a reference to the value on the stack, so the assignment below swaps the address for
  // the memory contents and the depth stays the same. If the read fails, the address is still on
  // the stack and evaluate() frees it.
  Unsigned_Bits& top = *stack.top();
  Byte_String buffer;
  Unsigned_Bits count(_size);
  Unsigned_Bits read = context.read_memory(buffer, top, count);
  // Memory that cannot be read in full ends the evaluation with an exception.
  if (read != count || buffer.length() < _size)
    throw CUL_Exception(IString("HSLMCHXP"), __LINE__, CUL_Status::Failed);
  // Sizes are in bytes up to here, while the pattern takes a length in bits: a 4-byte buffer gives
  // 32.
  top = Bit_Pattern(buffer.bytes(), 8 * buffer.length());
  return 1;
}

HSL_Machine_Operation* HSL_Machine_Add::clone() const { return new HSL_Machine_Add; }

int HSL_Machine_Add::execute(const HSL_Machine_Expression_Context&,
                             Stack<Unsigned_Bits*>& stack) const {
  // The right operand leaves the stack and is deleted here; the left one stays and receives the
  // sum, so the depth drops by one.
  Unsigned_Bits* b = pop(stack);
  *stack.top() += *b;
  delete b;
  return 1;
}

HSL_Machine_Operation* HSL_Machine_And::clone() const { return new HSL_Machine_And; }

int HSL_Machine_And::execute(const HSL_Machine_Expression_Context&,
                             Stack<Unsigned_Bits*>& stack) const {
  // The mask is the value pushed last, and it is narrowed to unsigned int before it is applied to
  // the value beneath it.
  Unsigned_Bits* b = pop(stack);
  *stack.top() &= static_cast<unsigned int>(*b);
  delete b;
  return 1;
}

HSL_Machine_Operation* HSL_Machine_Shift_Right::clone() const {
  return new HSL_Machine_Shift_Right;
}

int HSL_Machine_Shift_Right::execute(const HSL_Machine_Expression_Context&,
                                     Stack<Unsigned_Bits*>& stack) const {
  // The count is on top and the value to shift lies below it, so the value must be pushed first.
  // Pushing 0x1234, then 8, and shifting leaves 0x12.
  Unsigned_Bits* b = pop(stack);
  // Both operands are cut to unsigned int. A count of 33 yields 0, while 0xFFFFFFE1 is negative as
  // an int and shifts by 1.
  unsigned count = static_cast<unsigned int>(*b);
  unsigned value = static_cast<unsigned int>(*stack.top());
  // Counts above 31 give 0; "negative" counts shift by their low five bits.
  unsigned result = static_cast<int>(count) > 31 ? 0u : value >> (count & 31);
  *stack.top() = Unsigned_Bits(result);
  delete b;
  return 1;
}

HSL_Machine_Expression::HSL_Machine_Expression(const HSL_Machine_Expression& other)
    : _operations(other._operations.num_items()), _final_stack_size(0) {
  copy_operations(other);
}

HSL_Machine_Expression& HSL_Machine_Expression::operator=(const HSL_Machine_Expression& other) {
  // Without this test, self-assignment would delete the operations that are about to be cloned.
  if (this == &other) return *this;
  delete_operations();
  copy_operations(other);
  return *this;
}

HSL_Machine_Expression::~HSL_Machine_Expression() { delete_operations(); }

void HSL_Machine_Expression::delete_operations() {
  // The expression owns its operations, which is why copies clone them instead of sharing
  // pointers.
  for (HSL_Machine_Operation* operation : _operations) delete operation;
  _operations.clear();
}

void HSL_Machine_Expression::copy_operations(const HSL_Machine_Expression& other) {
  for (HSL_Machine_Operation* operation : other._operations) _operations.append(operation->clone());
  // The depth is carried over because the op_ methods check it when more operations are added to
  // the copy.
  _final_stack_size = other._final_stack_size;
}

HSL_Machine_Expression& HSL_Machine_Expression::op_push(const Unsigned_Bits& value) {
  _operations.append(new HSL_Machine_Push_Value(value));
  // _final_stack_size tracks the depth the program will leave when run. Pushing a register,
  // pushing 4, adding and dereferencing takes it through 1, 2, 1, 1.
  ++_final_stack_size;
  return *this;
}

HSL_Machine_Expression& HSL_Machine_Expression::op_push(const HSL_Register& reg) {
  _operations.append(new HSL_Machine_Push_Register(reg));
  ++_final_stack_size;
  return *this;
}

HSL_Machine_Expression& HSL_Machine_Expression::op_dereference(unsigned size) {
  // One operand is enough, and the count is unchanged, because the address is replaced by what it
  // points to.
  TARN_ASSERT(_final_stack_size >= 1, "HSLMCHXP");
  _operations.append(new HSL_Machine_Dereference(size));
  return *this;
}

HSL_Machine_Expression& HSL_Machine_Expression::op_add() {
  // Two operands are consumed and one result remains, hence the check for 2 and the decrement by
  // one.
  TARN_ASSERT(_final_stack_size >= 2, "HSLMCHXP");
  _operations.append(new HSL_Machine_Add);
  --_final_stack_size;
  return *this;
}

HSL_Machine_Expression& HSL_Machine_Expression::op_and() {
  TARN_ASSERT(_final_stack_size >= 2, "HSLMCHXP");
  _operations.append(new HSL_Machine_And);
  --_final_stack_size;
  return *this;
}

HSL_Machine_Expression& HSL_Machine_Expression::op_shift_right() {
  TARN_ASSERT(_final_stack_size >= 2, "HSLMCHXP");
  _operations.append(new HSL_Machine_Shift_Right);
  --_final_stack_size;
  return *this;
}

namespace {

void empty_stack(Stack<Unsigned_Bits*>& stack) {
  while (stack.num_entries() > 0) delete stack.pop();
}

}  // namespace

Unsigned_Bits HSL_Machine_Expression::evaluate(const HSL_Machine_Expression_Context& context) const {
  Stack<Unsigned_Bits*> stack;
  try {
    int i = 0;
    while (i < _operations.num_items()) {
      // Operations are run through their relative step, so control flow is decided by what
      // execute() returns.
      i += _operations[i]->execute(context, stack);
      if (i < 0) break;
    }
  } catch (...) {
    // A failing context (unreadable register or memory) passes through; the
    // values on the stack are freed first.
    empty_stack(stack);
    throw;
  }
  int num_entries = stack.num_entries();
  TARN_ASSERT(num_entries, "HSLMCHXP");
  // The result is copied out before the stack is emptied, since that deletes the top value along
  // with whatever lies below it.
  Unsigned_Bits result(*stack.top());
  empty_stack(stack);
  return result;
}
