#include "platform/com/resources.h"

#include <cstring>

#include "platform/com/binary_io.h"

namespace brumo01::com {

namespace {

constexpr std::uint32_t kTableMagic = 0x43535242;  // "BRSC"
constexpr std::uint32_t kTableVersion = 1;

}  // namespace

// Works in two passes, since the place of the data is not known until all entries are written: the
// first leaves a 0 and notes its position in offset_at, the second patches it. If header and
// entries take 60 bytes, the first entry's offset becomes 60, counted from the start of the table.
std::vector<std::uint8_t> WriteResourceTable(const std::vector<Resource>& resources) {
  ByteWriter w;
  w.U32(kTableMagic);
  w.U32(kTableVersion);
  w.U32(static_cast<std::uint32_t>(resources.size()));
  std::vector<std::size_t> offset_at;
  for (const Resource& r : resources) {
    w.Ascii(r.type);
    w.U16(r.number);
    w.U16(r.language);
    offset_at.push_back(w.size());
    w.U32(0);
    w.U32(static_cast<std::uint32_t>(r.data.size()));
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    w.PatchU32(offset_at[i], static_cast<std::uint32_t>(w.size()));
    w.Bytes(resources[i].data);
  }
  return w.Take();
}

HRESULT ParseResourceTable(std::span<const std::uint8_t> bytes, std::vector<Resource>* resources) {
  resources->clear();
  ByteReader r(bytes);
  if (r.U32() != kTableMagic || r.U32() != kTableVersion) return TYPE_E_INVDATAREAD;
  const std::uint32_t count = r.U32();
  // An entry is counted as at least 14 bytes: 12 for the numbers (2 + 2 + 4 + 4) and 2 for the
  // type. With 28 bytes left, a count of 3 is refused before the loop starts.
  if (!r.ok() || count > r.remaining() / 14) return TYPE_E_INVDATAREAD;
  // The entries' data never overlap in a table we write, so together they are no
  // larger than the table; entries that all point at the same bytes would each
  // copy them, and a small table could ask for memory without end.
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    Resource res;
    res.type = r.Ascii();
    res.number = r.U16();
    res.language = r.U16();
    const std::uint32_t offset = r.U32();
    const std::uint32_t size = r.U32();
    // Two entries of 60 bytes at offset 40 each fit a table of 100 bytes, but their total of 120
    // does not, so the second is refused.
    total += size;
    // The offset is tested before it is subtracted, so the difference cannot wrap. At offset 90 of
    // 100 bytes, a size of 20 is refused because 10 are left.
    if (!r.ok() || offset > bytes.size() || size > bytes.size() - offset || total > bytes.size()) {
      resources->clear();
      return TYPE_E_INVDATAREAD;
    }
    res.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
    resources->push_back(std::move(res));
  }
  return S_OK;
}

// The language is not compared: among entries with the same type and number, the first wins.
// `*found` points into `resources`, so it holds only while that vector lives unchanged. The two
// error codes tell an unknown type from a known type without that number.
HRESULT FindResource(const std::vector<Resource>& resources, std::string_view type,
                     std::uint16_t number, const Resource** found) {
  *found = nullptr;
  bool type_seen = false;
  for (const Resource& r : resources) {
    if (r.type != type) continue;
    type_seen = true;
    if (r.number == number) {
      *found = &r;
      return S_OK;
    }
  }
  return type_seen ? E_RESOURCE_NAME_NOT_FOUND : E_RESOURCE_TYPE_NOT_FOUND;
}

}  // namespace brumo01::com
