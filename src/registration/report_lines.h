// ReportLinesObject: one import's line marks (import/line_marks.h) as the host
// reads them across the library's boundary (com::IReportLines), each line with
// the page's words for what the import did with it.
//
// Reference counted; it owns the marks and ends with its last Release. Its calls
// only read, so any thread may make them, one at a time.
#ifndef BRUMO01_REGISTRATION_REPORT_LINES_H_
#define BRUMO01_REGISTRATION_REPORT_LINES_H_

#include <memory>

#include "import/line_marks.h"
#include "platform/com/page_site.h"
#include "platform/com/ref_counted.h"

namespace brumo01::registration {

class ReportLinesObject final : public com::RefCounted<com::IReportLines> {
 public:
  // An object with one reference that owns `marks`, or null when memory runs out.
  static ReportLinesObject* Create(std::unique_ptr<LineMarks> marks);

  com::HRESULT BRUMO01_COM_CALL GetLineCount(std::uint64_t* pLines) override;
  com::HRESULT BRUMO01_COM_CALL ReadLines(std::uint64_t first, std::uint32_t cLines,
                                          std::uint32_t* pGot, com::ReportLineSpan* pSpans,
                                          com::BSTR* pWords) override;
  com::HRESULT BRUMO01_COM_CALL GetFirstLineOf(std::uint64_t record, std::uint64_t* pLine) override;

 private:
  explicit ReportLinesObject(std::unique_ptr<LineMarks> marks) : marks_(std::move(marks)) {}
  ~ReportLinesObject() override = default;
  void* FindInterface(com::REFIID riid) override;

  const std::unique_ptr<LineMarks> marks_;
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_REPORT_LINES_H_
