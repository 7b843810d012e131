// The change handler of FUpld_varzel: the chosen report, field by field, into
// colLinhas, then the conversion. It catches every failure from the open on and
// shows it: the import never fails as an event call once the report is opened.
#include "import/report_loader.h"

#include <memory>
#include <new>

#include "host/report_messages.h"
#include "import/report_reader.h"
#include "platform/failure/failure.h"

namespace brumo01 {

bool ImportChosenReport(Host& page, LineList& lines, files::FileSystem& files,
                        ProgressObserver* observer, HostNotices* notices,
                        const std::function<void(std::uint64_t& records)>& convert,
                        EntryPlaces* places) {
  const bool result = false;

  const Text chosen = page.ReadValue(Element::kFUpldVarzel);
  // Only the empty value is refused: a value of blanks goes on and fails at the open.
  if (chosen.empty()) {
    page.ShowMessage(u"Caminho inválido!", kStyleCritical, kBoxTitle);
    return result;
  }
  page.WriteValue(Element::kTxtNomearq, chosen);
  while (lines.Count() > 0) lines.RemoveFirst();

  std::unique_ptr<files::ByteSource> file;
  std::uint64_t records = 0;
  try {
    try {
      const Text path = page.ReadValue(Element::kTxtNomearq);
      file = files.OpenForReading(path.view());
      ReadOptions options = DefaultReadOptions();
      options.places = places;
      ReadReport(*file, lines, observer, options);
      file.reset();
      convert(records);
    } catch (const std::bad_alloc&) {
      // A report too large for memory is a failure like any other, not a crash.
      throw Failure(failure_code::kOutOfMemory);
    }
  } catch (const Failure& failure) {
    file.reset();
    page.ShowMessage(UnreadableReportMessage(failure.code()), kStyleCritical, kBoxTitle);
  }
  if (notices != nullptr) notices->OnRecordsAdded(chosen.view(), records);
  return result;
}

}  // namespace brumo01
