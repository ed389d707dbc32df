#include "progfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// A file's bytes with bounded little-endian reads; reads past the end give 0
// and clear ok. Only the blocks the reads touch are read from the file: the
// checks look at a few tables of a file that may be tens of megabytes.
class File_Bytes {
 public:
  File_Bytes() = default;
  File_Bytes(const File_Bytes&) = delete;
  File_Bytes& operator=(const File_Bytes&) = delete;
  ~File_Bytes() {
    if (_fd >= 0) close(_fd);
  }
  bool open(const std::string& path) {
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (_fd < 0 || fstat(_fd, &st) != 0 || st.st_size < 0) return false;
    _size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
  std::uint64_t size() const { return _size; }
  bool ok = true;
  std::uint32_t u16(std::uint64_t at) { return at + 2 <= _size ? byte(at) | byte(at + 1) << 8 : fail(); }
  std::uint32_t u32(std::uint64_t at) { return at + 4 <= _size ? u16(at) | u16(at + 2) << 16 : fail(); }

 private:
  static constexpr std::uint64_t kBlock = 4096;
  std::uint32_t fail() {
    ok = false;
    return 0;
  }
  std::uint32_t byte(std::uint64_t at) {
    const std::uint64_t n = at / kBlock;
    auto found = _blocks.find(n);
    if (found == _blocks.end()) {
      std::vector<unsigned char>& b = _blocks[n];
      b.resize(static_cast<size_t>(std::min(kBlock, _size - n * kBlock)));
      size_t got = 0;
      while (got < b.size()) {
        ssize_t r = pread64(_fd, b.data() + got, b.size() - got, static_cast<off64_t>(n * kBlock + got));
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      if (got < b.size()) {
        b.resize(got);
        ok = false;
      }
      found = _blocks.find(n);
    }
    const std::uint64_t i = at % kBlock;
    return i < found->second.size() ? found->second[i] : fail();
  }
  int _fd = -1;
  std::uint64_t _size = 0;
  std::unordered_map<std::uint64_t, std::vector<unsigned char>> _blocks;
};

bool read_file(const std::string& path, File_Bytes& b) { return b.open(path); }

bool is_lx(File_Bytes& b, std::uint64_t at) { return b.u16(at) == 0x584C || b.u16(at) == 0x454C; }

// The offset of the LX (or LE) header, behind an MZ stub or at the start;
// -1 when there is none.
std::int64_t lx_header(File_Bytes& b) {
  if (b.u16(0) == 0x5A4D) {
    std::uint32_t at = b.u32(0x3C);
    return b.ok && is_lx(b, at) ? static_cast<std::int64_t>(at) : -1;
  }
  return is_lx(b, 0) ? 0 : -1;
}

}  // namespace

std::string program_file_problem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return path + ": No such file or directory";
  if (S_ISDIR(st.st_mode)) return path + ": Is a directory";
  if (st.st_size == 0) return path + " is empty";
  File_Bytes b;
  if (!read_file(path, b)) return path + " cannot be read";
  std::int64_t h = lx_header(b);
  if (h < 0) {
    // A 16-bit executable is a Tarn program too; the machine says what it
    // makes of it.
    if (b.u16(0) == 0x5A4D && b.u16(b.u32(0x3C)) == 0x454E && b.ok) return "";
    return path + " is not a Tarn executable";
  }
  const std::uint64_t size = b.size(), at = static_cast<std::uint64_t>(h);
  const bool le = b.u16(at) == 0x454C;
  std::uint32_t npages = b.u32(at + 0x14), page_size = b.u32(at + 0x28), shift = b.u32(at + 0x2C);
  std::uint64_t objects = at + b.u32(at + 0x40), nobj = b.u32(at + 0x44);
  std::uint64_t page_map = at + b.u32(at + 0x48), data = b.u32(at + 0x80);
  std::uint64_t fixup_pages = at + b.u32(at + 0x68);
  bool damaged = !b.ok || objects + nobj * 24 > size || page_map + std::uint64_t(npages) * (le ? 4 : 8) > size ||
             fixup_pages + (std::uint64_t(npages) + 1) * 4 > size;
  if (damaged) return path + " is damaged or cut short: its header points past the end of the file";
  // The pages of code and data must lie in the file.
  bool cut = false;
  for (std::uint32_t i = 0; !cut && i < npages; ++i) {
    std::uint64_t end;
    if (le) end = data + std::uint64_t(i) * page_size + (i + 1 == npages && shift ? shift : page_size);
    else end = data + (std::uint64_t(b.u32(page_map + i * 8)) << (shift & 31)) + b.u16(page_map + i * 8 + 4);
    cut = end > size;
  }
  return cut ? path + " is cut short: a truncated executable" : "";
}

bool announces_debug_info(const std::string& path, std::string* why) {
  File_Bytes b;
  if (!read_file(path, b)) return false;
  std::int64_t h = lx_header(b);
  if (h < 0) return false;
  const std::uint64_t size = b.size(), at = static_cast<std::uint64_t>(h);
  std::uint32_t where = b.u32(at + 0x98), length = b.u32(at + 0x9C);
  if (b.ok && where && length) {
    if (std::uint64_t(where) + length > size) *why = "it lies past the end of the file";
    else if (b.u16(where) != 0x424E) *why = "it has no known signature";
    return true;
  }
  // Else a signature at the end of the file, with the distance back to its start.
  if (size < 8 || b.u16(size - 8) != 0x424E) return false;
  std::uint32_t distance = b.u32(size - 4);
  if (distance > size || distance < 8) *why = "its start lies outside the file";
  else if (b.u16(size - distance) != 0x424E || b.u16(size - distance + 2) != b.u16(size - 6))
    *why = "the signatures at its start and its end differ";
  return true;
}
