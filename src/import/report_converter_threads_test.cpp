// The conversion spread over threads must be the conversion on one thread: the
// same host calls in the same order, and the same words of progress between them,
// whatever the number of threads and wherever the chunks are cut. Chunks are forced
// small here, so that on small reports the cuts fall everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/memory_host.h"
#include "import/line_list.h"
#include "import/report_converter.h"
#include "import/report_reader.h"
#include "import/test_reports.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"

namespace brumo01 {
namespace {

using test_reports::Reports;

constexpr int kThreads[] = {2, 3, 8};
constexpr std::int32_t kChunkEntries[] = {1, 2, 5, 0};

// What the host sees of a conversion: each call on the text area and each word of
// progress, in order, and the text area at the end.
class Recorder final : public MemoryHost, public ProgressObserver {
 public:
  Text ReadValue(Element element) override {
    if (element == Element::kTxtBuffer) log += "R ";
    return MemoryHost::ReadValue(element);
  }
  void WriteValue(Element element, Text value) override {
    if (element == Element::kTxtBuffer) log += "W" + std::to_string(value.size()) + " ";
    MemoryHost::WriteValue(element, std::move(value));
  }
  void OnReading(std::uint64_t, std::uint64_t) noexcept override {}
  void OnConverting(std::uint64_t walked, std::uint64_t count,
                    std::uint64_t records) noexcept override {
    log += "P" + std::to_string(walked) + "/" + std::to_string(count) + "/" +
           std::to_string(records) + " ";
  }
  std::string log;
};

// The host calls of converting `lines` into a text area holding "antes<br>", the
// `fail`th write failing (0: none).
std::string Convert(const LineList& lines, const ConvertOptions& options, int fail) {
  Recorder host;
  host.set_value(Element::kTxtBuffer, u"antes<br>");
  if (fail > 0) host.FailWrite(Element::kTxtBuffer, fail, 99);
  std::string outcome;
  try {
    ConvertReport(lines, host, &host, options);
  } catch (const Failure& failure) {
    outcome = "failed " + std::to_string(failure.code()) + " ";
  }
  return outcome + host.log + "\n" + codepage::ToUtf8(host.value(Element::kTxtBuffer));
}

TEST(ReportConverterThreadsTest, EveryThreadCountAndChunkSizeMakesTheHostCallsOfOneThread) {
  for (const auto& [name, report] : Reports()) {
    SCOPED_TRACE(name);
    files::MemorySource source(report);
    LineList lines;
    ReadReport(source, lines, nullptr, {1, 0});
    for (const int fail : {0, 1, 2, 5}) {
      const std::string alone = Convert(lines, {1, 0}, fail);
      for (const int threads : kThreads) {
        for (const std::int32_t chunk : kChunkEntries) {
          EXPECT_EQ(Convert(lines, {threads, chunk}, fail), alone)
              << threads << " threads, chunks of " << chunk << ", write " << fail << " fails";
        }
      }
    }
  }
}

// Past 65536 entries the walk tells its progress on the way: the words of progress
// fall between the same host calls however the walk is spread.
TEST(ReportConverterThreadsTest, ProgressFallsBetweenTheSameHostCalls) {
  std::string report;
  for (int i = 0; i < 200000; ++i) {
    report += i % 5 == 0 ? "RELATORIO CADASTRO DE EMPRESAS\n0001 A\nEND.: x\n"
                         : "C.P.: " + std::to_string(i) + "\n";
  }
  files::MemorySource source(report);
  LineList lines;
  ReadReport(source, lines, nullptr, {4, 0});
  ASSERT_GT(lines.Count(), 3 * 65536);
  const std::string alone = Convert(lines, {1, 0}, 0);
  EXPECT_EQ(Convert(lines, {4, 0}, 0), alone);
  EXPECT_EQ(Convert(lines, {8, 1000}, 0), alone);
  EXPECT_EQ(Convert(lines, {3, 65536}, 1000), Convert(lines, {1, 0}, 1000));
}

}  // namespace
}  // namespace brumo01
