// The resource table of a library file read from its ELF section table, without
// loading the library.
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "platform/com/binary_io.h"
#include "platform/com/resources.h"

namespace brumo01::com {

namespace {

// Far beyond any table we write; refuses to read a corrupt size into memory.
constexpr std::uint64_t kMaxSectionBytes = 64u << 20;

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

bool ReadAt(std::ifstream& in, std::uint64_t offset, void* out, std::size_t size) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

namespace {

// Reads `size` bytes at `offset` of the file into `out`; false when they are not all there.
using ReadAtFn = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

// The section of a file of `file_size` bytes that `read_at` reads; `origin` names
// the file in `*error`.
HRESULT FindElfSection(const ReadAtFn& read_at, std::uint64_t file_size, const std::string& origin,
                       std::string_view section, std::vector<std::uint8_t>* bytes,
                       std::string* error) {
  const auto corrupt = [&](const char* what) {
    SetError(error, origin + ": " + what);
    return TYPE_E_INVDATAREAD;
  };
  Elf64_Ehdr header;
  if (!read_at(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return corrupt("not a 64-bit little-endian ELF file");
  }
  if (header.e_shoff == 0 || header.e_shnum == 0) {
    SetError(error, origin + ": has no section table, so no resources");
    return E_RESOURCE_DATA_NOT_FOUND;
  }
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
      header.e_shoff > file_size ||
      std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > file_size - header.e_shoff) {
    return corrupt("section table outside the file");
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read_at(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
    return corrupt("section table cut short");
  }
  const auto in_file = [&](const Elf64_Shdr& s) {
    return s.sh_offset <= file_size && s.sh_size <= file_size - s.sh_offset &&
           s.sh_size <= kMaxSectionBytes;
  };
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (!in_file(names)) return corrupt("section names outside the file");
  std::string name_table(names.sh_size, '\0');
  if (!read_at(names.sh_offset, name_table.data(), name_table.size())) {
    return corrupt("section names cut short");
  }
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_name >= name_table.size()) continue;
    const char* name = name_table.c_str() + s.sh_name;
    if (std::string_view(name, strnlen(name, name_table.size() - s.sh_name)) != section) continue;
    if (s.sh_type == SHT_NOBITS || !in_file(s)) return corrupt("resource section outside the file");
    bytes->resize(s.sh_size);
    if (!read_at(s.sh_offset, bytes->data(), bytes->size())) {
      bytes->clear();
      return corrupt("resource section cut short");
    }
    return S_OK;
  }
  SetError(error, origin + ": has no resource table");
  return E_RESOURCE_DATA_NOT_FOUND;
}

}  // namespace

HRESULT ReadElfSection(const std::string& path, std::string_view section,
                       std::vector<std::uint8_t>* bytes, std::string* error) {
  bytes->clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    SetError(error, path + ": no such library file");
    return E_MOD_NOT_FOUND;
  }
  const std::uint64_t file_size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    SetError(error, path + ": cannot be read");
    return E_MOD_NOT_FOUND;
  }
  const auto read_at = [&](std::uint64_t offset, void* out, std::size_t size) {
    return ReadAt(in, offset, out, size);
  };
  return FindElfSection(read_at, file_size, path, section, bytes, error);
}

HRESULT ReadElfSectionFromImage(std::span<const std::uint8_t> image, std::string_view section,
                                std::vector<std::uint8_t>* bytes, std::string* error) {
  bytes->clear();
  const auto read_at = [&](std::uint64_t offset, void* out, std::size_t size) {
    if (offset > image.size() || size > image.size() - offset) return false;
    if (size > 0) std::memcpy(out, image.data() + offset, size);
    return true;
  };
  return FindElfSection(read_at, image.size(), "the library image", section, bytes, error);
}

HRESULT LoadResources(const std::string& library_path, std::vector<Resource>* resources,
                      std::string* error) {
  resources->clear();
  std::vector<std::uint8_t> bytes;
  if (const HRESULT hr = ReadElfSection(library_path, kResourceSection, &bytes, error);
      Failed(hr)) {
    return hr;
  }
  const HRESULT hr = ParseResourceTable(bytes, resources);
  if (Failed(hr)) SetError(error, library_path + ": resource table is damaged");
  return hr;
}
}  // namespace brumo01::com
