// What is wrong with a program file before it is handed to the machine: a
// path that names nothing or a folder, an empty file, a file that is no Tarn
// executable, an executable cut short. Also whether the debug information
// its header announces can be read.
#pragma once

#include <string>

// "" when the file looks like a whole Tarn executable; else what is wrong.
std::string program_file_problem(const std::string& path);
// Whether the file says it holds debug information; a defect seen in where
// it says so goes into *why.
bool announces_debug_info(const std::string& path, std::string* why);
