// Pages given back ahead of a release: only the whole pages inside the regions
// named, never a byte of what shares a page with them.
#include "platform/memory/growable.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace brumo01::memory {
namespace {

// Each case runs on one thread and on four, and must give the same bytes: how the work is split
// may not change which pages go.
TEST(DropPagesTest, OnlyWholePagesInsideTheRegionsGoBack) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t bytes = 64 * page;
  const struct {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> regions;  // offset, size
  } kCases[] = {
      {"the whole mapping", {{0, bytes}}},
      {"from inside a page to inside another", {{page / 2, 10 * page}}},
      {"a page's last byte to a page's first", {{page - 1, 2 * page + 2}}},
      {"less than a page", {{3 * page + 1, page - 2}}},
      {"empty", {{5 * page, 0}}},
      {"several, some on one page",
       {{page + 7, 3 * page}, {4 * page + 9, page}, {20 * page, 40 * page}}},
  };
  for (const int threads : {1, 4}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      auto* block = static_cast<unsigned char*>(
          ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      ASSERT_NE(block, MAP_FAILED);
      // A nonzero fill tells the two outcomes apart: a byte given back is expected to read 0, a
      // byte kept still 0xA5.
      std::memset(block, 0xA5, bytes);
      std::vector<Region> regions;
      std::vector<bool> dropped(bytes, false);
      for (const auto& [offset, size] : c.regions) {
        regions.push_back({block + offset, size});
        // The start is rounded up and the end down. With pages of 4096 bytes, offset 4095 and size
        // 8194 reach to 12289, giving 4096 to 12288: two pages go, and bytes 4095 and 12288 stay.
        const std::size_t first = (offset + page - 1) / page * page;
        const std::size_t end = (offset + size) / page * page;
        // For less than a page, `end` lies below `first`, so nothing is marked.
        for (std::size_t i = first; i < end; ++i) dropped[i] = true;
      }
      DropPages(regions, threads);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < bytes; ++i) {
        if (block[i] != (dropped[i] ? 0 : 0xA5) && wrong++ < 4) ADD_FAILURE() << "byte " << i;
      }
      EXPECT_EQ(wrong, 0u);
      ::munmap(block, bytes);
    }
  }
}

}  // namespace
}  // namespace brumo01::memory
