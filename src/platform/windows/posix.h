// The few POSIX calls that the hosts and the component runtime make outside
// platform/'s interfaces, answered by the system on Windows: the loader
// (dlopen and its kin over LoadLibrary), the running program's file, absolute
// paths, gathered writes, the cores this process may use. Every translation unit
// of the Windows build sees these declarations (scripts/build-windows); the
// system's answers are in posix_windows.cpp.
#ifndef BRUMO01_PLATFORM_WINDOWS_POSIX_H_
#define BRUMO01_PLATFORM_WINDOWS_POSIX_H_

#ifdef __cplusplus
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// <dlfcn.h>
inline constexpr int RTLD_LAZY = 1;
inline constexpr int RTLD_NOW = 2;
inline constexpr int RTLD_LOCAL = 0;
inline constexpr int RTLD_NOLOAD = 4;
struct Dl_info {
  const char* dli_fname;
  void* dli_fbase;
  const char* dli_sname;
  void* dli_saddr;
};
void* dlopen(const char* file, int mode);
void* dlsym(void* handle, const char* name);
int dlclose(void* handle);
char* dlerror();
int dladdr(const void* address, Dl_info* info);

// <stdlib.h>, <unistd.h>: "/proc/self/exe" names the running program's file.
char* realpath(const char* path, char* resolved);
ssize_t readlink(const char* path, char* buffer, size_t size);
int fsync(int fd);
int fchmod(int fd, unsigned mode);

// <stdlib.h>: a new folder from a name ending in XXXXXX (the tests' folders).
char* mkdtemp(char* pattern);

// <sys/uio.h>
struct iovec {
  void* iov_base;
  size_t iov_len;
};
inline constexpr int IOV_MAX = 1024;
ssize_t writev(int fd, const iovec* vectors, int count);

// <sched.h>: the cores of the process's affinity mask.
struct cpu_set_t {
  std::uint64_t bits;
};
int sched_getaffinity(int pid, size_t size, cpu_set_t* set);
#define CPU_COUNT(set) __builtin_popcountll((set)->bits)

// <signal.h>: no file size limit signal here.
#define SIGXFSZ 25
}
#endif

#endif  // BRUMO01_PLATFORM_WINDOWS_POSIX_H_
