// tarndbg: a command-line debugger for Tarn programs on the emulated machine.
//
//   tarndbg [-x SCRIPT] [-s SOURCE-DIR] [PROGRAM [ARGS...]]
//   tarndbg --dump FILE
//   tarndbg --commands
//
// Without a program it debugs the bundled sample. Commands come from the
// script, else from the terminal; "help" lists them. --dump prints what the
// readers see in a module and ends; --commands prints the command list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "commands.hpp"
#include "debugger.hpp"
#include "dump.hpp"
#include "rdrtarn.hpp"

std::string text(const IString& s) { return s.c_str(); }

std::string hex(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lx", v);
  return b;
}

bool parse_number(const std::string& s, unsigned long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoul(s.c_str(), &end, 0);
  return end && *end == 0;
}

std::string trim(const std::string& t) {
  size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : t.substr(b, e - b + 1);
}

// A file of the host is named by its full path.
std::string full_path(const std::string& path) {
  std::string p = path;
  if (char* full = realpath(path.c_str(), nullptr)) {
    p = full;
    std::free(full);
  }
  return p;
}

// Prints what the readers see in a module file.
int dump(const char* file) {
  std::string path = full_path(file);
  Tarn_Module_Reader reader{IString("")};
  std::unique_ptr<RDR_Module> module(reader.qualified_module(IString(path.c_str())));
  if (!module || module->full_name().empty()) {
    std::fprintf(stderr, "tarndbg: cannot find %s\n", file);
    return 1;
  }
  return dump_module(std::cout, *module);
}

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "--dump")) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: tarndbg --dump FILE\n");
      return 2;
    }
    return dump(argv[2]);
  }
  if (argc == 2 && !std::strcmp(argv[1], "--commands")) {
    std::fputs(command_list().c_str(), stdout);
    return 0;
  }
  std::string script, program, args;
  std::vector<std::string> sources;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-x" && i + 1 < argc) script = argv[++i];
    else if (a == "-s" && i + 1 < argc) sources.push_back(argv[++i]);
    else break;
  }
  if (i < argc) {
    program = full_path(argv[i++]);
    for (; i < argc; ++i) args += (args.empty() ? "" : " ") + std::string(argv[i]);
    size_t slash = program.rfind('/');
    sources.push_back(slash == std::string::npos ? "." : program.substr(0, slash));
  } else {
    program = TARNDBG_SAMPLE;
    sources.push_back(TARNDBG_SAMPLE_SOURCES);
  }
  sources.push_back(".");

  std::ifstream file;
  if (!script.empty()) {
    file.open(script);
    if (!file) {
      std::fprintf(stderr, "tarndbg: cannot read %s\n", script.c_str());
      return 2;
    }
  }
  std::istream& in = script.empty() ? std::cin : file;
  Debugger dbg(program, args, sources);
  if (!dbg.start()) return 1;
  std::string line;
  for (;;) {
    if (script.empty()) {
      std::fputs("(tarndbg) ", stdout);
      std::fflush(stdout);
    }
    if (!std::getline(in, line)) break;
    if (!script.empty()) say("(tarndbg) " + line);
    if (!dbg.command(line)) break;
  }
  return 0;
}
