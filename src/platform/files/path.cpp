#include "platform/files/path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/failure/failure.h"

namespace brumo01::files {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool IsDriveLetter(char16_t c) { return UpperAscii(c) >= u'A' && UpperAscii(c) <= u'Z'; }

}  // namespace

std::string FolderOf(const std::string& posix_path) {
  std::string::size_type end = posix_path.size();
  while (end > 1 && posix_path[end - 1] == '/') --end;
  const std::string::size_type slash =
      end == 0 ? std::string::npos : posix_path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return posix_path.substr(0, slash);
}

std::optional<std::string> DriveRoot(char16_t drive_letter) {
  const char16_t wanted = UpperAscii(drive_letter);
  const char* table = std::getenv("BRUMO01_DRIVES");
  if (table == nullptr) {
    if (wanted != u'C') return std::nullopt;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : "/");
  }
  std::string_view rest(table);
  while (!rest.empty()) {
    std::string_view entry = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    if (entry.size() >= 2 && entry[1] == '=' &&
        UpperAscii(static_cast<char16_t>(entry[0])) == wanted && entry.size() > 2) {
      return std::string(entry.substr(2));
    }
  }
  return std::nullopt;
}

std::optional<std::string> MapPath(std::u16string_view path) {
  std::string prefix;
  if (path.size() >= 2 && path[1] == u':' && IsDriveLetter(path[0])) {
    std::optional<std::string> root = DriveRoot(path[0]);
    if (!root) return std::nullopt;
    prefix = *root;
    path.remove_prefix(2);
    // "C:x" and "C:\x" both mean x at the drive's root: there is no per-drive working folder.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    while (!path.empty() && IsSeparator(path.front())) path.remove_prefix(1);
  }
  std::u16string posix(path);
  for (char16_t& c : posix) {
    if (c == u'\\') c = u'/';
  }
  return prefix + ToUtf8(posix);
}

int FailureCodeFor(int errno_value, const std::string& posix_path) {
  switch (errno_value) {
    case ENOENT: {
      struct stat st;
      const std::string parent = FolderOf(posix_path);
      if (posix_path.empty()) return failure_code::kBadFileName;
      if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return failure_code::kFileNotFound;
      }
      return failure_code::kPathNotFound;
    }
    case ENOTDIR:
      return failure_code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return failure_code::kAccessDenied;
    case EISDIR:
      return failure_code::kNotAFile;
    // A link that leads round in a circle names nothing, wherever it stands in the path.
    case ELOOP:
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return failure_code::kBadFileName;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return failure_code::kDiskFull;
    case ENOMEM:
      return failure_code::kOutOfMemory;
    default:
      return failure_code::kIoError;
  }
}

bool IsFolder(std::u16string_view path) {
  std::optional<std::string> posix = MapPath(path);
  return posix && IsPosixFolder(*posix);
}

bool IsPosixFolder(const std::string& posix_path) {
  struct stat st;
  return !posix_path.empty() && ::stat(posix_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A byte that is not part of valid UTF-8 travels in a name as the lone low
// surrogate U+DC00 + byte (only bytes 0x80-0xFF are ever undecodable), and comes
// back as that byte: lone surrogates are never text of their own, so nothing
// decodable is taken for one.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(char32_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

// The code point of the valid UTF-8 sequence at `text[i]`, and its length; a
// length of 0 when none starts there.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  std::size_t need = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    need = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 3, c = b & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() - i <= need) return {0, 0};
  for (std::size_t j = 1; j <= need; ++j) {
    const unsigned char cont = static_cast<unsigned char>(text[i + j]);
    if ((cont & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (cont & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, need + 1};
}

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

}  // namespace

namespace {

// UTF-16 -> UTF-8; `kEscapes`: whether the lone surrogates U+DC80-U+DCFF go out as
// the bytes they stand for (a name) or, as every other lone surrogate, as U+FFFD.
template <bool kEscapes>
std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Most text is ASCII: a run of it goes at once.
    std::size_t run = i;
    while (run < text.size() && text[run] < 0x80) ++run;
    if (run > i) {
      const std::size_t at = out.size();
      out.resize(at + (run - i));
      for (std::size_t k = i; k < run; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = run;
      if (i == text.size()) break;
    }
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (kEscapes && IsEscape(c)) {
      out += static_cast<char>(c - kEscapeBase);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) { return EncodeUtf8<true>(text); }

std::string ToUtf8Text(std::u16string_view text) { return EncodeUtf8<false>(text); }

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = DecodeAt(text, i);
    if (length == 0) {
      out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    AppendUtf16(c, out);
    i += length;
  }
  return out;
}

std::u16string FromUtf8Text(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = DecodeAt(text, i);
    if (length != 0) {
      AppendUtf16(c, out);
      i += length;
      continue;
    }
    // The broken sequence, as far as it looked like one, and nothing after it.
    out += u'\uFFFD';
    std::size_t j = 1;
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const std::size_t need = (b & 0xE0) == 0xC0   ? 1
                             : (b & 0xF0) == 0xE0 ? 2
                             : (b & 0xF8) == 0xF0 ? 3
                                                  : 0;
    while (j <= need && i + j < text.size() &&
           (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) {
      ++j;
    }
    i += j;
  }
  return out;
}

}  // namespace brumo01::files
