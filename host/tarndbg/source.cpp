// Source: the program's files and lines, and how a code address is named.
#include "source.hpp"

#include <fstream>

#include "debugger.hpp"

const std::vector<std::string>* Source_Files::lines_of(const std::string& file) {
  auto known = _files.find(file);
  if (known != _files.end()) return known->second.empty() ? nullptr : &known->second;
  std::vector<std::string>& lines = _files[file];
  for (const std::string& dir : _folders) {
    std::ifstream in(dir + "/" + file);
    if (!in) continue;
    for (std::string t; std::getline(in, t);) lines.push_back(t);
    break;
  }
  return lines.empty() ? nullptr : &lines;
}

std::string Source_Files::line(const std::string& file, unsigned n) {
  const std::vector<std::string>* lines = lines_of(file);
  return lines && n >= 1 && n <= lines->size() ? (*lines)[n - 1] : "";
}

unsigned Source_Files::size(const std::string& file) {
  const std::vector<std::string>* lines = lines_of(file);
  return lines ? static_cast<unsigned>(lines->size()) : 0;
}

std::string Debugger::describe(unsigned long a) const {
  std::string d = hex(a);
  if (const Function* f = _info.function_at(a)) {
    d += " in " + f->name;
    if (a != f->address) d += "+" + std::to_string(a - f->address);
  }
  if (const Line* l = _info.line_at(a)) d += " at " + l->file + ":" + std::to_string(l->line);
  return d;
}
