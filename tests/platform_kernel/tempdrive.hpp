// Test fixture: a temporary drive root (TARN_ROOT) with drive C as the boot
// drive, removed again at the end of the test.
#pragma once

#include <ftw.h>
#include "../shared/tempdir.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <tarn/kernel.h>

class Temp_Drive {
 public:
  Temp_Drive() {
    std::string pattern = temp_template("tarnroot");
    root_ = mkdtemp(pattern.data());
    mkdir((root_ + "/C").c_str(), 0755);
    setenv("TARN_ROOT", root_.c_str(), 1);
    setenv("TARN_BOOT_DRIVE", "C", 1);
    DosSetCurrentDir("C:\\");
  }
  ~Temp_Drive() {
    DosSetCurrentDir("C:\\");
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    unsetenv("TARN_ROOT");
  }
  Temp_Drive(const Temp_Drive&) = delete;
  Temp_Drive& operator=(const Temp_Drive&) = delete;

  // Host path of a path below the root, written with "/" ("C/DIR/FILE").
  std::string host(const std::string& relative) const { return root_ + "/" + relative; }
  void folder(const std::string& relative) const { mkdir(host(relative).c_str(), 0755); }
  void file(const std::string& relative, const std::string& content) const {
    std::ofstream out(host(relative), std::ios::binary);
    out << content;
  }
  void link(const std::string& relative, const std::string& target) const {
    symlink(target.c_str(), host(relative).c_str());
  }
  const std::string& root() const { return root_; }

 private:
  static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
  }
  std::string root_;
};
