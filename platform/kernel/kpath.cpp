// Stand-in kernel: Tarn paths mapped onto host folders, one per drive, with
// components matched without regard to case.
#include "kpath.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

namespace tarn_kernel {
namespace {

const size_t kMaxPath = 260;

std::mutex g_mutex;
bool g_cwd_set = false;
char g_cwd_drive = 'C';
std::vector<std::string> g_cwd_parts;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool valid_component(const std::string& part) {
  for (unsigned char c : part)
    if (c < 0x20 || c == '<' || c == '>' || c == '|' || c == '"' || c == ':') return false;
  return true;
}

// The host folder of a drive, or empty when the drive does not exist.
std::string drive_folder(char drive) {
  const char* root = std::getenv("TARN_ROOT");
  if (!root || !*root) return "/";
  std::string base = root;
  DIR* dir = opendir(root);
  if (!dir) return "";
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] && !entry->d_name[1] && upper(entry->d_name[0]) == drive) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  if (found.empty()) return "";
  std::string path = base + "/" + found;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return path;
}

void current_directory(char& drive, std::vector<std::string>& parts) {
  if (!g_cwd_set) {
    g_cwd_drive = boot_drive();
    g_cwd_parts.clear();
    g_cwd_set = true;
  }
  drive = g_cwd_drive;
  parts = g_cwd_parts;
}

std::string join_host(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

char boot_drive() {
  const char* drive = std::getenv("TARN_BOOT_DRIVE");
  if (drive && upper(drive[0]) >= 'A' && upper(drive[0]) <= 'Z') return upper(drive[0]);
  return 'C';
}

TRC resolve(const char* tarn_path, Resolved_Path& out) {
  out = Resolved_Path();
  if (!tarn_path || !*tarn_path) return TRC_INVALID_NAME;
  std::string path = tarn_path;
  if (path.size() >= kMaxPath) return TRC_FILENAME_EXCED_RANGE;

  size_t pos = 0;
  char drive;
  std::vector<std::string> parts;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    current_directory(drive, parts);
  }
  bool has_drive = path.size() >= 2 && path[1] == ':';
  if (has_drive) {
    char letter = upper(path[0]);
    if (letter < 'A' || letter > 'Z') return TRC_INVALID_DRIVE;
    if (letter != drive) parts.clear();
    drive = letter;
    pos = 2;
  }
  if (pos < path.size() && (path[pos] == '\\' || path[pos] == '/')) parts.clear();

  // Split the rest into components, folding "." and "..".
  while (pos <= path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!valid_component(part)) return TRC_INVALID_NAME;
    parts.push_back(part);
  }

  std::string folder = drive_folder(drive);
  if (folder.empty()) return TRC_INVALID_DRIVE;

  out.drive = drive;
  std::string host = folder;
  bool existing = true;
  for (std::string& part : parts) {
    if (existing) {
      std::string match;
      if (DIR* dir = opendir(host.c_str())) {
        while (dirent* entry = readdir(dir)) {
          if (part == entry->d_name) {
            match = part;
            break;
          }
          if (match.empty() && same_name(part, entry->d_name)) match = entry->d_name;
        }
        closedir(dir);
      }
      if (match.empty()) {
        existing = false;
      } else {
        part = match;
      }
    }
    host = join_host(host, part);
  }
  out.parts = parts;
  out.host = host;
  struct stat st;
  if (existing && stat(host.c_str(), &st) == 0) {
    out.exists = true;
    out.is_directory = S_ISDIR(st.st_mode);
    out.is_file = S_ISREG(st.st_mode);
  }
  if (full_name(out).size() >= kMaxPath) return TRC_FILENAME_EXCED_RANGE;
  return TRC_OK;
}

std::string full_name(const Resolved_Path& path) {
  std::string name(1, path.drive);
  name += ":\\";
  for (size_t i = 0; i < path.parts.size(); ++i) {
    if (i) name += '\\';
    name += path.parts[i];
  }
  return name;
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    size_t first = item.find_first_not_of(" \t");
    size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
    pos = end + 1;
  }
  return items;
}

std::vector<std::string> lib_path() {
  std::string config(1, boot_drive());
  config += ":\\CONFIG.SYS";
  Resolved_Path resolved;
  if (resolve(config.c_str(), resolved) != TRC_OK || !resolved.is_file) return {};
  std::ifstream in(resolved.host, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    if (line.size() >= 8 && same_name(line.substr(0, 8), "LIBPATH=")) {
      std::string value = line.substr(8);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
      return split_list(value);
    }
  }
  return {};
}

TRC copy_out(const std::string& text, char* buffer, TULONG length) {
  if (!buffer) return TRC_INVALID_PARAMETER;
  if (text.size() + 1 > length) return TRC_BUFFER_OVERFLOW;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return TRC_OK;
}

}  // namespace tarn_kernel

using namespace tarn_kernel;

TRC TarnHostPath(const char* tarn_path, char* buffer, TULONG length) {
  Resolved_Path resolved;
  TRC rc = resolve(tarn_path, resolved);
  if (rc != TRC_OK) return rc;
  return copy_out(resolved.host, buffer, length);
}

TRC DosQueryPathInfo(const char* name, TULONG level, void* buffer, TULONG length) {
  if (level != TFIL_QUERYFULLNAME) return TRC_INVALID_LEVEL;
  Resolved_Path resolved;
  TRC rc = resolve(name, resolved);
  if (rc != TRC_OK) return rc;
  return copy_out(full_name(resolved), static_cast<char*>(buffer), length);
}

TRC DosSetCurrentDir(const char* path) {
  Resolved_Path resolved;
  TRC rc = resolve(path, resolved);
  if (rc != TRC_OK) return rc;
  if (!resolved.is_directory) return TRC_PATH_NOT_FOUND;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cwd_set = true;
  g_cwd_drive = resolved.drive;
  g_cwd_parts = resolved.parts;
  return TRC_OK;
}

TRC DosQueryCurrentDir(char* buffer, TULONG length) {
  Resolved_Path current;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    current_directory(current.drive, current.parts);
  }
  return copy_out(full_name(current), buffer, length);
}

TRC DosCreateDir(const char* path, void*) {
  Resolved_Path resolved;
  TRC rc = resolve(path, resolved);
  if (rc != TRC_OK) return rc;
  if (resolved.exists) return TRC_ACCESS_DENIED;
  if (::mkdir(resolved.host.c_str(), 0755) != 0) return TRC_PATH_NOT_FOUND;
  return TRC_OK;
}

TRC DosScanEnv(const char* name, const char** value) {
  if (!name || !value) return TRC_INVALID_PARAMETER;
  *value = std::getenv(name);
  return *value ? TRC_OK : TRC_ENVVAR_NOT_FOUND;
}

TRC DosSearchPath(TULONG flags, const char* path, const char* name, char* buffer,
                  TULONG length) {
  if (!name || !*name || !buffer || length == 0) return TRC_INVALID_PARAMETER;
  if (flags & ~static_cast<TULONG>(TSEARCH_CUR_DIRECTORY | TSEARCH_ENVIRONMENT |
                                   TSEARCH_IGNORENETERRS))
    return TRC_INVALID_PARAMETER;
  std::string list;
  if (flags & TSEARCH_ENVIRONMENT) {
    const char* value = path ? std::getenv(path) : nullptr;
    if (!value) return TRC_ENVVAR_NOT_FOUND;
    list = value;
  } else if (path) {
    list = path;
  }
  std::vector<std::string> folders;
  if (flags & TSEARCH_CUR_DIRECTORY) {
    char current[kMaxPath];
    if (DosQueryCurrentDir(current, sizeof current) == TRC_OK) folders.push_back(current);
  }
  for (const std::string& folder : split_list(list)) folders.push_back(folder);

  for (const std::string& folder : folders) {
    std::string candidate = folder;
    if (candidate.back() != '\\' && candidate.back() != '/' && candidate.back() != ':')
      candidate += '\\';
    candidate += name;
    Resolved_Path resolved;
    if (resolve(candidate.c_str(), resolved) == TRC_OK && resolved.is_file)
      return copy_out(candidate, buffer, length);
  }
  return TRC_FILE_NOT_FOUND;
}

TRC DosQuerySysInfo(TULONG first, TULONG last, void* buffer, TULONG length) {
  const TULONG kLast = 26;
  if (first == 0 || last < first || last > kLast || !buffer) return TRC_INVALID_PARAMETER;
  if (length < (last - first + 1) * sizeof(TULONG)) return TRC_BUFFER_OVERFLOW;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (TULONG index = first; index <= last; ++index) {
    TULONG value = 0;
    switch (index) {
      case TQSV_MAX_PATH_LENGTH: value = kMaxPath; break;
      case TQSV_BOOT_DRIVE: value = static_cast<TULONG>(boot_drive() - 'A' + 1); break;
      case TQSV_MS_COUNT: {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        value = static_cast<TULONG>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                                    static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
        break;
      }
      case TQSV_TIME_LOW:
      case TQSV_TIME_HIGH: {
        unsigned long long seconds = static_cast<unsigned long long>(std::time(nullptr));
        value = static_cast<TULONG>(index == TQSV_TIME_LOW ? seconds : seconds >> 32);
        break;
      }
      default: break;
    }
    std::memcpy(out + (index - first) * sizeof value, &value, sizeof value);
  }
  return TRC_OK;
}
