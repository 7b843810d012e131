// The sequential field reader over a generated report, and the import's reading of
// a whole report into colLinhas at 1 and at all threads: bytes and fields per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "import/field_reader.h"
#include "import/line_list.h"
#include "import/report_reader.h"
#include "platform/files/input_file.h"
#include "platform/parallel/parallel.h"
#include "temporary_report.h"

namespace brumo01::bench {
namespace {

void BM_FieldReader(benchmark::State& state) {
  const TemporaryReport& report = ReportOfSize(static_cast<std::uint64_t>(state.range(0)));
  std::u16string field;
  std::int64_t fields = 0;
  for (auto _ : state) {
    files::InputFile file = files::InputFile::Open(report.path);
    FieldReader reader(file);
    while (!reader.AtEnd()) {
      reader.NextField(field);
      benchmark::DoNotOptimize(field.data());
      ++fields;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.bytes));
  state.SetItemsProcessed(fields);
}
BENCHMARK(BM_FieldReader)->Arg(1'000'000)->Arg(32'000'000)->Unit(benchmark::kMillisecond);

// Arguments: the report's size, and the threads (0: as many as the cores).
void BM_ReadReport(benchmark::State& state) {
  const TemporaryReport& report = ReportOfSize(static_cast<std::uint64_t>(state.range(0)));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : parallel::Cores();
  std::int64_t fields = 0;
  for (auto _ : state) {
    files::InputFile file = files::InputFile::Open(report.path);
    LineList lines;
    ReadReport(file, lines, nullptr, {threads, 0});
    fields += lines.Count();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.bytes));
  state.SetItemsProcessed(fields);
}
BENCHMARK(BM_ReadReport)
    ->Args({32'000'000, 1})
    ->Args({32'000'000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brumo01::bench
