// A folder of a test program's own under the system's temporary folder,
// removed with everything in it when the object goes (for a static object:
// when the program ends), so test runs leave nothing behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class Temp_Dir {
 public:
  explicit Temp_Dir(const std::string& prefix = "tarntest") {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    if (const char* d = mkdtemp(tmpl.data())) path_ = d;
  }
  ~Temp_Dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  Temp_Dir(const Temp_Dir&) = delete;
  Temp_Dir& operator=(const Temp_Dir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
