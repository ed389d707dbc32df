// The program's source files, read once each and kept by name, searched for
// in the source folders in order.
#pragma once

#include <map>
#include <string>
#include <vector>

class Source_Files {
 public:
  explicit Source_Files(std::vector<std::string> folders) : _folders(std::move(folders)) {}
  // The text of a line (from 1), "" when the file or the line is missing.
  std::string line(const std::string& file, unsigned n);
  // The number of lines of the file, 0 when it cannot be read.
  unsigned size(const std::string& file);
  // Where the file was found, "" when it was not.
  std::string path(const std::string& file);

 private:
  const std::vector<std::string>* lines_of(const std::string& file);

  std::vector<std::string> _folders;
  // Files read, and files looked for and not found (empty entries).
  std::map<std::string, std::vector<std::string>> _files;
  std::map<std::string, std::string> _paths;
};
