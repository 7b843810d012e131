/*
 * Keeps a map of names to POSIX paths; lookups take the view directly and hand back a copy of the
 * path.
 */
#include "platform/files/staged_names.h"

#include <utility>

namespace brumo01::files {

void StagedNames::Set(std::u16string name, std::string posix_path) {
  names_.insert_or_assign(std::move(name), std::move(posix_path));
}

std::optional<std::string> StagedNames::FindStaged(std::u16string_view name) {
  const auto it = names_.find(name);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

}  // namespace brumo01::files
