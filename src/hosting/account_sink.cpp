/*
 * Takes a report's account in through calls that may come from several threads: OnCounts sets the
 * totals and sizes the findings once, then OnFindings fills them in batches, in whatever order
 * these arrive. Each batch first claims its index range under the mutex, so the slots can be
 * written without the lock, as ranges never overlap and the vector is not resized again. Complete
 * tells whether the batches received cover the announced findings.
 */
#include "hosting/account_sink.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"

namespace brumo01::hosting {

using namespace brumo01::com;

AccountSink* AccountSink::Create(ReportAccount& account) {
  return new (std::nothrow) AccountSink(account);
}

HRESULT AccountSink::OnCounts(std::uint64_t lines, std::uint64_t items, std::uint64_t headerLines,
                              std::uint64_t records, std::uint64_t findings) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (counted_) return E_UNEXPECTED;
  return Guard([&] {
    account_.lines = lines;
    account_.items = items;
    account_.header_lines = headerLines;
    account_.records = records;
    // A report can have a finding on every other line: the room's pages are
    // faulted in on every core, not one by one on this thread as it is set.
    account_.findings.reserve(findings);
    memory::Populate(account_.findings.data(), findings * sizeof(ReportFinding), parallel::Cores());
    account_.findings.resize(findings);
    // Set last, so a call that stops earlier leaves batches refused.
    counted_ = true;
  });
}

HRESULT AccountSink::OnFindings(std::uint64_t first, std::uint32_t count,
                                const ReportFindingSpan* spans, BSTR texts) {
  const std::u16string_view all = BstrView(texts);
  if (count > 0 && spans == nullptr) return E_POINTER;
  std::uint32_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const ReportFindingSpan& span = spans[i];
    // Offsets are ends within one shared text and may never step back. Ends 4, 10, 15 give kind
    // [0,4), excerpt [4,10) and detail [10,15); the next finding starts at 15. Checking them all
    // before the claim means a malformed batch takes no range.
    if (span.kind_end < at || span.excerpt_end < span.kind_end ||
        span.detail_end < span.excerpt_end || span.detail_end > all.size()) {
      return E_INVALIDARG;
    }
    at = span.detail_end;
  }
  if (const HRESULT hr = Claim(first, count); Failed(hr)) return hr;
  FindingTexts kept;
  const HRESULT hr = Guard([&] {
    // One copy of the batch's text, which its findings then point into.
    const std::u16string_view batch = kept.Keep(all.substr(0, at));
    // Findings come by the hundred thousand, of a few kinds.
    std::vector<std::pair<std::u16string_view, std::string_view>> kinds;
    std::uint32_t from = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const ReportFindingSpan& span = spans[i];
      const std::u16string_view kind = batch.substr(from, span.kind_end - from);
      auto seen = std::find_if(kinds.begin(), kinds.end(),
                               [&](const auto& known) { return known.first == kind; });
      // A kind's UTF-8 name is made once per batch, and later findings of that kind share it.
      if (seen == kinds.end()) {
        seen = kinds.insert(kinds.end(), {kind, kept.KeepName(codepage::ToUtf8(kind))});
      }
      account_.findings[first + i] = {
          seen->second, span.line, batch.substr(span.kind_end, span.excerpt_end - span.kind_end),
          batch.substr(span.excerpt_end, span.detail_end - span.excerpt_end)};
      from = span.detail_end;
    }
  });
  if (Failed(hr)) return hr;
  const std::lock_guard<std::mutex> lock(mutex_);
  return Guard([&] {
    // The findings just written point into these texts, so the account takes them over. Only now
    // does the batch count as received: one that failed after its claim keeps Complete false.
    account_.texts.push_back(std::move(kept));
    received_ += count;
  });
}

bool AccountSink::Complete() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return counted_ && received_ == account_.findings.size();
}

void* AccountSink::FindInterface(REFIID riid) {
  return riid == IID_IUnknown || riid == IID_IReportAccountSink
             ? static_cast<IReportAccountSink*>(this)
             : nullptr;
}

HRESULT AccountSink::Claim(std::uint64_t first, std::uint32_t count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!counted_) return E_UNEXPECTED;
  const std::uint64_t total = account_.findings.size();
  // Subtracting rather than adding keeps a huge `first` from wrapping past the check.
  if (first > total || count > total - first) return E_INVALIDARG;
  if (count == 0) return S_OK;
  const std::uint64_t end = first + count;
  // The claimed batch that begins after `first`, and the one before it.
  const auto after = claimed_.upper_bound(first);
  // With [0,100) and [200,300) claimed, 100 to 200 touches both and passes; a start at 50 fails on
  // the earlier batch's end, 100.
  if (after != claimed_.end() && after->first < end) return E_INVALIDARG;
  if (after != claimed_.begin() && std::prev(after)->second > first) return E_INVALIDARG;
  return Guard([&] { claimed_.emplace_hint(after, first, end); });
}

}  // namespace brumo01::hosting
