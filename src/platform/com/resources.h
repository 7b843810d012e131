// The resource table of a library file, and reading it without loading the library.
//
// ELF has no resource section, so a library of ours carries a table of its own
// (type, number, language -> bytes) in the section named kResourceSection. The
// runtime finds that section through the file's section table, the way a resource
// reader reads a library without running it: no symbol is exported for it.
//
// Table format (little-endian): "BRSC", u32 format version 1, u32 entry count;
// per entry: u16 type length and the type's ASCII name, u16 number, u16 language,
// u32 offset of the data from the start of the table, u32 size; then the data.
#ifndef BRUMO01_PLATFORM_COM_RESOURCES_H_
#define BRUMO01_PLATFORM_COM_RESOURCES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace brumo01::com {

inline constexpr char kResourceSection[] = ".brumo01.rsrc";
// On Windows the same table is the library's resource of this type, number 1.
inline constexpr char kResourceTableType[] = "BRUMO01RSRC";
inline constexpr std::uint16_t kLanguageNeutral = 0;
inline constexpr std::uint16_t kLanguageUsEnglish = 0x409;

struct Resource {
  std::string type;
  std::uint16_t number = 0;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> WriteResourceTable(const std::vector<Resource>& resources);
// TYPE_E_INVDATAREAD for a table that is cut short, points outside itself, or
// whose entries' data together are larger than the table (they would overlap).
HRESULT ParseResourceTable(std::span<const std::uint8_t> bytes, std::vector<Resource>* resources);

// The bytes of a named section of a 64-bit little-endian ELF file. E_MOD_NOT_FOUND
// when the file is not there, TYPE_E_INVDATAREAD when it is not such a file or its
// tables point outside it, E_RESOURCE_DATA_NOT_FOUND when it has no such section.
HRESULT ReadElfSection(const std::string& path, std::string_view section,
                       std::vector<std::uint8_t>* bytes, std::string* error = nullptr);

// The same section of such a file whose bytes are all in memory (`image`).
HRESULT ReadElfSectionFromImage(std::span<const std::uint8_t> image, std::string_view section,
                                std::vector<std::uint8_t>* bytes, std::string* error = nullptr);

// The resource table of a library file (the two calls above).
HRESULT LoadResources(const std::string& library_path, std::vector<Resource>* resources,
                      std::string* error = nullptr);

// The resource of that type and number (any language): S_OK, or
// E_RESOURCE_TYPE_NOT_FOUND / E_RESOURCE_NAME_NOT_FOUND.
HRESULT FindResource(const std::vector<Resource>& resources, std::string_view type,
                     std::uint16_t number, const Resource** found);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_RESOURCES_H_
