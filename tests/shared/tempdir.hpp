// The temporary folder a test is given ($TMPDIR, else the system's), and a
// folder of a test program's own under it, removed with everything in it
// when the object goes (for a static object: when the program ends), so test
// runs leave nothing behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

inline std::string temp_root() {
  const char* t = getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// A template for mkstemp and mkdtemp: ROOT/PREFIXXXXXXX.
inline std::string temp_template(const std::string& prefix) { return temp_root() + "/" + prefix + "XXXXXX"; }

class Temp_Dir {
 public:
  explicit Temp_Dir(const std::string& prefix = "tarntest") {
    std::string tmpl = temp_template(prefix);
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
