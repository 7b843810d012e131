// Fuzzes the registry's round trip: what it writes reads back, every value set.
//
// Input: a registry file's content, then (after a NUL byte) operations, each
// ended by a NUL byte: "S" key 0x01 name 0x01 value sets a value, "R" key removes
// a key. A content that loads, changed by the operations, must save to a text that
// loads again, with every value the operations set (and did not remove) and the
// same text when saved once more. scripts/fuzz runs it (fuzz/corpus/registry_fuzzer
// holds its seeds).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/registry.h"

namespace {

std::string_view Take(std::string_view& input, char end_mark) {
  const std::size_t end = std::min(input.find(end_mark), input.size());
  const std::string_view part = input.substr(0, end);
  input.remove_prefix(std::min(end + 1, input.size()));
  return part;
}

// Names match without regard to ASCII letter case; "" names the default value "@".
std::string Folded(std::string_view name) {
  std::string folded(name.empty() ? "@" : name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return folded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brumo01::com;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Registry registry;
  if (Failed(registry.Parse(Take(input, '\0'), "fuzz"))) return 0;

  // key -> name -> (the key and name as set, the value)
  struct Set {
    std::string key, name, value;
  };
  std::map<std::string, std::map<std::string, Set>> expected;
  while (!input.empty()) {
    std::string_view op = Take(input, '\0');
    if (op.empty()) continue;
    const char kind = op.front();
    op.remove_prefix(1);
    const std::string key(Take(op, '\x01'));
    if (kind == 'S') {
      const std::string name(Take(op, '\x01'));
      const std::string value(op);
      if (Succeeded(registry.SetValue(key, name, value))) {
        expected[Folded(key)][Folded(name)] = {key, name, value};
      }
    } else if (kind == 'R') {
      registry.RemoveKey(key);
      expected.erase(Folded(key));
    }
  }

  const std::string text = registry.Text();
  Registry back;
  if (Failed(back.Parse(text, "fuzz"))) std::abort();  // what it writes always reads back
  for (const auto& [folded_key, names] : expected) {
    for (const auto& [folded_name, set] : names) {
      if (registry.GetValue(set.key, set.name) != set.value) std::abort();
      if (back.GetValue(set.key, set.name) != set.value) std::abort();
    }
  }
  if (back.Text() != text) std::abort();
  return 0;
}
