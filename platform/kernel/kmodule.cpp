// Stand-in kernel: modules are host shared libraries, handed out as small
// non-zero handles.
#include "kpath.hpp"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

using namespace tarn_kernel;

namespace {

struct Module {
  void* library;
  unsigned loads;
};

std::mutex g_mutex;
std::map<THANDLE, Module> g_modules;
THANDLE g_next = 1;

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The host file of a module named name ("X", "X.DLL" or a path), or empty.
std::string locate(const std::string& name) {
  if (name.find_first_of("\\/:") != std::string::npos) {
    Resolved_Path path;
    if (resolve(name.c_str(), path) == TRC_OK && path.is_file) return path.host;
    return "";
  }
  std::string file = name;
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) file += ".dll";
  dot = file.rfind('.');
  std::string root = lower(file.substr(0, dot));
  const std::string candidates[] = {file, "lib" + root + ".so", root + ".so"};
  for (const std::string& folder : lib_path()) {
    for (const std::string& candidate : candidates) {
      std::string tarn = folder;
      if (tarn.back() != '\\' && tarn.back() != '/' && tarn.back() != ':') tarn += '\\';
      tarn += candidate;
      Resolved_Path path;
      if (resolve(tarn.c_str(), path) == TRC_OK && path.is_file) return path.host;
    }
  }
  return "";
}

void fail_name(char* buffer, TULONG size, const char* name) {
  if (!buffer || size == 0) return;
  size_t n = std::strlen(name);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, name, n);
  buffer[n] = '\0';
}

}  // namespace

TRC DosLoadModule(char* fail_buffer, TULONG size, const char* name, THANDLE* handle) {
  if (!handle) return TRC_INVALID_PARAMETER;
  *handle = 0;
  if (!name || !*name) {
    fail_name(fail_buffer, size, "");
    return TRC_INVALID_NAME;
  }
  std::string file = locate(name);
  if (file.empty()) {
    fail_name(fail_buffer, size, name);
    return TRC_MOD_NOT_FOUND;
  }
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fail_name(fail_buffer, size, name);
    return TRC_BAD_MODULE_FORMAT;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& [h, module] : g_modules) {
    if (module.library == library) {
      // dlopen counted this load too; one dlclose per recorded load.
      ++module.loads;
      *handle = h;
      return TRC_OK;
    }
  }
  THANDLE h = g_next++;
  g_modules[h] = Module{library, 1};
  *handle = h;
  return TRC_OK;
}

TRC DosFreeModule(THANDLE handle) {
  void* library;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_modules.find(handle);
    if (it == g_modules.end()) return TRC_INVALID_HANDLE;
    library = it->second.library;
    if (--it->second.loads == 0) g_modules.erase(it);
  }
  dlclose(library);
  return TRC_OK;
}

TRC DosQueryProcAddr(THANDLE handle, TULONG ordinal, const char* name, void** address) {
  if (!address) return TRC_INVALID_PARAMETER;
  *address = nullptr;
  void* library;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_modules.find(handle);
    if (it == g_modules.end()) return TRC_INVALID_HANDLE;
    library = it->second.library;
  }
  if (ordinal != 0 || !name || !*name) return TRC_INVALID_PARAMETER;
  void* entry = dlsym(library, name);
  if (!entry) return TRC_PROC_NOT_FOUND;
  *address = entry;
  return TRC_OK;
}
