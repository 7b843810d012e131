// The report converter and the whole import over a generated report: bytes of the
// report and entries of colLinhas per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "host/memory_host.h"
#include "import/field_reader.h"
#include "import/line_marks.h"
#include "import/report_converter.h"
#include "import/report_reader.h"
#include "page/varzel01.h"
#include "platform/files/input_file.h"
#include "temporary_report.h"

namespace brumo01::bench {
namespace {

// The converter alone: colLinhas is filled once, then converted into an empty text area.
void BM_Processa_Relatorio(benchmark::State& state) {
  const TemporaryReport& report = ReportOfSize(static_cast<std::uint64_t>(state.range(0)));
  MemoryHost host;
  LineList lines;
  {
    files::InputFile file = files::InputFile::Open(report.path);
    FieldReader reader(file);
    std::u16string field;
    while (!reader.AtEnd()) {
      reader.NextField(field);
      lines.Add(field);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    host.set_value(Element::kTxtBuffer, u"");
    state.ResumeTiming();
    ConvertReport(lines, host);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.bytes));
  state.SetItemsProcessed(state.iterations() * lines.Count());
}
BENCHMARK(BM_Processa_Relatorio)->Arg(1'000'000)->Arg(32'000'000)->Unit(benchmark::kMillisecond);

// The change event of the upload field: open, read into colLinhas, convert.
void BM_FUpld_varzel_onchange(benchmark::State& state) {
  const TemporaryReport& report = ReportOfSize(static_cast<std::uint64_t>(state.range(0)));
  MemoryHost host;
  varzel01 page;
  page.Bind(&host);
  for (auto _ : state) {
    state.PauseTiming();
    host.set_value(Element::kTxtBuffer, u"");
    host.set_value(Element::kFUpldVarzel, report.path);
    state.ResumeTiming();
    page.OnEvent(EventSource::kFUpldVarzel, kDispidChange);
  }
  if (!host.messages.empty()) state.SkipWithError("the import showed a message");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.bytes));
  state.SetItemsProcessed(state.iterations() * page.colLinhas().Count());
}
BENCHMARK(BM_FUpld_varzel_onchange)->Arg(1'000'000)->Arg(32'000'000)->Unit(benchmark::kMillisecond);

// The conversion of a report read with where its entries stood, without the line
// marks (0) and with them (1): what marking every line adds to the walk.
void BM_ConvertMarkingLines(benchmark::State& state) {
  const TemporaryReport& report = ReportOfSize(32'000'000);
  LineList lines;
  EntryPlaces places;
  {
    files::InputFile file = files::InputFile::Open(report.path);
    ReadReport(file, lines, nullptr, {1, 0, &places});
  }
  MemoryHost host;
  LineMarks marks;
  for (auto _ : state) {
    state.PauseTiming();
    host.set_value(Element::kTxtBuffer, u"");
    if (state.range(0) == 1) marks.Begin(lines, places);
    state.ResumeTiming();
    ConvertReport(lines, host, nullptr, DefaultConvertOptions(),
                  {nullptr, state.range(0) == 1 ? &marks : nullptr});
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(report.bytes));
}
BENCHMARK(BM_ConvertMarkingLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brumo01::bench
