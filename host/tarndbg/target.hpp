// The target's registers as tarndbg names and uses them: the role some of
// them play (where a function's result is, the instruction, stack and frame
// pointers, the flags), the short names a user may type for those, and the
// registers info registers lists. Ids are the host processor model's.
#pragma once

#include <string>
#include <vector>

namespace target {

enum class Role { Result, Code, Stack, Frame, Flags };

struct Role_Register {
  Role role;
  int id;
  const char* name;   // the evaluator's name, lower case
  const char* alias;  // what a user may type for it; null when nothing
};

// The register that plays the role.
const Role_Register& of(Role role);
// The register with a role that a name (any case) or alias names; null.
const Role_Register* named(const std::string& name);
// The evaluator's name of a register as typed: an alias gives its
// register's name, any other name stands lower case.
std::string evaluator_name(const std::string& typed);
// The register mark followed by a key drawn once for each run of tarndbg:
// no typed name can hold it, so only a $ name reaches a register.
const std::string& register_mark();
// The register as an expression names it for the evaluators: after
// register_mark, so that no variable of the program of that name is meant.
std::string operand(const std::string& typed);
// The expression as the user wrote it: each register operand back as $name.
std::string as_typed(const std::string& expression);
// The bits a general register's value is a signed number of (8, 16 or 32),
// as print and info registers read it; 0 for any other register or id.
unsigned signed_width(int id);
// The id of the register a name (any case) names; -1 for none.
int register_id(const std::string& name);
// The registers info registers shows: the general ones, or the floating-
// point unit's.
const std::vector<int>& general_registers();
const std::vector<int>& floating_point_registers();

}  // namespace target
