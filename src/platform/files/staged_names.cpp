#include "platform/files/staged_names.h"

namespace brumo01::files {

namespace {
thread_local StagedNames* current = nullptr;
}  // namespace

StagedNames::StagedNames() : outer_(current) { current = this; }

StagedNames::~StagedNames() { current = outer_; }

void StagedNames::Set(std::u16string windows_path, std::string posix_path) {
  names_.insert_or_assign(std::move(windows_path), std::move(posix_path));
}

const StagedNames* StagedNames::Current() { return current; }

const std::string* StagedNames::Find(std::u16string_view path) {
  if (current == nullptr) return nullptr;
  auto it = current->names_.find(path);
  return it == current->names_.end() ? nullptr : &it->second;
}

}  // namespace brumo01::files
