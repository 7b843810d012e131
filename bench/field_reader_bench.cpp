// The sequential field reader over a generated report: bytes and fields per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "import/field_reader.h"
#include "platform/files/input_file.h"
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

}  // namespace
}  // namespace brumo01::bench
