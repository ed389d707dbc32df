// Stand-in kernel: file handles over host file descriptors.
#include "kpath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

using namespace tarn_kernel;

namespace {

// Guards both the handle table and the next handle number. It is held only for table work, so a
// slow read or write on one handle does not hold up opens, closes or lookups on others.
std::mutex g_mutex;
std::map<THANDLE, int> g_files;  // Tarn handle -> host descriptor
THANDLE g_next = 3;              // 0 is never valid; 1 and 2 are the standard handles

// Answers -1 for a handle not in the table. That cannot be mistaken for an entry, since DosOpen
// stores a descriptor only after checking it is not negative.
int descriptor(THANDLE handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(handle);
  return it == g_files.end() ? -1 : it->second;
}

TRC from_errno(int error) {
  switch (error) {
    case ENOENT: return TRC_FILE_NOT_FOUND;
    case ENOTDIR: return TRC_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return TRC_ACCESS_DENIED;
    case ENOMEM: return TRC_NOT_ENOUGH_MEMORY;
    default: return TRC_OPEN_FAILED;
  }
}

// Moves `length` bytes with `step(fd, done, left)` (a read or write call), going on
// after interruptions; `stop(n, done)` answers a step that moved nothing or failed.
// The count moved is kept in `actual` as it grows.
template <typename Step, typename Stop>
TRC transfer(THANDLE handle, const void* buffer, TULONG length, TULONG* actual, Step step, Stop stop) {
  // Cleared before the handle is checked, so a failing call still reports 0 bytes moved.
  if (actual) *actual = 0;
  int fd = descriptor(handle);
  if (fd < 0) return TRC_INVALID_HANDLE;
  // A null buffer passes when length is 0; the loop is then skipped and the call succeeds.
  if (!buffer && length) return TRC_INVALID_PARAMETER;
  TULONG done = 0;
  // A step may move less than asked: with length 10 and a first step of 4, the next one gets done
  // 4 and left 6.
  while (done < length) {
    ssize_t n = step(fd, done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return stop(n, done);
    done += static_cast<TULONG>(n);
    if (actual) *actual = done;
  }
  return TRC_OK;
}

}  // namespace

TRC DosOpen(const char* name, THANDLE* handle, TULONG* action, TULONG size, TULONG attribute,
            TULONG open_flags, TULONG open_mode, void* eas) {
  if (!handle) return TRC_INVALID_PARAMETER;
  *handle = 0;
  // The low four bits rule an existing file (0 fail, 1 open, 2 truncate), the next four a missing
  // one (0 fail, 1 create). So 0x12 truncates or creates, and 0x01 opens only what is there.
  TULONG if_exists = open_flags & 0x0F, if_new = (open_flags >> 4) & 0x0F;
  if (if_exists > 2 || if_new > 1 || (open_flags & ~0xFFu)) return TRC_INVALID_PARAMETER;
  TULONG access = open_mode & 0x07;
  if (access > 2) return TRC_INVALID_PARAMETER;

  Resolved_Path path;
  TRC rc = resolve(name, path);
  if (rc != TRC_OK) return rc;
  if (path.is_directory) return TRC_ACCESS_DENIED;

  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  TULONG taken;
  if (path.exists) {
    if (if_exists == 0) return TRC_OPEN_FAILED;
    if (if_exists == 2) {
      // Truncating changes the file, so it needs write access; creating below has the same
      // condition.
      if (access == 0) return TRC_ACCESS_DENIED;
      flags |= O_TRUNC;
      taken = TFILE_TRUNCATED;
    } else {
      taken = TFILE_EXISTED;
    }
  } else {
    if (if_new == 0) return TRC_OPEN_FAILED;
    if (access == 0) return TRC_ACCESS_DENIED;
    // With O_EXCL, a file that appears after resolve looked makes the open fail with
    // TRC_OPEN_FAILED instead of being reported as created.
    flags |= O_CREAT | O_EXCL;
    taken = TFILE_CREATED;
  }
  int fd = ::open(path.host.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return from_errno(errno);
  // The initial size counts only for a file created here; for an opened or truncated one it is
  // ignored.
  if (taken == TFILE_CREATED && size > 0 && ftruncate(fd, size) != 0) {
    ::close(fd);
    return TRC_ACCESS_DENIED;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  THANDLE h = g_next++;
  // On wrapping past the largest value, numbering skips 0 and the two standard handles.
  if (g_next == 0) g_next = 3;
  g_files[h] = fd;
  *handle = h;
  if (action) *action = taken;
  return TRC_OK;
}

TRC DosClose(THANDLE handle) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_files.find(handle);
    if (it == g_files.end()) return TRC_INVALID_HANDLE;
    fd = it->second;
    // Erased under the lock before the descriptor is closed, so later lookups no longer find the
    // handle and a second close answers TRC_INVALID_HANDLE.
    g_files.erase(it);
  }
  ::close(fd);
  return TRC_OK;
}

TRC DosRead(THANDLE handle, void* buffer, TULONG length, TULONG* actual) {
  return transfer(
      handle, buffer, length, actual,
      [buffer](int fd, TULONG done, TULONG left) { return ::read(fd, static_cast<char*>(buffer) + done, left); },
      // End of file ends the read; a fault after some bytes still answers them.
      [](ssize_t n, TULONG done) { return n == 0 || done ? TRC_OK : TRC_READ_FAULT; });
}

// Unlike DosRead, an error after some bytes is answered as an error; actual then still tells how
// many were written.
TRC DosWrite(THANDLE handle, const void* buffer, TULONG length, TULONG* actual) {
  return transfer(
      handle, buffer, length, actual,
      [buffer](int fd, TULONG done, TULONG left) {
        return ::write(fd, static_cast<const char*>(buffer) + done, left);
      },
      [](ssize_t, TULONG) { return from_errno(errno); });
}

TRC DosSetFilePtr(THANDLE handle, TLONG distance, TULONG method, TULONG* position) {
  int fd = descriptor(handle);
  if (fd < 0) return TRC_INVALID_HANDLE;
  int whence;
  switch (method) {
    case TFILE_BEGIN: whence = SEEK_SET; break;
    case TFILE_CURRENT: whence = SEEK_CUR; break;
    case TFILE_END: whence = SEEK_END; break;
    default: return TRC_INVALID_FUNCTION;
  }
  // The distance is signed: -10 from the end of a 100-byte file gives position 90.
  off_t at = ::lseek(fd, distance, whence);
  if (at < 0) return TRC_NEGATIVE_SEEK;
  if (position) *position = static_cast<TULONG>(at);
  return TRC_OK;
}

TRC DosQueryFileStatus(THANDLE handle, TFILESTATUS* status) {
  int fd = descriptor(handle);
  if (fd < 0) return TRC_INVALID_HANDLE;
  if (!status) return TRC_INVALID_PARAMETER;
  struct stat st;
  if (fstat(fd, &st) != 0) return TRC_ACCESS_DENIED;
  status->size = static_cast<TULONG>(st.st_size);
  status->last_write = static_cast<TLONG>(st.st_mtime);
  // The directory test comes first, so a directory is never reported as read-only. For other files
  // only the owner's write bit counts, not whether the caller may write.
  status->attributes = S_ISDIR(st.st_mode) ? TFILE_DIRECTORY
                       : (st.st_mode & S_IWUSR) ? TFILE_NORMAL : TFILE_READONLY;
  return TRC_OK;
}
