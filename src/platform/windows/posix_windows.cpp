#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/windows/atomic_wait.h"
#include "platform/windows/native.h"
#include "platform/windows/posix.h"

namespace {

thread_local std::string last_loader_error;

std::string ModuleFile(HMODULE module) {
  wchar_t buffer[32768];
  const DWORD n = ::GetModuleFileNameW(module, buffer, 32768);
  return n == 0 || n >= 32768 ? std::string()
                              : brumo01::windows::Narrow(std::wstring_view(buffer, n));
}

bool CopyOut(const std::string& text, char* buffer, size_t size) {
  if (text.empty() || text.size() >= size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

extern "C" {

void* dlopen(const char* file, int mode) {
  const std::wstring wide = brumo01::windows::Wide(file);
  HMODULE module = nullptr;
  if ((mode & RTLD_NOLOAD) != 0) {
    if (!::GetModuleHandleExW(0, wide.c_str(), &module)) module = nullptr;
  } else {
    module = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (module == nullptr) {
    last_loader_error = std::string(file) + ": system error " + std::to_string(::GetLastError());
  }
  return module;
}

void* dlsym(void* handle, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

int dlclose(void* handle) { return ::FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1; }

char* dlerror() {
  static thread_local std::string told;
  if (last_loader_error.empty()) return nullptr;
  told = std::move(last_loader_error);
  last_loader_error.clear();
  return told.data();
}

int dladdr(const void* address, Dl_info* info) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return 0;
  }
  static thread_local std::string file;
  file = ModuleFile(module);
  if (file.empty()) return 0;
  *info = Dl_info{file.c_str(), module, nullptr, nullptr};
  return 1;
}

char* realpath(const char* path, char* resolved) {
  wchar_t full[32768];
  const DWORD n = ::GetFullPathNameW(brumo01::windows::Wide(path).c_str(), 32768, full, nullptr);
  if (n == 0 || n >= 32768 || ::GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return nullptr;
  }
  if (!CopyOut(brumo01::windows::Narrow(std::wstring_view(full, n)), resolved, PATH_MAX)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return resolved;
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
  if (std::strcmp(path, "/proc/self/exe") != 0) {
    errno = EINVAL;
    return -1;
  }
  const std::string file = ModuleFile(nullptr);
  if (file.empty() || file.size() > size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buffer, file.data(), file.size());
  return static_cast<ssize_t>(file.size());
}

int fsync(int fd) {
  return ::FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) ? 0 : -1;
}

int fchmod(int, unsigned) { return 0; }

char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    unsigned tag = ::GetTickCount() * 2654435761u ^ ::GetCurrentProcessId() ^ (attempt * 40503u);
    for (std::size_t i = length - 6; i < length; ++i, tag /= 36) pattern[i] = kLetters[tag % 36];
    if (::CreateDirectoryW(brumo01::windows::Wide(pattern).c_str(), nullptr)) return pattern;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EEXIST;
  return nullptr;
}

ssize_t writev(int fd, const iovec* vectors, int count) {
  ssize_t total = 0;
  for (int i = 0; i < count; ++i) {
    const int n = _write(fd, vectors[i].iov_base, static_cast<unsigned>(vectors[i].iov_len));
    if (n < 0) return total > 0 ? total : -1;
    total += n;
    if (static_cast<size_t>(n) < vectors[i].iov_len) break;
  }
  return total;
}

int sched_getaffinity(int, size_t, cpu_set_t* set) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return -1;
  set->bits = process;
  return 0;
}

}  // extern "C"

namespace brumo01::windows {

bool WaitOnValue(const std::uint64_t* address, std::uint64_t old,
                 unsigned long milliseconds) noexcept {
  return ::WaitOnAddress(const_cast<std::uint64_t*>(address), &old, sizeof old, milliseconds) != 0;
}

void WakeWaiters(const std::uint64_t* address, bool all) noexcept {
  if (all) {
    ::WakeByAddressAll(const_cast<std::uint64_t*>(address));
  } else {
    ::WakeByAddressSingle(const_cast<std::uint64_t*>(address));
  }
}

}  // namespace brumo01::windows
