/*
 * Keeps a registry in memory as a preamble and an ordered list of keys, each with its parsed
 * values and, until it is changed, its original lines. Load checks the file and hands its text to
 * Parse; SetValue and RemoveKey edit the list; Save writes what Text builds. A key that still has
 * raw_lines is written from them and one without is written from its values, so an edit has to
 * clear raw_lines to reach the file.
 */
#include "platform/com/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brumo01::com {

namespace {

// A registry is a few dozen lines; anything far larger is not one.
constexpr std::uintmax_t kMaxRegistryBytes = 16u << 20;

// Folds A to Z alone, by adding 32 ('K' 75 becomes 'k' 107), so the result does not depend on the
// locale; bytes that are not ASCII letters match just themselves.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Drops a carriage return at the end but not at the start, so lines ending in CRLF parse like
// those ending in LF. The result points into the text of `s` and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view ValueName(std::string_view name) { return name.empty() ? "@" : name; }

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

// A variable set to an empty string counts as unset, and so does an XDG_CONFIG_HOME that is not
// absolute. Without HOME as well, the path is relative to the working directory.
std::string RegistryPath() {
  if (const char* path = std::getenv("BRUMO01_REGISTRY"); path != nullptr && *path != '\0') {
    return path;
  }
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    config = std::string(home) + "/.config";
  } else {
    config = ".config";
  }
  return config + "/brumo01/registry";
}

// Clears first, so a failed load leaves the object empty. Check the result before calling Save,
// because an empty registry makes Save remove the file.
HRESULT Registry::Load(const std::string& path, std::string* error) {
  preamble_.clear();
  keys_.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) {
    if (status.type() == std::filesystem::file_type::not_found) return S_OK;
    SetError(error, "registry " + path + ": " + ec.message());
    return REGDB_E_READREGDB;
  }
  if (status.type() != std::filesystem::file_type::regular) {
    SetError(error, "registry " + path + ": not a regular file");
    return REGDB_E_READREGDB;
  }
  if (std::filesystem::file_size(path, ec) > kMaxRegistryBytes || ec) {
    SetError(error, "registry " + path + ": too large to be a registry file");
    return REGDB_E_READREGDB;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "registry " + path + ": " + std::strerror(errno));
    return REGDB_E_READREGDB;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Tests `in`, not `text`: inserting an empty file sets the fail bit of `text`, yet an empty file
  // is a valid registry without keys.
  if (in.bad()) {
    SetError(error, "registry " + path + ": read error");
    return REGDB_E_READREGDB;
  }
  return Parse(text.str(), path, error);
}

HRESULT Registry::Parse(std::string_view text, const std::string& origin, std::string* error) {
  preamble_.clear();
  keys_.clear();
  int number = 0;
  while (!text.empty()) {
    // Lines end with LF; the last one may lack it.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string line(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == ';' || content.front() == '#') {
      // Comments and blank lines go to the key above them, so they are dropped when that key is
      // removed or changed.
      if (keys_.empty()) {
        preamble_.push_back(line);
      } else {
        keys_.back().raw_lines.push_back(line);
      }
      continue;
    }
    if (content.front() == '[') {
      // A header without its closing bracket yields an empty name and is refused like []; in [a]b]
      // the inner text a]b still holds a bracket and is refused too.
      const std::string_view name = content.size() >= 2 && content.back() == ']'
                                        ? Trim(content.substr(1, content.size() - 2))
                                        : std::string_view();
      if (name.empty() || name.find_first_of("[]") != std::string_view::npos) {
        SetError(error, "registry " + origin + " line " + std::to_string(number) + ": bad key");
        preamble_.clear();
        keys_.clear();
        return REGDB_E_READREGDB;
      }
      keys_.push_back(Key{std::string(name), {}, {line}});
      continue;
    }
    const std::size_t equals = content.find('=');
    if (keys_.empty() || equals == std::string_view::npos ||
        Trim(content.substr(0, equals)).empty()) {
      SetError(error, "registry " + origin + " line " + std::to_string(number) +
                          ": neither a key, a name=value line nor a comment");
      preamble_.clear();
      keys_.clear();
      return REGDB_E_READREGDB;
    }
    const std::string_view name = Trim(content.substr(0, equals));
    // The value keeps its own spaces; only the line end goes.
    std::string_view value = std::string_view(line).substr(line.find('=') + 1);
    if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    keys_.back().values.emplace_back(std::string(name), std::string(value));
    keys_.back().raw_lines.push_back(line);
  }
  return S_OK;
}

std::string Registry::Text() const {
  std::string out;
  for (const std::string& line : preamble_) out += line + '\n';
  for (const Key& key : keys_) {
    // raw_lines includes the header line. Each line gets an LF here, even a last one that was read
    // without it.
    if (!key.raw_lines.empty()) {
      for (const std::string& line : key.raw_lines) out += line + '\n';
      continue;
    }
    out += '[' + key.name + "]\n";
    for (const auto& [name, value] : key.values) out += name + '=' + value + '\n';
  }
  return out;
}

HRESULT Registry::Save(const std::string& path, std::string* error) const {
  std::error_code ec;
  if (preamble_.empty() && keys_.empty()) {
    std::filesystem::remove(path, ec);
    if (ec) {
      SetError(error, "registry " + path + ": " + ec.message());
      return REGDB_E_WRITEREGDB;
    }
    return S_OK;
  }
  const std::filesystem::path target(path);
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
      SetError(error, "registry " + path + ": " + ec.message());
      return REGDB_E_WRITEREGDB;
    }
  }
  // A temporary file beside the target, renamed over it: a crash leaves one whole version.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    SetError(error, "registry " + path + ": " + std::strerror(errno));
    return REGDB_E_WRITEREGDB;
  }
  struct stat existing {};
  // mkstemp creates the file for its owner alone, so without fchmod the rename would take read
  // access from other users. fchmod ignores the umask, so a new file gets exactly 0644.
  const mode_t mode = stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  const std::string data = Text();
  bool ok = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < data.size();) {
    // write may take part of the data: if 4096 of 10000 bytes go out, the next round writes the
    // other 5904. An interrupted call is repeated; a result of 0 ends the loop as a failure.
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data has to be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && fsync(fd) == 0;
  const int saved_errno = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    SetError(error, "registry " + path + ": " + std::strerror(ok ? errno : saved_errno));
    unlink(temp.c_str());
    return REGDB_E_WRITEREGDB;
  }
  return S_OK;
}

// The first match wins when a file repeats a key. The pointer is into keys_, so adding or removing
// a key can invalidate it.
Registry::Key* Registry::Find(std::string_view key) {
  for (Key& k : keys_) {
    if (EqualNoCase(k.name, key)) return &k;
  }
  return nullptr;
}

const Registry::Key* Registry::Find(std::string_view key) const {
  return const_cast<Registry*>(this)->Find(key);
}

std::optional<std::string> Registry::GetValue(std::string_view key, std::string_view name) const {
  const Key* k = Find(key);
  if (k == nullptr) return std::nullopt;
  for (const auto& [n, value] : k->values) {
    if (EqualNoCase(ValueName(n), ValueName(name))) return value;
  }
  return std::nullopt;
}

HRESULT Registry::SetValue(std::string_view key, std::string_view name, std::string_view value) {
  // The checks come before the list is touched, so a refused call changes nothing. A key may start
  // with ';' or '#', as its bracket comes first on the line.
  if (Trim(key) != key || key.empty() || HasLineBreak(key) ||
      key.find_first_of("[]") != std::string_view::npos || HasLineBreak(name) ||
      name.find('=') != std::string_view::npos || Trim(name) != name || HasLineBreak(value)) {
    return E_INVALIDARG;
  }
  // A name that would begin a key or a comment line would not read back as a name.
  if (!name.empty() && (name.front() == '[' || name.front() == ';' || name.front() == '#')) {
    return E_INVALIDARG;
  }
  Key* k = Find(key);
  if (k == nullptr) {
    keys_.push_back(Key{std::string(key), {}, {}});
    k = &keys_.back();
  }
  // From now on Text writes this key from its values, so comment lines inside it are gone even if
  // the new value equals the old one.
  k->raw_lines.clear();
  for (auto& [n, v] : k->values) {
    if (EqualNoCase(ValueName(n), ValueName(name))) {
      v = value;
      return S_OK;
    }
  }
  // An empty name is stored as "@", because Parse refuses a line that starts with '='.
  k->values.emplace_back(std::string(ValueName(name)), std::string(value));
  return S_OK;
}

bool Registry::RemoveKey(std::string_view key) {
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (EqualNoCase(it->name, key)) {
      keys_.erase(it);
      return true;
    }
  }
  return false;
}

bool Registry::HasKey(std::string_view key) const { return Find(key) != nullptr; }

}  // namespace brumo01::com
