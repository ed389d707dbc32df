// Internal to the stand-in kernel: Tarn path resolution onto the host.
#pragma once

#include <string>
#include <vector>
#include <tarn/kernel.h>

namespace tarn_kernel {

struct Resolved_Path {
  char drive = 'C';                 // upper-case letter
  std::vector<std::string> parts;   // components; existing ones in their case on disk
  std::string host;                 // host path
  bool exists = false;
  bool is_directory = false;
  bool is_file = false;
};

// Resolves a Tarn path (absolute, drive-relative or relative to the current
// directory). Answers 0 or an error code.
TRC resolve(const char* tarn_path, Resolved_Path& out);
// "X:\A\B" of a resolved path ("X:\" for a drive root).
std::string full_name(const Resolved_Path& path);
// The boot drive letter (upper case).
char boot_drive();
// The folders of the LIBPATH line of the boot drive's config.sys.
std::vector<std::string> lib_path();
// Splits a ";"-separated list, dropping empty entries and surrounding blanks.
std::vector<std::string> split_list(const std::string& list);
// ASCII case-insensitive equality.
bool same_name(const std::string& a, const std::string& b);
// Copies text with its NUL into buffer of length bytes; TRC_BUFFER_OVERFLOW when
// it does not fit.
TRC copy_out(const std::string& text, char* buffer, TULONG length);

}  // namespace tarn_kernel
