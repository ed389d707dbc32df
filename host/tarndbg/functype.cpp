// Functions as values: the evaluators take variables, not function names, so
// a function named alone (or its address) is shown from the debug
// information, with its type and address, as a value of a function reads.
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "cppdecl.hpp"
#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "evalshow.hpp"
#include "rdromr.hpp"
#include "rdrtypes.hpp"

namespace {

// "RETURN (PARAMETER, ...)" of a procedure's type record; "" when a part of
// it has no name a declaration could use. A member function that takes its
// object has its first parameter, this, as the function sees it: a constant
// pointer, to a constant object in a const member function ("const Shape *
// const").
std::string procedure_type(const _TYPE_INDEX& t, const Function& f, bool is_static) {
  const std::string object = f.owner + " *";
  return cppdecl::procedure(t, "", [&](const _TYPE_INDEX& type, std::size_t i) {
    std::string name = cppdecl::type_name(type);
    if (i == 0 && !is_static && !f.owner.empty() && name == object)
      name = std::string(f.is_const ? "const " : "") + (f.is_volatile ? "volatile " : "") + object + " const";
    return name;
  });
}

bool is_name(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ':') return false;
  return true;
}

}  // namespace

std::map<unsigned long, std::string> Program_Info::function_types(const std::vector<const Function*>& fs) const {
  std::map<unsigned long, const Function*> wanted;
  std::set<size_t> units;
  for (const Function* f : fs) {
    wanted.emplace(f->address, f);
    each_unit_near(f->address, f->address, [&](size_t u) { units.insert(u); });
  }
  auto types = std::make_shared<std::map<unsigned long, std::string>>();
  for (size_t u : units) {
    DSL_Loaded_Module* module = _units[u].module;
    RDR_Object_Module_Reader* reader = _units[u].reader;
    run_readers([&wanted, types, module, reader, this] {
      if (!loaded(module)) return;
      // The code addresses of the unit's sections by name.
      std::map<std::string, unsigned long> starts;
      for (DSL_Loaded_Section* ls : module->loaded_sections())
        starts.emplace(text(ls->name()), static_cast<unsigned>(ls->begin().address()));
      for (const RDR_Symbol* s = reader->first_symbol_entry(); s; s = s->next_sibling()) {
        const _SYMBOL_ENTRY* e = s->symbol_entry();
        if (!e || (e->kind != ST_PROC && e->kind != ST_PROC2 && e->kind != ST_MEMBER_FUNCTION)) continue;
        const char* section = e->kind == ST_MEMBER_FUNCTION ? reinterpret_cast<const Symbol_Member_Function*>(e)->section
                                                             : reinterpret_cast<const Symbol_Procedure*>(e)->section;
        unsigned long offset = e->kind == ST_MEMBER_FUNCTION ? reinterpret_cast<const Symbol_Member_Function*>(e)->offset
                                                              : reinterpret_cast<const Symbol_Procedure*>(e)->offset;
        auto start = section ? starts.find(section) : starts.end();
        if (start == starts.end()) continue;
        auto f = wanted.find(start->second + offset);
        if (f == wanted.end() || types->count(f->first)) continue;
        // A static member function's record says so (flag 0x1).
        bool is_static = false;
        if (e->kind == ST_MEMBER_FUNCTION) {
          const _TYPE_ENTRY* r = cppdecl::record_of(reinterpret_cast<const Symbol_Member_Function*>(e)->function_type);
          is_static = r && r->kind == TT_MEMBER_FUNCTION && (reinterpret_cast<const Type_Member_Function*>(r)->flags & 0x01);
        }
        std::string type = procedure_type(cppdecl::function_type_of(e), *f->second, is_static);
        if (!type.empty()) types->emplace(f->first, type);
      }
    });
  }
  return *types;
}

std::string Program_Info::function_type(const Function& f) const {
  auto types = function_types({&f});
  return types.empty() ? "" : types.begin()->second;
}

bool Program_Info::same_unit(unsigned long a, unsigned long b) const {
  std::vector<size_t> of_a;
  each_unit_near(a, a, [&](size_t u) { of_a.push_back(u); });
  bool same = false;
  each_unit_near(b, b, [&](size_t u) {
    for (size_t v : of_a) same = same || u == v;
  });
  return same;
}

std::string Debugger::pointed_function(const std::string& pointer, bool type_only) {
  std::string error, e = expand(pointer, &error);
  if (!error.empty() || e.size() > 4096) return "";
  std::string t = trim(type_of(e, _frame));
  size_t star = t.find("(*)(");
  if (t.rfind("error: ", 0) == 0 || star == std::string::npos) return "";
  std::string type = t.substr(0, star) + t.substr(star + 3);
  if (type_only) return type;
  unsigned long a = 0;
  if (!parse_number(evaluate("x", "(unsigned long)(" + e + ")", _frame), a)) return "";
  std::string name = known_cpp(_frame) ? symbolic(a, true) : symbol_named(a, false);
  return "{" + type + "} " + hex(a) + (name.empty() ? "" : " " + name);
}

std::string Debugger::function_assigned(const std::string& assignment) {
  std::string target, value;
  if (assignment.size() > 4096 || !evalshow::split_assignment(assignment.c_str(), target, value)) return assignment;
  std::string name = trim(value);
  if (!name.empty() && name[0] == '&') name = trim(name.substr(1));
  const Function* f = is_name(name) ? _info.function_named(name) : nullptr;
  if (!f || trim(type_of(target, _frame)).find("(*)(") == std::string::npos) return assignment;
  return target + " = " + hex(f->address);
}

std::string Debugger::function_pointer_stored(const std::string& assignment) {
  std::string target, value;
  if (assignment.size() > 4096 || !known_cpp(_frame) || !evalshow::split_assignment(assignment.c_str(), target, value) ||
      trim(type_of(target, _frame)).find("(*)(") == std::string::npos)
    return "";
  return "*(long *)&(" + target + ") = (long)(" + value + ")";
}

std::string Debugger::function_value(const std::string& expr, bool type_only) {
  std::string name = trim(expr);
  // A function's name in quotes, with its parameters too ('Calc::add(int)').
  if (name.size() > 4 && name.front() == '\'' && name.back() == '\'' && name.find('\'', 1) == name.size() - 1)
    name = name.substr(1, name.size() - 2);
  // The C++ evaluator reads a pointer to a function as one to void.
  if (!name.empty() && name[0] == '*') {
    std::string pointed = pointed_function(name.substr(1), type_only);
    if (!pointed.empty()) return pointed;
  }
  const bool address = !name.empty() && name[0] == '&';
  if (!name.empty() && (name[0] == '&' || name[0] == '*')) name = trim(name.substr(1));
  // A member function named through an object ("s.get", "this->total") is
  // its class's, which the object's type names.
  size_t dot = name.rfind('.'), arrow = name.rfind("->");
  const bool through_pointer = arrow != std::string::npos && (dot == std::string::npos || arrow > dot);
  const size_t cut = through_pointer ? arrow : dot;
  std::string object;
  if (cut != std::string::npos) {
    object = trim(name.substr(0, cut));
    name = trim(name.substr(cut + (through_pointer ? 2 : 1)));
  }
  // An overloaded function is named with its parameters: "Calc::add(int)";
  // "f()" is a call.
  std::string parameters;
  size_t list = name.find('(');
  if (list != std::string::npos) parameters = name.substr(list), name = trim(name.substr(0, list));
  if (!parameters.empty() && trim(parameters.substr(1)).rfind(')', 0) == 0) return "";
  if (!is_name(name) || !_session.process) return "";
  if (cut != std::string::npos) {
    std::string type = expression_type(object, false);
    for (const char* qualifier : {"const ", "volatile "})
      if (type.rfind(qualifier, 0) == 0) type.erase(0, std::strlen(qualifier));
    for (const char* end : {" const", " volatile", through_pointer ? " *" : " &"}) {
      size_t n = std::strlen(end);
      if (type.size() > n && type.compare(type.size() - n, n, end) == 0) type.erase(type.size() - n);
    }
    if (!is_name(type) || name.find("::") != std::string::npos) return "";
    name = type + "::" + name;
  }
  // A member function's own class's functions are named by their names alone.
  unsigned long here = frame_pc(_frame);
  const Function* in = _info.function_at(here);
  std::vector<const Function*> all, named;
  for (const std::string& full : {name, in && !in->owner.empty() ? in->owner + "::" + name : std::string()})
    for (const Function* candidate : _info.functions_named(full))
      if (!full.empty() && (all.empty() ? candidate->name == full : candidate->name == all[0]->name)) {
        all.push_back(candidate);
        if (parameters.empty() || names_function(*candidate, candidate->name + parameters)) named.push_back(candidate);
      }
  // An overloaded name stands for no one function: the user names one by
  // its parameters. Of a static function in several units, the frame's unit's.
  const Function* f = nullptr;
  for (const Function* candidate : named) {
    if (candidate->signature != named[0]->signature) {
      std::string overloads;
      for (const Function* o : all)
        if (overloads.find(o->signature) == std::string::npos)
          overloads += (overloads.empty() ? "" : ", ") + o->signature;
      return "error: " + named[0]->name + " is overloaded: name one with its parameters (" + overloads + ")";
    }
    if (!f || _info.same_unit(candidate->address, here)) f = candidate;
  }
  // A member function's address is a pointer to a member, which is no value
  // the debugger shows.
  if (!f) return "";
  std::string type = _info.function_type(*f);
  if (type.empty()) return "";
  size_t open = type.find('(');
  // A member function that takes its object (not a static one) has a
  // pointer to a member as its address.
  if (address && !f->owner.empty() && type.find(f->owner + " * const", open) != std::string::npos)
    return "error: A pointer to member has no value that the debugger can show.";
  std::string result = type.substr(0, open);
  if (!result.empty() && result.back() == ' ') result.pop_back();
  std::string pointer = cppdecl::declare(result, "(*)") + type.substr(open);
  if (type_only) return address ? pointer : type;
  std::string label = f->name;
  if (known_cpp(_frame)) label = f->signature.find('(') == std::string::npos ? f->name + "()" : f->signature;
  return (address ? "(" + pointer + ") " : "{" + type + "} ") + hex(f->address) + " <" + label + ">";
}
