// The command table: every command's spellings, arguments, summary and
// handler. The command line, help and the README's list of commands all come
// from it.
#pragma once

#include <string>
#include <vector>

#include "debugger.hpp"

struct Command {
  // Spellings separated by '|', the first the name shown; a spelling may
  // have several words ("info registers").
  const char* spellings;
  const char* arguments;
  const char* summary;
  Debugger::Handler run;
  // Refused while no program is loaded.
  bool needs_program;
  // An empty line repeats it.
  bool repeats;
};

const std::vector<Command>& command_table();
// The command that a line names, and in *rest what follows its spelling;
// null when none does.
const Command* find_command(const std::string& line, std::string* rest);
// As find_command, where a word may be the start of one command's word
// ("cont", "info br"); the line gets the whole words. *why tells a word
// that begins several commands' words.
const Command* find_abbreviated(std::string& line, std::string* rest, std::string* why);
// One line of help per command, as help and the README show them.
std::string command_list();
// The help of one command, "" when the name is unknown.
