// AccountSink: the host's side of a report's account (com::IReportAccountSink),
// which takes the library's counts and batches of findings into a ReportAccount.
//
// The batches come on the library's threads side by side: each is checked against
// the counts and the batches before it, claimed, and then taken in by its own
// thread into its own place among the findings, so that the findings stand in the
// order of their lines whatever order the batches came in. Complete tells whether
// every finding the counts announced has come.
#ifndef BRUMO01_HOSTING_ACCOUNT_SINK_H_
#define BRUMO01_HOSTING_ACCOUNT_SINK_H_

#include <cstdint>
#include <map>
#include <mutex>

#include "host/report_account.h"
#include "platform/com/page_site.h"
#include "platform/com/ref_counted.h"

namespace brumo01::hosting {

class AccountSink final : public com::RefCounted<com::IReportAccountSink> {
 public:
  // A sink that fills `account`, which must outlive it; nullptr when memory runs
  // out. Its one reference is the caller's.
  static AccountSink* Create(ReportAccount& account);

  com::HRESULT BRUMO01_COM_CALL OnCounts(std::uint64_t lines, std::uint64_t items,
                                         std::uint64_t headerLines, std::uint64_t records,
                                         std::uint64_t findings) override;
  com::HRESULT BRUMO01_COM_CALL OnFindings(std::uint64_t first, std::uint32_t count,
                                           const com::ReportFindingSpan* spans,
                                           com::BSTR texts) override;

  // Whether the counts have come, and every finding they announced.
  bool Complete();

 private:
  explicit AccountSink(ReportAccount& account) : account_(account) {}
  ~AccountSink() override = default;
  void* FindInterface(com::REFIID riid) override;

  // Makes [first, first + count) a batch's, if it fits the counts and no batch
  // before it held any of it.
  com::HRESULT BRUMO01_COM_CALL Claim(std::uint64_t first, std::uint32_t count);

  ReportAccount& account_;
  std::mutex mutex_;  // guards what follows, and the account's counts and texts
  bool counted_ = false;
  std::map<std::uint64_t, std::uint64_t> claimed_;  // the batches taken: first -> end
  std::uint64_t received_ = 0;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_ACCOUNT_SINK_H_
