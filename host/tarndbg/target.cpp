// The i386 registers with a role, and the lists info registers shows.
#include "target.hpp"

#include <cctype>
#include <cstdio>
#include <random>
#include <strings.h>

#include "evalhost.hpp"
#include "regi386.hpp"

namespace target {

namespace {

using namespace host_i386;

// named() lowers only what was typed, so the names and aliases here must be lower case to match.
const Role_Register kRoles[] = {
    {Role::Result, EAX, "eax", nullptr},  // integers and pointers a function returns
    {Role::Code, EIP, "eip", "pc"},
    {Role::Stack, ESP, "esp", "sp"},
    {Role::Frame, EBP, "ebp", "fp"},
    {Role::Flags, EFLAGS, "eflags", "ps"},
};

std::string lower(std::string s) {
  // tolower is undefined for a negative char, hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const Role_Register& of(Role role) {
  for (const Role_Register& r : kRoles)
    if (r.role == role) return r;
  return kRoles[0];  // every role has its row above
}

// The result points into the static table, so it stays valid and is not the caller's to free. "PC"
// is lowered to "pc" and finds the eip row by its alias.
const Role_Register* named(const std::string& name) {
  std::string n = lower(name);
  for (const Role_Register& r : kRoles)
    if (n == r.name || (r.alias && n == r.alias)) return &r;
  return nullptr;
}

// The -1 that register_id gives for an unknown name yields 0 here, so the two can be chained
// unchecked.
unsigned signed_width(int id) {
  if (id < 0 || static_cast<unsigned>(id) >= register_count) return 0;
  const HSL_Register::Data& r = registers()[id];
  return r.group_index == General ? r.size : 0;
}

// The id is the index into registers(), which signed_width relies on.
int register_id(const std::string& name) {
  for (unsigned i = 0; i < register_count; ++i)
    if (strcasecmp(registers()[i].name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

// "PC" gives "eip" and "EBX" gives "ebx"; an unknown name passes through too, so a result does not
// prove that the register exists.
std::string evaluator_name(const std::string& typed) {
  const Role_Register* r = named(typed);
  return r ? r->name : lower(typed);
}

const std::string& register_mark() {
  // Drawn once and then kept, since as_typed must find the same mark that operand put in.
  static const std::string mark = [] {
    std::random_device random;
    // Two 32-bit numbers make 16 hex digits; with the underscore and the final null that is 18
    // bytes.
    char key[24];
    std::snprintf(key, sizeof key, "%08x%08x_", random(), random());
    return kRegisterMark + std::string(key);
  }();
  return mark;
}

std::string operand(const std::string& typed) { return register_mark() + evaluator_name(typed); }

std::string as_typed(const std::string& expression) {
  std::string out = expression;
  const std::string& mark = register_mark();
  // Only the mark is replaced, so operand("pc") comes back as "$eip". The search resumes just past
  // the "$" put in.
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) out.replace(at, mark.size(), "$");
  return out;
}

const std::vector<int>& general_registers() {
  static const std::vector<int> ids = {EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI, EIP, EFLAGS,
                                       CS,  SS,  DS,  ES,  FS,  GS};
  return ids;
}

// ST0 + 1 to ST0 + 6 need the stack registers' ids to be consecutive.
const std::vector<int>& floating_point_registers() {
  // st0 to st7, then the control, status and tag words and the last
  // instruction's and operand's places.
  static const std::vector<int> ids = {ST0,        ST0 + 1,   ST0 + 2, ST0 + 3, ST0 + 4, ST0 + 5,    ST0 + 6, ST7,
                                       FP_CONTROL, FP_STATUS, FP_TAG,  FP_IP,   FP_CS,   FP_OPERAND, FP_OS};
  return ids;
}

}  // namespace target
