// The processor model built from the host's register and group tables.
#include <hslproc.hpp>

#include <hslmchxp.hpp>

HSL_Register_Group::Data::Data(const char* name_, int id_, Type type_, unsigned count_)
    : count(count_), id(id_), name(name_), type(type_) {}

// The group keeps the address of its table row, not a copy, so the table must outlive the group.
HSL_Register_Group::HSL_Register_Group(const Data& data, HSL_Processor_Type& type)
    : _common(static_cast<int>(data.count)), _data(&data), _type(type) {}

HSL_Register* HSL_Register_Group::find_register(const IString& name) const {
  HSL_Register* reg = _type.find_register(name);
  if (reg && reg->id() == id()) return nullptr;
  return reg;
}

HSL_Register::Data::Data(const char* name_, int id_, unsigned size_, Type type_,
                         Attribute attributes_, int group_index_, int containing_index_,
                         unsigned sub_register_count_, const HSL_Machine_Expression* expression_,
                         const IString* physical_names_)
    : attributes(attributes_),
      containing_index(containing_index_),
      group_index(group_index_),
      id(id_),
      name(name_),
      expression(expression_),
      physical_names(physical_names_),
      size(size_),
      sub_register_count(sub_register_count_),
      type(type_) {}

// The register refers to its table row, group and container by pointer. It also enters itself in
// the lists of the latter two, so both must exist before it is constructed.
HSL_Register::HSL_Register(const Data& data, HSL_Register_Group& group, HSL_Register* containing)
    : _containing(containing),
      _data(&data),
      _group(&group),
      _subs(static_cast<int>(data.sub_register_count)) {
  if (is_common()) group.add_common_register(this);
  if (containing) containing->add_sub_register(this);
}

const IString& HSL_Register::physical_name(const HSL_Machine_Expression_Context& context) const {
  // The function returns a reference, so the empty name needs static storage to outlive the call.
  static const IString kNone;
  const HSL_Machine_Expression* expression = _data->expression;
  const IString* names = _data->physical_names;
  // A register without an expression or a name table has no physical name to choose, and the
  // context is not consulted.
  if (!expression || !names) return kNone;
  // The expression picks the entry from the current machine state: a result of 2 returns names[2].
  int index = static_cast<int>(expression->evaluate(context));
  return names[index];
}

HSL_Disassembler::HSL_Disassembler(const IString& name,
                                   const Unsigned_Bits& maximum_instruction_length)
    : _maximum_length(maximum_instruction_length), _name(name) {}

HSL_Processor_Type::HSL_Processor_Type(const char* name, unsigned group_count,
                                       const HSL_Register_Group::Data* groups,
                                       unsigned register_count,
                                       const HSL_Register::Data* registers,
                                       int instruction_pointer_index,
                                       HSL_Disassembler& disassembler)
    : _disassembler(disassembler),
      _instruction_pointer(nullptr),
      _name(name),
      _registers(static_cast<int>(register_count)),
      _groups(static_cast<int>(group_count)) {
  // Groups come first because the register loop below looks them up by group_index, which is their
  // position in this table.
  for (unsigned i = 0; i < group_count; ++i)
    _groups.append(new HSL_Register_Group(groups[i], *this));
  for (unsigned i = 0; i < register_count; ++i) {
    const HSL_Register::Data& data = registers[i];
    unsigned containing_index = static_cast<unsigned>(data.containing_index);
    // A container must come earlier in the table than its parts, as only registers before i exist
    // yet. An index of -1 turns into 4294967295 when unsigned and so means no container; the
    // register's own index or a later one also gives null.
    HSL_Register* containing = containing_index < i ? _registers[static_cast<int>(containing_index)]
                                                    : nullptr;
    HSL_Register_Group* group = _groups[data.group_index];
    _registers.append(new HSL_Register(data, *group, containing));
  }
  // This has to wait until the loop has filled _registers, as it is a position in that list.
  _instruction_pointer = _registers[instruction_pointer_index];
}

HSL_Processor_Type::~HSL_Processor_Type() {
  // Registers and groups are owned here. The links between registers, containers and groups are
  // plain pointers to these same objects.
  for (HSL_Register* reg : _registers) delete reg;
  for (HSL_Register_Group* group : _groups) delete group;
}

HSL_Register* HSL_Processor_Type::find_register(int id) const {
  // The id doubles as the position in the register table. The unsigned comparison turns negative
  // ids into huge numbers, so one test rejects both ends of the range.
  if (static_cast<unsigned>(id) >= static_cast<unsigned>(_registers.num_items())) return nullptr;
  return _registers[id];
}

HSL_Register* HSL_Processor_Type::find_register(const IString& name) const {
  // The search works on a copy, so the caller's name keeps its case and blanks. With register
  // names compared in upper case, " eax " finds EAX; if two names match, the earlier table entry
  // wins.
  IString key(name);
  key.upperCase().strip();
  for (HSL_Register* reg : _registers)
    if (IString::upperCase(reg->name()) == key) return reg;
  return nullptr;
}
