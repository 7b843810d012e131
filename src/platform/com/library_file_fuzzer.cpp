// Fuzzes what the runtime reads out of a library file without running it: the
// ELF section table, the resource table in our section, and the type library and
// version resource in that table. Writing back what was read gives the same bytes.
//
// Input: one byte that says where the rest enters (its value modulo 4: 0 a whole
// ELF file, 1 a resource table, 2 a type library, 3 a version resource), then the
// bytes. Each layer that reads hands its parts to the next. A type library or a
// version resource that parses writes back byte for byte; a resource table writes
// back in its own order (its data may lie anywhere), and that form is kept exactly.
// scripts/fuzz runs it (fuzz/corpus/library_file_fuzzer holds its seeds).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/com/resources.h"
#include "platform/com/typelib.h"
#include "platform/com/version_info.h"

namespace {

using namespace brumo01::com;

void CheckTypeLib(std::span<const std::uint8_t> bytes) {
  TypeLib lib;
  if (Failed(ParseTypeLib(bytes, &lib))) return;
  const std::vector<std::uint8_t> written = WriteTypeLib(lib);
  if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) std::abort();
  FormatTypeLib(lib);
}

void CheckVersion(std::span<const std::uint8_t> bytes) {
  VersionInfo info;
  if (Failed(ParseVersionInfo(bytes, &info))) return;
  const std::vector<std::uint8_t> written = WriteVersionInfo(info);
  if (!std::equal(written.begin(), written.end(), bytes.begin(), bytes.end())) std::abort();
  FormatVersionInfo(info);
}

bool Same(const std::vector<Resource>& a, const std::vector<Resource>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Resource& x, const Resource& y) {
                      return x.type == y.type && x.number == y.number && x.language == y.language &&
                             x.data == y.data;
                    });
}

void CheckTable(std::span<const std::uint8_t> bytes) {
  std::vector<Resource> resources;
  if (Failed(ParseResourceTable(bytes, &resources))) return;
  const std::vector<std::uint8_t> written = WriteResourceTable(resources);
  std::vector<Resource> again;
  if (Failed(ParseResourceTable(written, &again)) || !Same(again, resources) ||
      WriteResourceTable(again) != written) {
    std::abort();
  }
  for (const Resource& r : resources) {
    const Resource* found = nullptr;
    if (Failed(FindResource(resources, r.type, r.number, &found)) || found == nullptr) {
      std::abort();
    }
    if (r.type == "TYPELIB") CheckTypeLib(r.data);
    if (r.type == kVersionResourceType) CheckVersion(r.data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      std::vector<std::uint8_t> section;
      std::string error;
      if (Succeeded(ReadElfSectionFromImage(bytes, kResourceSection, &section, &error))) {
        CheckTable(section);
      } else if (error.empty()) {
        std::abort();  // every refusal says why
      }
      break;
    }
    case 1:
      CheckTable(bytes);
      break;
    case 2:
      CheckTypeLib(bytes);
      break;
    default:
      CheckVersion(bytes);
      break;
  }
  return 0;
}
