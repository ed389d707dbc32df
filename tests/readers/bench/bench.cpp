// Reader benchmark (a program, not a test). Writes a large module with the
// fixture builder, then reads it in a fresh process and reports: time to open
// it and list its compiled units, name-to-symbol lookups per second, address
// to line and line to address lookups per second, and peak memory.
//
//   readbench [FILE]        build FILE (default /tmp/readbench.exe) and measure
//   readbench --read FILE   measure an existing module
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rdrfmt.hpp"
#include "rdrlx.hpp"
#include "rdrtarn.hpp"
#include "tarnfix.hpp"

namespace {

constexpr int units = 500;
constexpr int procs_per_unit = 100;   // 50,000 procedures
constexpr int lines_per_unit = 2000;  // 1,000,000 line records
constexpr int types_per_unit = 40;    // 20,000 types
constexpr std::uint32_t unit_span = 0x4000;

using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

std::string proc_name(int u, int p) { return "proc_" + std::to_string(u) + "_" + std::to_string(p); }

bool build(const std::string& path) {
  tarnfix::Module m;
  tarnfix::Object code;
  code.base = 0x10000;
  code.vsize = units * unit_span;
  code.flags = tarnfix::ObjRead | tarnfix::ObjExec | tarnfix::ObjBig;
  code.data.zeros(16);
  tarnfix::Object data;
  data.base = 0x10000 + units * unit_span;
  data.vsize = 0x1000;
  data.data.zeros(16);
  m.objects = {code, data};
  m.entry_object = 1;
  m.stack_object = 2;
  m.stack_offset = 0x1000;
  m.debug = tarnfix::DebugInfo("NB04");
  for (int u = 0; u < units; ++u) {
    tarnfix::DebugUnit d;
    d.name = "unit" + std::to_string(u) + ".c";
    const std::uint32_t base = static_cast<std::uint32_t>(u) * unit_span;
    d.contributions = {{1, base, unit_span}};
    d.files = {"src/unit" + std::to_string(u) + ".c", "src/common.h"};
    for (int t = 0; t < types_per_unit / 4; ++t) {
      const std::string n = "s" + std::to_string(t);
      d.types.push_back({tarnfix::UserType::Struct, n, 8, {{"a", 0x82, 0}, {"b", 0x82, 4}}, {}, {}, {}});
      d.types.push_back({tarnfix::UserType::Pointer, "p" + n, 4, {}, {}, {0, n}, {}});
    }
    for (int p = 0; p < procs_per_unit; ++p) {
      tarnfix::Procedure pr;
      pr.name = proc_name(u, p);
      pr.offset = base + static_cast<std::uint32_t>(p) * 0x80;
      pr.length = 0x80;
      pr.params = {{"x", {0x82, ""}, 8, -1}};
      pr.locals = {{"y", {0x82, ""}, -4, -1}};
      d.procedures.push_back(pr);
      d.publics.push_back({pr.name, 1, pr.offset, 0});
    }
    for (int l = 0; l < lines_per_unit; ++l)
      d.lines.push_back({1, static_cast<std::uint16_t>(1 + l), 1, base + static_cast<std::uint32_t>(l) * 4});
    m.units.push_back(std::move(d));
  }
  std::string error;
  tarnfix::Written w = tarnfix::write(m, &error);
  if (!error.empty()) std::fprintf(stderr, "readbench: %s\n", error.c_str());
  return error.empty() && tarnfix::save(w.bytes, path);
}

int measure(const std::string& path) {
  const auto t0 = clock_type::now();
  Tarn_Module_Reader reader{IString("")};
  RDR_Module* module = reader.qualified_module(IString(path.c_str()));
  RDR_Executable_Module_Reader* exe = module ? module->executable_module_reader() : nullptr;
  if (!exe) {
    std::fprintf(stderr, "readbench: %s is not a readable module\n", path.c_str());
    return 1;
  }
  const int n_units = exe->compiled_units().num_items();
  const double open_s = seconds_since(t0);
  std::printf("module: %s, %d units, %lu bytes\n", path.c_str(), n_units, module->size());
  std::printf("open and list compiled units: %.3f s\n", open_s);

  std::mt19937 rng(1);
  // First use of each unit: publics, symbols, types and lines decoded.
  auto t1 = clock_type::now();
  long procs = 0, lines = 0, types = 0;
  for (RDR_Compiled_Unit* u : exe->compiled_units()) {
    RDR_Object_Module_Reader* r = u->object_module_reader();
    u->link_symbols();
    if (!r) continue;
    for (const RDR_Symbol* s = r->first_symbol_entry(); s; s = s->next_sibling()) ++procs;
    lines += r->source_lines().num_items();
    for (unsigned long i = 512; r->debug_type_table()->get_type(i); ++i) ++types;
  }
  std::printf("decode all units: %.3f s (%ld procedures, %ld lines, %ld types)\n", seconds_since(t1), procs, lines,
              types);

  const int name_lookups = 2000;
  t1 = clock_type::now();
  int found = 0;
  for (int i = 0; i < name_lookups; ++i) {
    List<const _RDR_Link_Symbol*> out;
    const int u = static_cast<int>(rng() % units), p = static_cast<int>(rng() % procs_per_unit);
    exe->find_link_symbols(out, IString(proc_name(u, p).c_str()), 1, RDR_CODE);
    found += out.num_items();
  }
  double s = seconds_since(t1);
  std::printf("name to symbol (module-wide search): %.0f lookups/s (%d of %d found)\n", name_lookups / s, found,
              name_lookups);

  const _RDR_Section* code = exe->sections()[0];
  const int addr_lookups = 200000;
  t1 = clock_type::now();
  found = 0;
  for (int i = 0; i < addr_lookups; ++i) {
    const unsigned offset = static_cast<unsigned>(rng() % (units * unit_span));
    RDR_Compiled_Unit* u = exe->find_compiled_unit(code->name, offset);
    RDR_Object_Module_Reader* r = u ? u->object_module_reader() : nullptr;
    if (!r) continue;
    List<const _RDR_Source_File_Location*> out;
    r->map_relative_loc_to_source_loc(out, _RDR_Source_Relative_Location{code, offset});
    found += out.num_items() > 0;
  }
  s = seconds_since(t1);
  std::printf("address to source line: %.0f lookups/s (%d of %d found)\n", addr_lookups / s, found, addr_lookups);

  t1 = clock_type::now();
  found = 0;
  for (int i = 0; i < addr_lookups; ++i) {
    RDR_Compiled_Unit* u = exe->compiled_units()[static_cast<int>(rng() % n_units)];
    RDR_Object_Module_Reader* r = u->object_module_reader();
    if (!r || r->file_inclusions().is_empty()) continue;
    List<const _RDR_Source_Relative_Location*> out;
    r->source_line_entry_points(
        out, _RDR_Source_File_Location{r->file_inclusions()[0], 1 + static_cast<unsigned>(rng() % lines_per_unit)});
    found += out.num_items() > 0;
  }
  s = seconds_since(t1);
  std::printf("line to address: %.0f lookups/s (%d of %d found)\n", addr_lookups / s, found, addr_lookups);

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak memory: %.1f MiB\n", ru.ru_maxrss / 1024.0);
  delete module;
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && !std::strcmp(argv[1], "--read")) return measure(argv[2]);
  const std::string path = argc > 1 ? argv[1] : "/tmp/readbench.exe";
  const auto t0 = clock_type::now();
  if (!build(path)) return 1;
  std::printf("built %s in %.1f s\n", path.c_str(), seconds_since(t0));
  std::fflush(stdout);
  // Measure in a fresh process so that the builder's memory is not counted.
  execl("/proc/self/exe", argv[0], "--read", path.c_str(), static_cast<char*>(nullptr));
  std::perror("readbench: exec");
  return 1;
}
