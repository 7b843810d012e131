#include "platform/windows/library_resource.h"

#include <windows.h>

#include "platform/windows/native.h"

namespace brumo01::windows {

ResourceRead ReadLibraryResource(const std::string& library_path, const std::string& type,
                                 int number, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  const std::wstring wide = Wide(library_path);
  if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return ResourceRead::kNoFile;
  const HMODULE file = ::LoadLibraryExW(wide.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (file == nullptr) return ResourceRead::kNotALibrary;
  ResourceRead result = ResourceRead::kNoResource;
  const std::wstring wide_type = Wide(type);
  if (const HRSRC found = ::FindResourceW(file, MAKEINTRESOURCEW(number), wide_type.c_str())) {
    const auto* data =
        static_cast<const std::uint8_t*>(::LockResource(::LoadResource(file, found)));
    if (data != nullptr) {
      bytes->assign(data, data + ::SizeofResource(file, found));
      result = ResourceRead::kRead;
    }
  }
  ::FreeLibrary(file);
  return result;
}

}  // namespace brumo01::windows
