/*
 * Opens the types listing and checks what was opened before changing it, with a helper that just
 * empties it.
 */
#include "izubfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace izub {

std::FILE* open_types_file(const char* mode) {
  bool append = std::strcmp(mode, "a") == 0;
  int fd = ::open("zub_vond_types.out", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Truncation waits until the descriptor is known to be a regular file, which is why O_TRUNC is
  // not passed to open.
  if (!append && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, append ? "a" : "w");
  if (!f) ::close(fd);
  return f;
}

void empty_types_file() {
  if (std::FILE* f = open_types_file("w")) std::fclose(f);
}

}  // namespace izub
