#include "registration/module.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/com/ref_counted.h"
#include "platform/com/resources.h"
#include "registration/registration_data.h"

namespace brumo01::registration {

namespace {

std::atomic<long> g_locks{0};
// Its address tells dladdr which loaded file holds this code.
const int kAnchor = 0;

}  // namespace

void LockModule(bool lock) {
  if (lock) {
    g_locks.fetch_add(1);
    return;
  }
  // An unbalanced unlock must not let the library unload under a real lock.
  long locks = g_locks.load();
  // A failed exchange puts the current count into locks, so the next round tests a fresh value and
  // stops at 0.
  while (locks > 0 && !g_locks.compare_exchange_weak(locks, locks - 1)) {
  }
}

bool ModuleInUse() { return com::LiveObjects() > 0 || g_locks.load() > 0; }

std::string ModulePath() {
  Dl_info info{};
  if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return {};
  return resolved;
}

com::HRESULT ModuleTypeLib(std::shared_ptr<const com::TypeLib>* lib) {
  static std::mutex mutex;
  static std::shared_ptr<const com::TypeLib> cached;
  static com::HRESULT cached_hr = com::S_OK;
  std::lock_guard<std::mutex> lock(mutex);
  // A failure is remembered too: later calls return cached_hr without reading the file again.
  if (!cached && com::Succeeded(cached_hr)) {
    std::vector<com::Resource> resources;
    const com::Resource* found = nullptr;
    auto parsed = std::make_shared<com::TypeLib>();
    cached_hr = com::LoadResources(ModulePath(), &resources);
    if (com::Succeeded(cached_hr))
      cached_hr = com::FindResource(resources, kTypeLibType, 1, &found);
    if (com::Succeeded(cached_hr)) cached_hr = com::ParseTypeLib(found->data, parsed.get());
    if (com::Succeeded(cached_hr)) cached = std::move(parsed);
  }
  *lib = cached;
  return cached ? com::S_OK : cached_hr;
}

}  // namespace brumo01::registration
