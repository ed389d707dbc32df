// Commands for scripts: echo, and source, which runs the commands of a file.
#include <fstream>

#include "debugger.hpp"

// The text with C's escapes (\n, \t, \\, \", \a, \e and octal \NNN); a
// backslash at the end is dropped, as a line continues there.
void Debugger::cmd_echo(const std::string& args) {
  size_t b = args.find_first_not_of(" \t");
  std::string in = b == std::string::npos ? "" : args.substr(b), out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i >= in.size()) break;
    char c = in[i];
    if (c >= '0' && c <= '7') {
      int v = 0;
      for (int n = 0; n < 3 && i < in.size() && in[i] >= '0' && in[i] <= '7'; ++n, ++i) v = v * 8 + (in[i] - '0');
      --i;
      out += static_cast<char>(v);
      continue;
    }
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'a': out += '\a'; break;
      case 'e': out += '\033'; break;
      case 'r': out += '\r'; break;
      default: out += c;
    }
  }
  say_raw(out);
}

// The commands of FILE, one a line, as if typed; a quit there ends tarndbg.
// A file that sources itself again and again is stopped at a depth.
void Debugger::cmd_source(const std::string& args) {
  std::string name = trim(args);
  if (name.empty()) return say("source needs a file of commands.");
  std::ifstream in(name);
  if (!in) return say(name + ": No such file or directory.");
  static unsigned depth = 0;
  if (depth >= 32) return say("source: files source each other too deeply (" + name + ").");
  ++depth;
  for (std::string line; !_quit && std::getline(in, line);)
    if (!command(line)) _quit = true;
  --depth;
}
