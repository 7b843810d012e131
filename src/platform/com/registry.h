// The component registry: a text file of keys and named values.
//
// The file lives at BRUMO01_REGISTRY, or else at $XDG_CONFIG_HOME/brumo01/registry
// ($HOME/.config/brumo01/registry without it). Its form:
//
//   ; a comment (also "#"); blank lines are allowed
//   [CLSID\{...}\InprocServer32]
//   @=/usr/lib/brumo01/brumo01.so
//   ThreadingModel=Apartment
//
// A key is a bracketed path; each line after it up to the next key is "name=value"
// ("@" is the key's default value). Key and value names match without regard to
// letter case. A missing file is an empty registry; a file with any other line is
// refused as a whole, so a hand-edited mistake is reported, never overwritten.
//
// Saving keeps every line of the keys it was not asked to change byte for byte
// (comments included) and replaces the file atomically. A registry object belongs
// to one thread; two processes saving at once keep one of the two versions whole.
#ifndef BRUMO01_PLATFORM_COM_REGISTRY_H_
#define BRUMO01_PLATFORM_COM_REGISTRY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace brumo01::com {

// Where the registry file is, as described above.
std::string RegistryPath();

class Registry {
 public:
  // Reads `path`. REGDB_E_READREGDB when the file cannot be read or holds a line of
  // another form; `*error` (when given) then says which line, in one line of text.
  HRESULT Load(const std::string& path, std::string* error = nullptr);
  // Writes the registry to `path` (creating its folder), atomically. A registry
  // without keys and without comments removes the file instead.
  HRESULT Save(const std::string& path, std::string* error = nullptr) const;
  // Load and Save without the file: the registry from a file's content (`origin`
  // names it in `*error`), and the content Save writes (empty when it removes the
  // file). What Text() gives, Parse() always takes back with the same values.
  HRESULT Parse(std::string_view text, const std::string& origin, std::string* error = nullptr);
  std::string Text() const;

  // The value `name` ("@" or "" for the default value) of `key`, if present.
  std::optional<std::string> GetValue(std::string_view key, std::string_view name) const;
  // Creates the key at the end when absent. E_INVALIDARG for a key, name or value
  // holding a line break, a key or name with blanks at its ends, a name holding "="
  // or starting with "[", ";" or "#", or a key with a bracket: each would be saved
  // as something that does not read back as that value.
  HRESULT SetValue(std::string_view key, std::string_view name, std::string_view value);
  // Removes the key and its lines; false when there was no such key.
  bool RemoveKey(std::string_view key);
  bool HasKey(std::string_view key) const;

 private:
  struct Key {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    // The key's lines as they stood in the file; empty once the key was changed.
    std::vector<std::string> raw_lines;
  };
  Key* Find(std::string_view key);
  const Key* Find(std::string_view key) const;

  std::vector<std::string> preamble_;  // comment lines before the first key
  std::vector<Key> keys_;
};

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_REGISTRY_H_
