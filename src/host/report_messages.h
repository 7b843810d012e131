// What the page shows when the report chosen for an import cannot be read, by the
// failure's code: the report loader shows it, and a host that reads reports
// through the page (the account of a report) tells it in the same words.
#ifndef BRUMO01_HOST_REPORT_MESSAGES_H_
#define BRUMO01_HOST_REPORT_MESSAGES_H_

#include <string>
#include <string_view>

#include "platform/failure/failure.h"

namespace brumo01 {

// A missing folder or drive.
inline constexpr std::u16string_view kInvalidFileMessage = u"Arquivo inválido!";
// Any other failure, followed by its code.
inline constexpr std::u16string_view kOpenFailedMessage = u"Erro ao abrir o arquivo! Erro: ";

inline std::u16string UnreadableReportMessage(int code) {
  if (code == failure_code::kPathNotFound) return std::u16string(kInvalidFileMessage);
  std::u16string message(kOpenFailedMessage);
  for (char digit : std::to_string(code)) message += static_cast<char16_t>(digit);
  return message;
}

}  // namespace brumo01

#endif  // BRUMO01_HOST_REPORT_MESSAGES_H_
