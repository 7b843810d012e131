// The host's side of an account: batches of findings, in any order and on several
// threads, each taken in once into its place; what does not fit is refused.
#include "hosting/account_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/com/bstr.h"
#include "platform/com/ref.h"

namespace brumo01::hosting {
namespace {

using namespace brumo01::com;

// A batch as the library makes it: findings [first, first + count) of a numbered
// set, finding i of kind "k<i % 3>", line 10 * i, excerpt "e<i>", detail "d<i>".
struct Batch {
  std::uint64_t first;
  std::vector<ReportFindingSpan> spans;
  std::u16string texts;
};

Batch MakeBatch(std::uint64_t first, std::uint32_t count) {
  Batch batch{first, {}, {}};
  std::u16string& texts = batch.texts;
  for (std::uint64_t i = first; i < first + count; ++i) {
    texts += codepage::FromUtf8("k" + std::to_string(i % 3));
    const auto kind_end = static_cast<std::uint32_t>(texts.size());
    texts += codepage::FromUtf8("e" + std::to_string(i));
    const auto excerpt_end = static_cast<std::uint32_t>(texts.size());
    texts += codepage::FromUtf8("d" + std::to_string(i));
    batch.spans.push_back(
        {10 * i, kind_end, excerpt_end, static_cast<std::uint32_t>(texts.size())});
  }
  return batch;
}

HRESULT Send(AccountSink* sink, Batch& batch) {
  // As the library sends it: one string, the caller's.
  const Bstr texts(batch.texts);
  return sink->OnFindings(batch.first, static_cast<std::uint32_t>(batch.spans.size()),
                          batch.spans.data(), texts.get());
}

void ExpectFindings(const ReportAccount& account, std::uint64_t count) {
  ASSERT_EQ(account.findings.size(), count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const ReportFinding& f = account.findings[i];
    EXPECT_EQ(f.kind, "k" + std::to_string(i % 3)) << "finding " << i;
    EXPECT_EQ(f.line, 10 * i) << "finding " << i;
    EXPECT_EQ(codepage::ToUtf8(f.excerpt), "e" + std::to_string(i)) << "finding " << i;
    EXPECT_EQ(codepage::ToUtf8(f.detail), "d" + std::to_string(i)) << "finding " << i;
  }
}

// Batches of every size, sent in order, backwards, from the middle out, and all
// at once on threads of their own: the findings stand in their order.
TEST(AccountSinkTest, BatchesInAnyOrderOnAnyThreadLandInTheirPlaces) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> sizes;
    std::vector<std::size_t> order;  // of the batches; empty: all on threads at once
  } kCases[] = {
      {"one batch", {7}, {0}},
      {"in order", {3, 1, 4, 1, 5}, {0, 1, 2, 3, 4}},
      {"backwards", {3, 1, 4, 1, 5}, {4, 3, 2, 1, 0}},
      {"middle out", {2, 2, 2, 2, 2}, {2, 1, 3, 0, 4}},
      {"empty batches between", {0, 3, 0, 3, 0}, {4, 1, 0, 3, 2}},
      {"on threads", std::vector<std::uint32_t>(32, 500), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Batch> batches;
    std::uint64_t total = 0;
    for (const std::uint32_t size : c.sizes) {
      batches.push_back(MakeBatch(total, size));
      total += size;
    }
    ReportAccount account;
    const Ref<AccountSink> sink(AccountSink::Create(account));
    ASSERT_EQ(sink->OnCounts(1, 2, 3, 4, total), S_OK);
    EXPECT_FALSE(sink->Complete() && total > 0);
    if (c.order.empty()) {
      std::vector<HRESULT> results(batches.size(), E_FAIL);
      {
        std::vector<std::jthread> threads;
        for (std::size_t k = 0; k < batches.size(); ++k) {
          threads.emplace_back([&, k] { results[k] = Send(sink.get(), batches[k]); });
        }
      }
      for (const HRESULT hr : results) EXPECT_EQ(hr, S_OK);
    } else {
      for (const std::size_t k : c.order) EXPECT_EQ(Send(sink.get(), batches[k]), S_OK) << k;
    }
    EXPECT_TRUE(sink->Complete());
    EXPECT_EQ(account.lines, 1u);
    EXPECT_EQ(account.records, 4u);
    ExpectFindings(account, total);
  }
}

// A library that sends a finding twice, beyond the counts, before them, or with
// spans that do not fit its text is refused; one that leaves a finding out leaves
// the account incomplete.
TEST(AccountSinkTest, WhatDoesNotFitIsRefusedAndAGapLeavesItIncomplete) {
  const auto counted = [](ReportAccount& account, std::uint64_t total) {
    Ref<AccountSink> sink(AccountSink::Create(account));
    EXPECT_EQ(sink->OnCounts(0, 0, 0, 0, total), S_OK);
    return sink;
  };
  {
    ReportAccount account;
    const Ref<AccountSink> sink(AccountSink::Create(account));
    Batch batch = MakeBatch(0, 2);
    EXPECT_EQ(Send(sink.get(), batch), E_UNEXPECTED) << "before the counts";
    EXPECT_FALSE(sink->Complete());
  }
  const struct {
    const char* name;
    std::uint64_t first;
    std::uint32_t count;
  } kOverlaps[] = {
      {"the same batch again", 4, 4}, {"its first half", 4, 2},        {"its last finding", 7, 1},
      {"across its start", 2, 4},     {"across its end", 6, 4},        {"around it", 2, 8},
      {"beyond the count", 10, 3},    {"past the count's end", 12, 1},
  };
  for (const auto& c : kOverlaps) {
    SCOPED_TRACE(c.name);
    ReportAccount account;
    const Ref<AccountSink> sink = counted(account, 12);
    Batch taken = MakeBatch(4, 4);
    ASSERT_EQ(Send(sink.get(), taken), S_OK);
    Batch again = MakeBatch(c.first, c.count);
    EXPECT_EQ(Send(sink.get(), again), E_INVALIDARG);
  }
  {
    ReportAccount account;
    const Ref<AccountSink> sink = counted(account, 3);
    Batch batch = MakeBatch(0, 3);
    batch.spans[1].excerpt_end = batch.spans[1].kind_end - 1;
    EXPECT_EQ(Send(sink.get(), batch), E_INVALIDARG) << "spans out of order";
    batch = MakeBatch(0, 3);
    batch.spans[2].detail_end += 1;
    EXPECT_EQ(Send(sink.get(), batch), E_INVALIDARG) << "spans past the text";
    const Bstr texts(batch.texts);
    EXPECT_EQ(sink->OnFindings(0, 3, nullptr, texts.get()), E_POINTER);
    EXPECT_EQ(sink->OnCounts(0, 0, 0, 0, 3), E_UNEXPECTED) << "counts twice";
    // Refused batches claimed nothing: the findings can still come, once.
    batch = MakeBatch(0, 3);
    EXPECT_EQ(Send(sink.get(), batch), S_OK);
    EXPECT_TRUE(sink->Complete());
    ExpectFindings(account, 3);
  }
  {
    ReportAccount account;
    const Ref<AccountSink> sink = counted(account, 9);
    Batch head = MakeBatch(0, 4);
    Batch tail = MakeBatch(5, 4);
    EXPECT_EQ(Send(sink.get(), head), S_OK);
    EXPECT_EQ(Send(sink.get(), tail), S_OK);
    EXPECT_FALSE(sink->Complete()) << "finding 4 never came";
  }
}

}  // namespace
}  // namespace brumo01::hosting
