#include "platform/com/ref_counted.h"

#include <atomic>

namespace brumo01::com {

namespace {
std::atomic<long> g_live_objects{0};
}  // namespace

long LiveObjects() noexcept { return g_live_objects.load(); }

namespace internal {
void CountLiveObject(long change) noexcept { g_live_objects.fetch_add(change); }
}  // namespace internal

}  // namespace brumo01::com
