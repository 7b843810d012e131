#include <string>
#include <string_view>

#include "platform/failure/failure.h"
#include "registration/own_host.h"

// After the component's headers: its macros (S_OK, REFIID, ...) would meet the
// runtime's names of the same spelling.
#include <windows.h>

namespace brumo01::registration {

namespace {

// The input box's dialog and its items, as brumo01.rc.in numbers them.
constexpr WORD kAskDialog = 101;
constexpr int kAskPrompt = 1001;
constexpr int kAskText = 1002;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

HMODULE ThisLibrary() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisLibrary), &module);
  return module;
}

struct Question {
  std::wstring prompt;
  std::wstring title;
  std::wstring text;  // the default, then the answer
};

INT_PTR CALLBACK AskProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* question = reinterpret_cast<Question*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      question = reinterpret_cast<Question*>(lparam);
      ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      ::SetWindowTextW(dialog, question->title.c_str());
      ::SetDlgItemTextW(dialog, kAskPrompt, question->prompt.c_str());
      ::SetDlgItemTextW(dialog, kAskText, question->text.c_str());
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        const HWND edit = ::GetDlgItem(dialog, kAskText);
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        question->text = std::move(text);
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// The boxes are the system's, owned by whatever window of the caller's thread is
// active; the page's elements do not exist, so reading or writing one is the
// unbound page's failure.
class OwnHost final : public Host {
 public:
  Text ReadValue(Element) override { throw Failure(failure_code::kNotBound); }
  void WriteValue(Element, Text) override { throw Failure(failure_code::kNotBound); }

  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override {
    // The page's styles are the system's own flags (kStyleCritical is MB_ICONSTOP).
    ::MessageBoxW(::GetActiveWindow(), Wide(text).c_str(), Wide(title).c_str(),
                  MB_OK | static_cast<UINT>(style));
  }

  // Where no box can be shown (no desktop), the answer is Cancel's.
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override {
    Question question{Wide(prompt), Wide(title), Wide(default_text)};
    const INT_PTR result =
        ::DialogBoxParamW(ThisLibrary(), MAKEINTRESOURCEW(kAskDialog), ::GetActiveWindow(), AskProc,
                          reinterpret_cast<LPARAM>(&question));
    if (result != IDOK) return {};
    return std::u16string(question.text.begin(), question.text.end());
  }

  std::u16string ComponentFolder() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          ::GetModuleFileNameW(ThisLibrary(), path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return {};
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);
    }
    const std::size_t end = path.find_last_of(L"\\/");
    if (end == std::wstring::npos) return {};
    return std::u16string(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(end));
  }

  bool FolderExists(std::u16string_view path) override {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
};

}  // namespace

std::unique_ptr<Host> MakeOwnHost() { return std::make_unique<OwnHost>(); }

}  // namespace brumo01::registration
