// tarndbg: a command-line debugger for Tarn programs on the emulated machine.
//
//   tarndbg [-x SCRIPT] [-s SOURCE-DIR] [PROGRAM [ARGS...]]
//   tarndbg --dump FILE
//   tarndbg --commands
//
// Without a program it debugs the bundled sample. Commands come from the
// script, else from the terminal; "help" lists them. --dump prints what the
// readers see in a module and ends; --commands prints the command list.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "commands.hpp"
#include "debugger.hpp"
#include "dump.hpp"
#include "rdrtarn.hpp"

std::string text(const IString& s) { return s.c_str(); }

std::string shown_value(const std::string& v) {
  if (v.rfind("error: ", 0) != 0) return v;
  return "<" + v.substr(0, v.find('\n')) + ">";
}

std::string shown_variable(const std::string& v, const std::string& name) {
  if (v.rfind("error: ", 0) != 0) return v;
  std::string why = v.substr(7, v.find('\n') - 7);
  return name.empty() ? "<error reading variable: " + why + ">" : "<error reading variable " + name + " (" + why + ")>";
}

bool unreadable_memory(const std::string& v) { return v.rfind("error: Cannot access memory at address ", 0) == 0; }

std::string unread_reference(const std::string& type, const std::string& error) {
  return "(" + type + " &) " + shown_variable(error, "");
}

std::string hex(unsigned long v, int least) {
  // "0x" and lower-case digits, at least `least` of them.
  static const char digits[] = "0123456789abcdef";
  char b[2 + 2 * sizeof v];
  char* end = b + sizeof b;
  char* p = end;
  if (least > static_cast<int>(2 * sizeof v)) least = static_cast<int>(2 * sizeof v);
  for (int n = 0; n < least || v; ++n, v >>= 4) *--p = digits[v & 15];
  *--p = 'x';
  *--p = '0';
  return std::string(p, end);
}

bool parse_number(const std::string& s, unsigned long& v) {
  // Digits only: strtoul would take a sign and wrap a negative number round.
  if (s.empty() || !std::isxdigit(static_cast<unsigned char>(s[0]))) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtoul(s.c_str(), &end, 0);
  return end && *end == 0 && errno != ERANGE;
}

bool number_list(const std::string& text, std::vector<std::string>& words, std::string* why) {
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    if (w.size() > 1 && w[0] == '-' && std::isdigit(static_cast<unsigned char>(w[1]))) return *why = "negative value", false;
    size_t dash = w.find('-', 1), dot = w.rfind('.', dash);
    unsigned long first = 0, last = 0;
    std::string head = dot == std::string::npos ? "" : w.substr(0, dot + 1);
    if (dash == std::string::npos || !is_digits(w.substr(head.size(), dash - head.size())) ||
        !is_digits(w.substr(dash + 1)) || !parse_number(w.substr(head.size(), dash - head.size()), first) ||
        !parse_number(w.substr(dash + 1), last)) {
      words.push_back(w);
      continue;
    }
    if (last < first) return *why = "inverted range", false;
    if (last - first >= 100000) return *why = "A range of more than 100000 numbers: " + w, false;
    for (unsigned long n = first; n <= last; ++n) words.push_back(head + std::to_string(n));
  }
  return true;
}

bool is_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

std::string trim(const std::string& t) {
  size_t b = 0, e = t.size();
  while (b < e && (t[b] == ' ' || t[b] == '\t')) ++b;
  if (b == e) return "";
  while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t' || t[e - 1] == '\r' || t[e - 1] == '\n')) --e;
  // Only line ends after the blanks: no character ends the text, which
  // stands to its end.
  return e == b ? t.substr(b) : t.substr(b, e - b);
}

std::string split_format(const std::string& args, std::string* format) {
  std::string rest = trim(args);
  format->clear();
  if (rest.empty() || rest[0] != '/') return rest;
  size_t end = rest.find_first_of(" \t");
  *format = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  return end == std::string::npos ? "" : trim(rest.substr(end));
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

// The program as the user named it, made absolute: its folder by its full
// path, its own name kept (a link stays the link).
static std::string program_path(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return full_path(path);
  std::string full = full_path(folder);
  if (full.empty() || full[0] != '/') return full_path(path);
  return (full == "/" ? "" : full) + "/" + name;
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

namespace {

Debugger* debugger = nullptr;
std::atomic<bool> at_prompt{false};

// Ctrl-C halts the running program; at the prompt it tells Quit and gives a
// new one.
void on_interrupt(int) {
  Debugger* d = debugger;
  if (d && d->running()) d->interrupt();
  else if (at_prompt) {
    static const char again[] = "Quit\n(tarndbg) ";
    ssize_t ignored = write(1, again, sizeof again - 1);
    (void)ignored;
  }
}

const char kUsage[] =
    "usage: tarndbg [-x SCRIPT [-i]] [-s SOURCE-DIR] [--] [PROGRAM [ARGS...]]\n"
    "       tarndbg --dump FILE\n";

const char kOptions[] =
    "Debugs PROGRAM (without one, the bundled sample loops.exe) started with ARGS.\n"
    "  -x SCRIPT      run the commands of SCRIPT first\n"
    "  -i             after the script, read commands from the terminal\n"
    "  -s SOURCE-DIR  look for source files in SOURCE-DIR too (may be repeated)\n"
    "  --             end of the options: the next word is the program\n"
    "  --dump FILE    show what the readers see in a module file\n"
    "  -h, --help     show this help\n";

int usage(const char* why) {
  std::fprintf(stderr, "tarndbg: %s\n%s", why, kUsage);
  return 2;
}

// Reads commands from in until it ends or a command quits; false on quit.
// *failed is set when a command fails.
bool run_commands(Debugger& dbg, std::istream& in, bool echo, bool* failed = nullptr) {
  std::string line;
  for (;;) {
    if (!echo) {
      std::fputs("(tarndbg) ", stdout);
      std::fflush(stdout);
    }
    at_prompt = !echo;
    bool got = static_cast<bool>(std::getline(in, line));
    at_prompt = false;
    if (!got) {
      if (echo) return true;
      // The end of the typed input quits, as quit does; a terminal shows it.
      if (isatty(STDIN_FILENO)) say("quit");
      dbg.quit();
      return !dbg.quitting();
    }
    if (echo) say(line, "(tarndbg) ");
    // Typed, an empty line repeats the last command but for those that
    // start the program or make and delete breakpoints and displays.
    if (dbg.command(line, !echo) == Result::Failed && failed) *failed = true;
    if (dbg.quitting()) return false;
  }
}

// The Tarn drives' folder may be given relative to where tarndbg starts; the
// platform maps a program's host path onto a drive only from a full path.
void make_root_absolute() {
  const char* root = std::getenv("TARN_ROOT");
  if (!root || !*root || root[0] == '/') return;
  if (char* full = realpath(root, nullptr)) {
    setenv("TARN_ROOT", full, 1);
    std::free(full);
  }
}

}  // namespace

int main(int argc, char** argv) {
  make_root_absolute();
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
  bool stay = false;
  std::vector<std::string> sources;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-x") {
      if (i + 1 >= argc) return usage("-x needs a script file");
      script = argv[++i];
      struct stat st {};
      if (stat(script.c_str(), &st) != 0) return usage(("no script " + script).c_str());
      if (S_ISDIR(st.st_mode)) return usage((script + " is a folder, not a script").c_str());
    } else if (a == "-i") {
      stay = true;
    } else if (a == "-s") {
      if (i + 1 >= argc) return usage("-s needs a source folder");
      sources.push_back(argv[++i]);
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(("unknown option " + a + "; --help lists them").c_str());
    } else {
      break;
    }
  }
  if (stay && script.empty()) return usage("-i goes with -x SCRIPT");
  if (i < argc) {
    program = program_path(argv[i++]);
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
    if (!file) return usage(("cannot read " + script).c_str());
  }
  Debugger dbg(program, args, sources);
  debugger = &dbg;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  int status = 0;
  if (!dbg.start(Debugger::Load::Launch)) status = 1;
  bool go_on = true;
  if (!script.empty()) {
    dbg.set_typed(false);
    // As a batch debugger run does, a script in which a command failed
    // ends tarndbg with a failure status.
    bool failed = false;
    go_on = run_commands(dbg, file, true, &failed);
    if (failed) status = 1;
    // A script that ends without quit leaves the prompt with -i, or when
    // tarndbg runs at a terminal.
    go_on = go_on && (stay || isatty(0));
  }
  dbg.set_typed(true);
  if (go_on) run_commands(dbg, std::cin, false);
  debugger = nullptr;
  return status;
}
