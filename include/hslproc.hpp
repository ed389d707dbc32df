// The processor model: registers and register groups built from the host's
// tables, and the bases of the host's disassembler and decoded instructions.
#pragma once

#include <cstdint>
#include <culbits.hpp>
#include <cullist.hpp>
#include <rt/istring.hpp>

class HSL_Processor_Type;
class HSL_Register;
class HSL_Instruction;
class HSL_Machine_Expression;
class HSL_Machine_Expression_Context;

class HSL_Register_Group {
 public:
  enum Type : std::uint8_t { Floating_Point = 0, General_Purpose = 1, Special_Purpose = 2 };

#pragma pack(push, 1)
  // One record of the host's group table (13 bytes).
  struct Data {
    std::uint32_t count;  // first capacity of the group's common-register list
    std::int32_t id;
    IString name;
    Type type;

    Data(const char* name, int id, Type type, unsigned count);
    Data(const Data& other) = default;
    Data& operator=(const Data& other) = default;
  };
#pragma pack(pop)

  HSL_Register_Group(const Data& data, HSL_Processor_Type& type);
  HSL_Register_Group(const HSL_Register_Group&) = delete;
  HSL_Register_Group& operator=(const HSL_Register_Group&) = delete;

  const IString& name() const { return _data->name; }
  int id() const { return _data->id; }
  bool is_floating_point() const { return _data->type == Floating_Point; }
  bool is_general_purpose() const { return _data->type == General_Purpose; }
  bool is_special_purpose() const { return _data->type == Special_Purpose; }
  const List<HSL_Register*>& common_registers() const { return _common; }
  void add_common_register(HSL_Register* reg) { _common.append(reg); }
  // The register of that name in the whole processor type; null when none
  // or when the found register's id equals this group's id.
  HSL_Register* find_register(const IString& name) const;
  HSL_Processor_Type& processor_type() const { return _type; }

 private:
  List<HSL_Register*> _common;
  const Data* _data;
  HSL_Processor_Type& _type;
};

class HSL_Register {
 public:
  enum Attribute : std::uint8_t {
    Readable = 0x01,
    Writable = 0x02,
    Common = 0x04,
    Virtual = 0x08,
    Instruction_Pointer = 0x10
  };
  // Register kinds of the host's tables.
  enum Type : std::uint8_t {
    General = 0,
    Flags = 1,
    Flag_Bit = 2,
    Segment = 3,
    Floating_Point_Control = 4,
    Floating_Point_Value = 5
  };
  // What a register read says of the value (for the floating-point stack
  // registers their tag).
  enum Value_Attribute : std::uint8_t {
    Value_Valid = 0,
    Value_Special = 3,  // not a number, infinity or denormal
    Value_Zero = 4,
    Value_Empty = 5
  };

#pragma pack(push, 1)
  // One record of the host's register table (34 bytes).
  struct Data {
    Attribute attributes;
    // Index in the same table of the register this one is part of; not below
    // the record's own index (unsigned, so -1 too) means none.
    std::int32_t containing_index;
    std::int32_t group_index;
    std::int32_t id;
    IString name;
    const HSL_Machine_Expression* expression;  // selects the physical name; may be null
    const IString* physical_names;             // indexed by the expression's value
    std::uint32_t size;
    std::uint32_t sub_register_count;  // first capacity of the sub-register list
    Type type;

    Data(const char* name, int id, unsigned size, Type type, Attribute attributes,
         int group_index, int containing_index, unsigned sub_register_count = 0,
         const HSL_Machine_Expression* expression = nullptr,
         const IString* physical_names = nullptr);
    Data(const Data& other) = default;
    Data& operator=(const Data& other) = default;
  };
#pragma pack(pop)

  HSL_Register(const Data& data, HSL_Register_Group& group, HSL_Register* containing);
  HSL_Register(const HSL_Register&) = delete;
  HSL_Register& operator=(const HSL_Register&) = delete;

  const IString& name() const { return _data->name; }
  int id() const { return _data->id; }
  unsigned size() const { return _data->size; }
  Type type() const { return _data->type; }
  HSL_Register_Group& group() const { return *_group; }
  HSL_Register* containing_register() const { return _containing; }
  const List<HSL_Register*>& sub_registers() const { return _subs; }
  void add_sub_register(HSL_Register* reg) { _subs.append(reg); }
  // Each answers its attribute bit (not 0 or 1).
  int is_readable() const { return _data->attributes & Readable; }
  int is_writable() const { return _data->attributes & Writable; }
  int is_common() const { return _data->attributes & Common; }
  int is_virtual() const { return _data->attributes & Virtual; }
  int is_instruction_pointer() const { return _data->attributes & Instruction_Pointer; }
  // The physical name selected by the record's expression in context; only
  // registers whose record has an expression may be asked.
  const IString& physical_name(const HSL_Machine_Expression_Context& context) const;
  const Data& data() const { return *_data; }

 private:
  HSL_Register* _containing;
  const Data* _data;
  HSL_Register_Group* _group;
  List<HSL_Register*> _subs;
};

// Decoding modes; the users choose their meaning.
class HSL_Disassembler {
 public:
  enum Mode : std::uint8_t { Mode_Default = 0, Mode_16_Bit = 1, Mode_32_Bit = 2 };

  HSL_Disassembler(const IString& name, const Unsigned_Bits& maximum_instruction_length);
  HSL_Disassembler(const HSL_Disassembler&) = delete;
  HSL_Disassembler& operator=(const HSL_Disassembler&) = delete;

  // slot 0: decodes bytes lying at address into new instructions appended to
  // out (the receiver deletes them). flags and count are constants of the
  // callers (0 and 1).
  virtual void decode(List<HSL_Instruction*>& out, const Byte_String& bytes,
                      const Unsigned_Bits& address, int flags, Mode mode, int count) const = 0;
  // slot 1: the text of a decoded instruction.
  virtual IString& format(IString& out, const HSL_Instruction& instruction) const = 0;
  virtual ~HSL_Disassembler() {}  // slot 2

  const Unsigned_Bits& maximum_instruction_length() const { return _maximum_length; }
  IString& name(IString& out) const {
    out = _name;
    return out;
  }

 private:
  Unsigned_Bits _maximum_length;
  IString _name;
};

// A decoded instruction of the host's disassembler.
class HSL_Instruction {
 public:
  HSL_Instruction() {}
  HSL_Instruction(const HSL_Instruction&) = delete;
  HSL_Instruction& operator=(const HSL_Instruction&) = delete;

  virtual const Unsigned_Bits& address() const = 0;   // slot 0
  virtual IString& text(IString& out) const = 0;      // slot 1: mnemonic and operands
  virtual int is_return() const = 0;                  // slot 2
  virtual int is_jump() const = 0;                    // slot 3: unconditional jump
  virtual int is_branch() const = 0;                  // slot 4: may go elsewhere, not a call
  virtual int is_call() const = 0;                    // slot 5
  virtual int may_carry_trap() const = 0;             // slot 6
  virtual int is_valid() const = 0;                   // slot 7
  virtual int is_interrupt() const = 0;               // slot 8
  virtual HSL_Disassembler::Mode mode() const = 0;    // slot 9
  virtual unsigned length() const = 0;                // slot 10
  // slot 11: the direct target of a transfer; null in the base.
  virtual const Unsigned_Bits* transfer_location() const { return nullptr; }
  // slot 12: the expression computing an indirect target; null in the base.
  virtual const HSL_Machine_Expression* transfer_location_expression() const { return nullptr; }
  virtual ~HSL_Instruction() {}  // slot 13
};

#pragma pack(push, 1)
class HSL_Instruction_Map {
 public:
  HSL_Instruction_Map(const Unsigned_Bits& address, unsigned count, HSL_Disassembler::Mode mode)
      : _mode(mode), _count(count), _address(address) {}
  HSL_Instruction_Map(const HSL_Instruction_Map&) = delete;
  HSL_Instruction_Map& operator=(const HSL_Instruction_Map&) = delete;

  virtual unsigned instruction_count() const = 0;                            // slot 0
  virtual HSL_Instruction* instruction(unsigned index) const = 0;            // slot 1
  virtual int find(const Unsigned_Bits& address, unsigned& index) const = 0;  // slot 2
  virtual void refresh() = 0;                                                // slot 3
  virtual void clear() = 0;                                                  // slot 4
  virtual ~HSL_Instruction_Map() {}                                          // slot 5

  HSL_Disassembler::Mode mode() const { return _mode; }
  unsigned count() const { return _count; }
  Unsigned_Bits address() const { return _address; }

 private:
  HSL_Disassembler::Mode _mode;
  std::uint32_t _count;
  Unsigned_Bits _address;
};
#pragma pack(pop)

// The model built from the host's tables; owns its registers and groups.
// The tables must outlive it.
class HSL_Processor_Type {
 public:
  HSL_Processor_Type(const char* name, unsigned group_count,
                     const HSL_Register_Group::Data* groups, unsigned register_count,
                     const HSL_Register::Data* registers, int instruction_pointer_index,
                     HSL_Disassembler& disassembler);
  ~HSL_Processor_Type();
  HSL_Processor_Type(const HSL_Processor_Type&) = delete;
  HSL_Processor_Type& operator=(const HSL_Processor_Type&) = delete;

  // The register with that id (ids are table indexes); null when out of range.
  HSL_Register* find_register(int id) const;
  // The first register whose name equals name, blanks stripped and case
  // ignored; null when none.
  HSL_Register* find_register(const IString& name) const;
  const List<HSL_Register_Group*>& register_groups() const { return _groups; }
  const List<HSL_Register*>& registers() const { return _registers; }
  HSL_Register* instruction_pointer() const { return _instruction_pointer; }
  HSL_Disassembler& disassembler() const { return _disassembler; }
  const IString& name() const { return _name; }
  bool operator==(const HSL_Processor_Type& other) const { return _name == other._name; }
  bool operator!=(const HSL_Processor_Type& other) const { return !(*this == other); }

 private:
  HSL_Disassembler& _disassembler;
  HSL_Register* _instruction_pointer;
  IString _name;
  List<HSL_Register*> _registers;
  List<HSL_Register_Group*> _groups;
};

// One processor instance. The name string is kept by reference.
class HSL_Processor {
 public:
  HSL_Processor(const HSL_Processor_Type& type, const IString& name)
      : _id(name), _type(type) {}
  HSL_Processor(const HSL_Processor&) = delete;
  HSL_Processor& operator=(const HSL_Processor&) = delete;

  // slot 0: true only for the same object.
  virtual bool operator==(const HSL_Processor& other) const { return this == &other; }
  virtual ~HSL_Processor() {}
  bool operator!=(const HSL_Processor& other) const { return !(*this == other); }

  HSL_Register* find_register(int id) const { return _type.find_register(id); }
  HSL_Register* find_register(const IString& name) const { return _type.find_register(name); }
  const List<HSL_Register_Group*>& register_groups() const { return _type.register_groups(); }
  HSL_Register* instruction_pointer() const { return _type.instruction_pointer(); }
  HSL_Disassembler& disassembler() const { return _type.disassembler(); }
  const HSL_Processor_Type& type() const { return _type; }
  const IString& id() const { return _id; }

 private:
  const IString& _id;
  const HSL_Processor_Type& _type;
};
