// ReportAccount: what an import of a report would convert and lose, and why, as
// the component tells it (import/report_check.h) and a host reads it.
#ifndef BRUMO01_HOST_REPORT_ACCOUNT_H_
#define BRUMO01_HOST_REPORT_ACCOUNT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brumo01 {

// The kinds of finding, by name.
inline constexpr std::string_view kFindingBlockDropped = "block_dropped";
inline constexpr std::string_view kFindingShortRecord = "short_record";
inline constexpr std::string_view kFindingLongRecord = "long_record";
inline constexpr std::string_view kFindingSplitLine = "split_line";
inline constexpr std::string_view kFindingBeforeFirstHeader = "before_first_header";
inline constexpr std::string_view kFindingLabelInFirstLine = "label_in_first_line";

// The texts of an account's findings, kept together in a few large blocks: a
// report can have a finding on every other line, and an allocation of its own
// for each text would cost more than finding them. What Keep returns stays where
// it is for as long as the object lives, moves included.
class FindingTexts {
 public:
  std::u16string_view Keep(std::u16string_view text) {
    if (text.empty()) return {};
    char16_t* at;
    if (text.size() > kBlockUnits / 4) {
      // A long one takes a block of its own.
      long_.push_back(std::make_unique_for_overwrite<char16_t[]>(text.size()));
      at = long_.back().get();
    } else {
      if (blocks_.empty() || kBlockUnits - used_ < text.size()) {
        blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(kBlockUnits));
        used_ = 0;
      }
      at = blocks_.back().get() + used_;
      used_ += text.size();
    }
    std::copy(text.begin(), text.end(), at);
    return {at, text.size()};
  }
  // The same for a text that many findings share (a detail): one copy of it serves
  // them, as long as no other such text has come in between with the same hash
  // slot.
  std::u16string_view KeepShared(std::u16string_view text) {
    std::u16string_view& recent = recent_[std::hash<std::u16string_view>{}(text) % recent_.size()];
    if (recent != text) recent = Keep(text);
    return recent;
  }
  // The one copy of `name` among the names kept.
  std::string_view KeepName(std::string_view name) {
    for (const std::unique_ptr<std::string>& kept : names_) {
      if (*kept == name) return *kept;
    }
    names_.push_back(std::make_unique<std::string>(name));
    return *names_.back();
  }

 private:
  static constexpr std::size_t kBlockUnits = std::size_t{1} << 15;

  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  std::size_t used_ = 0;  // in the last block
  std::vector<std::unique_ptr<char16_t[]>> long_;
  std::array<std::u16string_view, 256> recent_{};
  std::vector<std::unique_ptr<std::string>> names_;
};

// A finding's texts are views: of the names above (or of `texts`), and of `texts`.
struct ReportFinding {
  std::string_view kind;   // one of the names above
  std::uint64_t line = 0;  // the report's line, 1-based
  std::u16string_view excerpt;
  std::u16string_view detail;
};

// Movable; not copyable, since the findings point into its texts.
struct ReportAccount {
  std::uint64_t lines = 0;
  std::uint64_t items = 0;
  std::uint64_t header_lines = 0;
  std::uint64_t records = 0;
  std::vector<ReportFinding> findings;  // in the order of their lines
  std::vector<FindingTexts> texts;      // where the findings' texts are kept
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_REPORT_ACCOUNT_H_
