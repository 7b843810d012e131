// The resource table of a library file on Windows: the system's resource of type
// kResourceTableType, number 1.
#include "platform/com/resources.h"
#include "platform/windows/library_resource.h"

namespace brumo01::com {

HRESULT LoadResources(const std::string& library_path, std::vector<Resource>* resources,
                      std::string* error) {
  resources->clear();
  const auto fail = [error](HRESULT hr, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return hr;
  };
  std::vector<std::uint8_t> bytes;
  switch (windows::ReadLibraryResource(library_path, kResourceTableType, 1, &bytes)) {
    case windows::ResourceRead::kNoFile:
      return fail(E_MOD_NOT_FOUND, library_path + ": no such file");
    case windows::ResourceRead::kNotALibrary:
      return fail(TYPE_E_INVDATAREAD, library_path + ": not a library file");
    case windows::ResourceRead::kNoResource:
      return fail(E_RESOURCE_DATA_NOT_FOUND, library_path + ": has no resource table");
    case windows::ResourceRead::kRead:
      break;
  }
  const HRESULT hr = ParseResourceTable(bytes, resources);
  if (Failed(hr)) fail(hr, library_path + ": resource table is damaged");
  return hr;
}

}  // namespace brumo01::com
