#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/text_writer.h"
#include "platform/profile/profile_text.h"

namespace brumo01::profile {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The file's text is code-page bytes (char) or, in a UTF-16 file, UTF-16
// (char16_t); names and values given by the caller are always code-page bytes.
template <typename Char>
using View = std::basic_string_view<Char>;
template <typename Char>
using Text = std::basic_string<Char>;

template <typename Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t';
}

template <typename Char>
View<Char> Trim(View<Char> s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

template <typename Char>
View<Char> CrLf() {
  static constexpr Char kCrLf[] = {'\r', '\n'};
  return View<Char>(kCrLf, 2);
}

// `ansi` in the file's kind of text.
template <typename Char>
Text<Char> Widen(std::string_view ansi) {
  if constexpr (std::is_same_v<Char, char>) {
    return std::string(ansi);
  } else {
    return codepage::Decode(ansi);
  }
}

// Lower case of a Windows-1252 letter, the byte itself otherwise.
unsigned char Fold(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 0x20);
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<unsigned char>(b + 0x20);
  switch (b) {
    case 0x8A:  // S caron
    case 0x8C:  // OE
    case 0x8E:  // Z caron
      return static_cast<unsigned char>(b + 0x10);
    case 0x9F:  // Y diaeresis
      return 0xFF;
    default:
      return b;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

// A name in a UTF-16 file is compared in its code-page form, the form in which
// the caller gives names (a character the code page lacks is a "?").
bool SameName(std::u16string_view a, std::string_view b) {
  return SameName(codepage::Encode(a), b);
}

// Where a key stands in a file, and where a new entry of its section would go.
template <typename Char>
struct Place {
  bool section_found = false;
  std::size_t entry_begin = npos;  // the entry's line, without its line end
  std::size_t entry_end = npos;
  View<Char> value;                    // the entry's raw value, blanks trimmed
  std::size_t append_at = npos;        // after the section's last non-blank line
  bool append_needs_line_end = false;  // that line is the file's last, unended
};

template <typename Char>
Place<Char> Find(View<Char> text, std::string_view section, std::string_view key) {
  Place<Char> place;
  bool inside = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of(CrLf<Char>(), pos), text.size());
    const bool ended = end < text.size();
    const std::size_t next = !ended ? end : text.substr(end, 2) == CrLf<Char>() ? end + 2 : end + 1;
    const View<Char> line = Trim(text.substr(pos, end - pos));
    const bool header = !line.empty() && line.front() == '[' && line.find(']') != npos;
    if (header) {
      if (inside) break;
      if (!place.section_found && SameName(line.substr(1, line.find(']') - 1), section)) {
        inside = true;
        place.section_found = true;
        place.append_at = next;
        place.append_needs_line_end = !ended;
      }
    } else if (inside && !line.empty()) {
      place.append_at = next;
      place.append_needs_line_end = !ended;
      const std::size_t eq = line.find('=');
      if (place.entry_begin == npos && line.front() != ';' && eq != npos &&
          SameName(line.substr(0, eq), key)) {
        place.entry_begin = pos;
        place.entry_end = end;
        place.value = Trim(line.substr(eq + 1));
      }
    }
    pos = next;
  }
  return place;
}

// The line end that lines added to `text` take: that of its first line, so that
// a file keeps one form; CR LF in a file of one unended line or none.
template <typename Char>
View<Char> LineEndOf(View<Char> text) {
  const std::size_t end = text.find_first_of(CrLf<Char>());
  if (end == npos) return CrLf<Char>();
  if (text[end] == '\n') return CrLf<Char>().substr(1);
  return text.substr(end, 2) == CrLf<Char>() ? CrLf<Char>() : CrLf<Char>().substr(0, 1);
}

// A value between one pair of matching quotes, single or double, reads without them.
template <typename Char>
bool IsQuoted(View<Char> value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

template <typename Char>
View<Char> Unquote(View<Char> value) {
  return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

// The form of `value` in a file that reads back as `value`.
std::string Quote(std::string_view value) {
  const bool needs =
      !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
  return needs ? "\"" + std::string(value) + "\"" : std::string(value);
}

// `text` with `value` as the value of `key` in `section`.
template <typename Char>
Text<Char> WithEntry(Text<Char> text, std::string_view section, std::string_view key,
                     std::string_view value) {
  const Text<Char> eol(LineEndOf<Char>(text));
  const Text<Char> entry = Widen<Char>(std::string(key) + "=" + Quote(value));

  const Place<Char> place = Find<Char>(text, section, key);
  if (place.entry_begin != npos) {
    text.replace(place.entry_begin, place.entry_end - place.entry_begin, entry);
  } else if (place.section_found) {
    Text<Char> added = place.append_needs_line_end ? eol : Text<Char>();
    added += entry;
    added += eol;
    text.insert(place.append_at, added);
  } else {
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += eol;
    text += Widen<Char>("[" + std::string(section) + "]");
    text += eol;
    text += entry;
    text += eol;
  }
  return text;
}

// A file that starts with the UTF-16LE byte-order mark (what a Windows editor
// saves as "Unicode") holds UTF-16 text; any other holds code-page bytes.
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

bool IsUtf16Le(std::string_view bytes) { return bytes.substr(0, 2) == kUtf16LeBom; }

// The characters of UTF-16LE bytes; a lone last byte is none.
std::u16string FromUtf16Le(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return text;
}

void AppendUtf16Le(std::u16string_view text, std::string& out) {
  for (const char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
}

// The value of `key` in `section` of a file's bytes, in the code page; nullopt
// when there is none.
std::optional<std::string> ValueIn(std::string_view bytes, std::string_view section,
                                   std::string_view key) {
  if (IsUtf16Le(bytes)) {
    const std::u16string text = FromUtf16Le(bytes.substr(kUtf16LeBom.size()));
    const Place<char16_t> place = Find<char16_t>(text, section, key);
    if (place.entry_begin == npos) return std::nullopt;
    return codepage::Encode(Unquote(place.value));
  }
  const Place<char> place = Find<char>(bytes, section, key);
  if (place.entry_begin == npos) return std::nullopt;
  return std::string(Unquote(place.value));
}

// A file's bytes with `value` as the value of `key` in `section`, in the file's
// own encoding.
std::string WithEntryIn(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value) {
  if (!IsUtf16Le(bytes)) return WithEntry<char>(std::string(bytes), section, key, value);
  bytes.remove_prefix(kUtf16LeBom.size());
  const std::u16string text = WithEntry<char16_t>(FromUtf16Le(bytes), section, key, value);
  std::string out(kUtf16LeBom);
  AppendUtf16Le(text, out);
  // A lone last byte stays the last.
  if (bytes.size() % 2 != 0) out += bytes.back();
  return out;
}

// A settings file is small; anything larger is not one, and reading it whole
// would cost the page its memory.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The POSIX path of a settings file name, or nullopt when it names none.
std::optional<std::string> PosixPathOf(const char* file_name) {
  std::optional<std::string> posix = files::MapPath(codepage::Decode(file_name));
  if (posix && posix->empty()) posix.reset();
  return posix;
}

// The whole content of `fd`, a regular file, or nullopt when it holds more than
// kMaxFileSize bytes or cannot be read.
std::optional<std::string> ReadBounded(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize) {
    return std::nullopt;
  }
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    // The file may have grown since fstat.
    if (text.size() + static_cast<std::size_t>(n) > kMaxFileSize) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// The content of the settings file, or nullopt when it cannot be used: missing,
// unreadable, too large, or not a regular file. A pipe or a device is never
// opened (opening a pipe may wait, and reading a device may never end).
std::optional<std::string> ReadSettings(const std::string& posix_path) {
  struct stat st;
  if (::stat(posix_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Non-blocking in case a pipe took the file's place meanwhile; ReadBounded then refuses it.
  const Descriptor fd(::open(posix_path.c_str(), kReadFlags));
  if (fd.get() < 0) return std::nullopt;
  return ReadBounded(fd.get());
}

// Opens the regular file at `posix_path` and takes its lock, for one
// read-modify-write; a missing file is made empty first, to have something to
// lock (it reads as the missing one did), and `created` says so. False when the
// file cannot be opened or made, or is not a regular file.
//
// The lock is flock on the settings file itself: flock, because an fcntl lock
// belongs to the whole process, so two threads would both hold it; the file
// itself, because a lock file beside it would stay behind in the folder, and would
// need a folder that takes new files. Every write replaces the file by a rename,
// so a writer that waited may wake holding the lock of a file that is no longer
// at the path; it then starts again on the one that is. Readers take no lock: the
// rename shows them the old file or the new one, whole.
bool LockSettings(const std::string& posix_path, Descriptor& fd, bool& created) {
  // Each further attempt follows a writer that replaced the file meanwhile.
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    created = false;
    struct stat st;
    if (::stat(posix_path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return false;
      fd.reset(::open(posix_path.c_str(), kReadFlags));
    } else if (errno == ENOENT) {
      // A link to a file yet to be made makes that file, as the write would.
      struct stat link;
      const bool through_link = ::lstat(posix_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      fd.reset(
          ::open(posix_path.c_str(), kReadFlags | O_CREAT | (through_link ? 0 : O_EXCL), 0666));
      if (fd.get() < 0 && errno == EEXIST) continue;  // another writer made it first
      created = fd.get() >= 0 && !through_link;
    } else {
      return false;
    }
    if (fd.get() < 0) return false;
    // Checked again on what was opened: a pipe may have taken the file's place.
    struct stat held;
    int locked = -1;
    if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode)) {
      while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
      }
    }
    if (locked != 0) {
      if (created) ::unlink(posix_path.c_str());
      return false;
    }
    struct stat now;
    if (::stat(posix_path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino) {
      return true;
    }
  }
  return false;
}

// The per-user copy of a settings file, below the per-user store: the file's own
// absolute path under $XDG_STATE_HOME/brumo01/ (~/.local/state/brumo01/ without
// it); nullopt when no store can be named.
std::optional<std::string> PerUserCopyOf(const std::string& posix_path) {
  std::string store;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    store = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    store = std::string(home) + "/.local/state";
  } else {
    return std::nullopt;
  }
  std::string absolute = posix_path;
  if (absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    absolute = std::string(cwd) + "/" + absolute;
  }
  return store + "/brumo01" + absolute;
}

// Where a settings file is kept for this user. A file that this user could not
// write where it stands, in a folder this user cannot write (an installed
// component's), is kept as a per-user copy instead, as the platform redirects a
// legacy program's writes under a protected folder: writes go to the copy, and
// reads take the copy once it exists. A file there that this user may write is
// written in place.
struct Redirect {
  std::string read;   // the file a read takes
  std::string write;  // the file a write replaces
  bool redirected;
};

Redirect RedirectOf(const std::string& posix_path) {
  const std::string folder = files::FolderOf(posix_path);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(folder.c_str(), W_OK | X_OK) == 0) {
    return {posix_path, posix_path, false};
  }
  const std::optional<std::string> copy = PerUserCopyOf(posix_path);
  if (!copy) return {posix_path, posix_path, false};
  if (::lstat(copy->c_str(), &st) == 0) return {*copy, *copy, true};
  if (::access(posix_path.c_str(), W_OK) == 0) return {posix_path, posix_path, false};
  return {posix_path, *copy, true};
}

// Makes the folders on the way to `posix_path`, private to this user.
bool MakeFoldersFor(const std::string& posix_path) {
  for (std::string::size_type slash = posix_path.find('/', 1); slash != std::string::npos;
       slash = posix_path.find('/', slash + 1)) {
    const std::string folder = posix_path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Makes `text` the content of the file, whole or not at all.
bool Replace(const std::string& posix_path, std::string_view text) {
  try {
    files::TextWriter writer = files::TextWriter::Create(codepage::FromUtf8(posix_path));
    writer.Write(text);
    writer.Close();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* default_value, char* buffer, std::uint32_t size,
                                       const char* file_name) {
  if (buffer == nullptr || size == 0) return 0;
  std::optional<std::string> text;
  if (section != nullptr && key != nullptr && file_name != nullptr) {
    // A file that cannot be used holds nothing, as a missing one.
    if (const std::optional<std::string> posix = PosixPathOf(file_name)) {
      text = ReadSettings(RedirectOf(*posix).read);
    }
  }
  std::optional<std::string> found;
  if (text) found = ValueIn(*text, section, key);
  const std::string_view out = found                      ? std::string_view(*found)
                               : default_value != nullptr ? default_value
                                                          : "";
  const std::uint32_t n =
      static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), std::size_t{size} - 1));
  std::memcpy(buffer, out.data(), n);
  buffer[n] = '\0';
  return n;
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file_name) {
  if (section == nullptr || key == nullptr || value == nullptr || file_name == nullptr) {
    return false;
  }
  const std::string_view section_name = Trim<char>(section);
  const std::string_view key_name = Trim<char>(key);
  const std::string_view value_text = value;
  if (!text::Writable(section_name, key_name, value_text)) return false;
  const std::optional<std::string> posix = PosixPathOf(file_name);
  if (!posix) return false;
  const Redirect where = RedirectOf(*posix);
  if (where.redirected && !MakeFoldersFor(where.write)) return false;
  Descriptor lock;
  bool created = false;
  if (!LockSettings(where.write, lock, created)) return false;
  // Rewriting what could not be read whole would lose the rest of it. A per-user
  // copy made just now starts from the file it stands for, so that every other
  // value stays.
  std::optional<std::string> text = ReadBounded(lock.get());
  if (text && created && where.redirected) {
    struct stat st;
    if (::stat(posix->c_str(), &st) == 0) text = ReadSettings(*posix);
  }
  std::string edited;
  if (text) edited = WithEntryIn(*text, section_name, key_name, value_text);
  // A file that would not be read back would lose every value in it.
  const bool written = text && edited.size() <= kMaxFileSize && Replace(where.write, edited);
  // The lock is still held, so the file made for it is the one at the path.
  if (!written && created) ::unlink(where.write.c_str());
  return written;
}

namespace text {

std::optional<std::string> ValueIn(std::string_view bytes, std::string_view section,
                                   std::string_view key) {
  return profile::ValueIn(bytes, section, key);
}

bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  const auto has_line_end = [](std::string_view s) { return s.find_first_of("\r\n") != npos; };
  return !has_line_end(section) && !has_line_end(key) && !has_line_end(value) &&
         section.find(']') == npos && key.find('=') == npos &&
         (key.empty() || (key.front() != '[' && key.front() != ';'));
}

std::string WithEntryIn(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value) {
  return profile::WithEntryIn(bytes, Trim(section), Trim(key), value);
}

bool SameName(std::string_view a, std::string_view b) { return profile::SameName(a, b); }

}  // namespace text

}  // namespace brumo01::profile
