#include "export/settings_store.h"

#include <cstdint>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/profile/profile.h"

namespace brumo01 {

namespace {

// The profile functions' receive area: 254 characters and the terminating NUL.
constexpr std::uint32_t kReceiveSize = 255;

}  // namespace

std::u16string ReadSetting(std::u16string_view section, std::u16string_view key,
                           std::u16string_view file) {
  std::u16string result;
  const std::u16string receive(kReceiveSize, u' ');
  const std::string ansi_section = codepage::Encode(section);
  const std::string ansi_key = codepage::Encode(key);
  const std::string ansi_file = codepage::Encode(file);
  std::string ansi_receive = codepage::Encode(receive);
  const std::uint32_t n =
      profile::GetPrivateProfileStringA(ansi_section.c_str(), ansi_key.c_str(), nullptr,
                                        ansi_receive.data(), kReceiveSize, ansi_file.c_str());
  const std::u16string received = codepage::Decode(ansi_receive);
  if (n != 0) result = received.substr(0, n);
  return result;
}

bool WriteSetting(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                  std::u16string_view file) {
  const std::string ansi_section = codepage::Encode(section);
  const std::string ansi_key = codepage::Encode(key);
  const std::string ansi_value = codepage::Encode(value);
  const std::string ansi_file = codepage::Encode(file);
  // A settings file that cannot be written costs only the remembered folder: the
  // next save offers the previous one again.
  return profile::WritePrivateProfileStringA(ansi_section.c_str(), ansi_key.c_str(),
                                             ansi_value.c_str(), ansi_file.c_str());
}

}  // namespace brumo01
