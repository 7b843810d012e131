// How a page host and a page object meet across the library boundary. These
// interfaces are the runtime's own: interface ids of ours, not in any type library.
//
// The host creates the page object through the runtime, queries IPageObject,
// binds it to its IPageSite and reports the page's events. The site offers the six
// host services, each returning an HRESULT (a failure of the host's travels as the
// failure mapping of hresult.h). Element values cross as IPageText objects, not as
// strings, so that "read the text area, write back old value + record" costs the
// record and not the whole text area: the component appends to the text it read
// and hands that same object back.
//
// A text may also be held one byte per character (IPageTextAnsi), as long as every
// character of it is one of the 256 of the ANSI code page: a text area of records
// then costs one byte a character on both sides, and a record crosses as its bytes.
//
// Everything here is called on the host's one user-interface thread. A page object
// may spread an import's work over worker threads of its own, but those touch only
// data that its thread hands them and waits for: never the site, its texts or the
// host.
#ifndef BRUMO01_PLATFORM_COM_PAGE_SITE_H_
#define BRUMO01_PLATFORM_COM_PAGE_SITE_H_

#include <cstdint>
#include <initializer_list>

#include "platform/com/com.h"

namespace brumo01::com {

inline constexpr IID IID_IPageText = {
    0x3E5F9A10, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IPageSite = {
    0x3E5F9A11, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IPageObject = {
    0x3E5F9A12, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IPageProgress = {
    0x3E5F9A13, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IPageStaging = {
    0x3E5F9A18, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
// A new id whenever the calls of the account change: a host and a library of
// different builds then refuse each other instead of miscalling.
inline constexpr IID IID_IReportCheck = {
    0x3E5F9A1C, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IReportAccountSink = {
    0x3E5F9A1D, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IPageTextAnsi = {
    0x3E5F9A17, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
// 0x3E5F9A19 was the notices before they told imports and saves: never given again.
inline constexpr IID IID_IPageNotices = {
    0x3E5F9A1F, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
// 0x3E5F9A1A and 0x3E5F9A1B were the table and its sink before each row told the
// line its block began on: never given again.
inline constexpr IID IID_IRecordTable = {
    0x3E5F9A22, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IRecordTableSink = {
    0x3E5F9A23, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IPageTextPieces = {
    0x3E5F9A1E, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_IReportLines = {
    0x3E5F9A20, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};
inline constexpr IID IID_ILineMarks = {
    0x3E5F9A21, 0x7C21, 0x4B6D, {0x8A, 0x44, 0x19, 0xE2, 0x5D, 0x07, 0xB3, 0x61}};

// An id given twice would let an object answer for an interface it does not have.
constexpr bool AllDifferent(std::initializer_list<IID> ids) {
  for (const IID* a = ids.begin(); a != ids.end(); ++a) {
    for (const IID* b = a + 1; b != ids.end(); ++b) {
      if (*a == *b) return false;
    }
  }
  return true;
}
static_assert(AllDifferent({IID_IPageText, IID_IPageSite, IID_IPageObject, IID_IPageProgress,
                            IID_IPageStaging, IID_IReportCheck, IID_IReportAccountSink,
                            IID_IPageTextAnsi, IID_IPageNotices, IID_IRecordTable,
                            IID_IRecordTableSink, IID_IPageTextPieces, IID_IReportLines,
                            IID_ILineMarks}),
              "every interface of the boundary has an id of its own");

// A UTF-16 value owned by whoever holds a reference. Append changes this object
// only: a value once read elsewhere is not affected. GetData's pointer stays valid
// until the next Append (or AppendAnsi, IPageTextAnsi) or the last Release; for an
// empty text it may be null.
struct IPageText : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL GetLength(std::uint64_t* pcUnits) = 0;
  virtual HRESULT BRUMO01_COM_CALL GetData(const OLECHAR** ppData) = 0;
  virtual HRESULT BRUMO01_COM_CALL Append(const OLECHAR* pData, std::uint64_t cUnits) = 0;

 protected:
  ~IPageText() = default;
};

// What a text may offer besides IPageText, found by QueryInterface: its one-byte
// form. The text is the same sequence of UTF-16 code units either way; a byte
// stands for the code unit the ANSI code page maps it to (codepage.h), and GetData
// still answers with UTF-16 (for a text held as bytes, a decoded copy, valid as
// its pointer is). A text without this interface is read and appended to as UTF-16.
struct IPageTextAnsi : IUnknown {
  // *pAnsi: VARIANT_TRUE when the text is held as bytes, *ppData then its bytes
  // (GetLength of them, valid until the next Append, AppendAnsi or the last
  // Release; null for an empty text); VARIANT_FALSE when it is held as UTF-16.
  virtual HRESULT BRUMO01_COM_CALL GetAnsiData(VARIANT_BOOL* pAnsi, const char** ppData) = 0;
  // Appends the characters of `cBytes` code page bytes. A text held as bytes stays
  // so; an Append of a character outside the code page turns it into UTF-16.
  virtual HRESULT BRUMO01_COM_CALL AppendAnsi(const char* pData, std::uint64_t cBytes) = 0;
  // Makes room for `cUnits` code units in all, about to be appended: a hint that
  // changes no value; the caller goes on the same whatever it answers.
  virtual HRESULT BRUMO01_COM_CALL Reserve(std::uint64_t cUnits) = 0;

 protected:
  ~IPageTextAnsi() = default;
};

// What a text held as bytes may offer besides IPageTextAnsi, found by
// QueryInterface: bytes appended without a copy, held as pieces where they lie,
// and read back as those pieces. An import's records are made in large blocks of
// the page object's; the text area then holds them there instead of a copy.
struct IPageTextPieces : IUnknown {
  // Appends the characters of `cBytes` code page bytes at `pData`, which `pOwner`
  // keeps alive and unchanged for as long as it is referenced: a text held as
  // bytes holds a reference to `pOwner` while it holds them, one for a run of
  // bytes that follow each other; any other text copies them (as AppendAnsi).
  virtual HRESULT BRUMO01_COM_CALL AppendKept(const char* pData, std::uint64_t cBytes,
                                              IUnknown* pOwner) = 0;
  // *pAnsi: whether the text is held as bytes (as GetAnsiData tells, without
  // asking for its bytes in one block, which a text of pieces would have to join).
  virtual HRESULT BRUMO01_COM_CALL GetForm(VARIANT_BOOL* pAnsi) = 0;
  // For a text held as bytes, the pieces its bytes lie in, in order: how many, and
  // piece `iPiece`'s bytes (valid as GetAnsiData's); E_UNEXPECTED for a text held
  // as UTF-16, E_INVALIDARG for a piece that does not exist.
  virtual HRESULT BRUMO01_COM_CALL GetPieceCount(std::uint64_t* pcPieces) = 0;
  virtual HRESULT BRUMO01_COM_CALL GetPiece(std::uint64_t iPiece, const char** ppData,
                                            std::uint64_t* pcBytes) = 0;

 protected:
  ~IPageTextPieces() = default;
};

// The page host's services. Elements are given by their numbers (4096..4100).
struct IPageSite : IUnknown {
  // A text holding the element's current value; the caller owns the reference.
  virtual HRESULT BRUMO01_COM_CALL ReadValue(std::int32_t element, IPageText** ppValue) = 0;
  // Replaces the element's value with the text's content. A text the site handed
  // out itself (and the caller appended to) is taken over without copying.
  virtual HRESULT BRUMO01_COM_CALL WriteValue(std::int32_t element, IPageText* pValue) = 0;
  virtual HRESULT BRUMO01_COM_CALL CreateText(const OLECHAR* pData, std::uint64_t cUnits,
                                              IPageText** ppText) = 0;
  virtual HRESULT BRUMO01_COM_CALL ShowMessage(BSTR text, std::int32_t style, BSTR title) = 0;
  // *pAnswer: the confirmed text, or an empty (null) BSTR on Cancel; caller frees.
  virtual HRESULT BRUMO01_COM_CALL AskText(BSTR prompt, BSTR title, BSTR defaultText,
                                           BSTR* pAnswer) = 0;
  virtual HRESULT BRUMO01_COM_CALL ComponentFolder(BSTR* pPath) = 0;
  virtual HRESULT BRUMO01_COM_CALL FolderExists(BSTR path, VARIANT_BOOL* pExists) = 0;

 protected:
  ~IPageSite() = default;
};

// What a site may offer besides its services, found by QueryInterface when the
// page object is bound: it hears how far an import has come (progress.h). Its
// results are not looked at.
struct IPageProgress : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL OnReading(std::uint64_t bytesRead, std::uint64_t fields) = 0;
  virtual HRESULT BRUMO01_COM_CALL OnConverting(std::uint64_t walked, std::uint64_t count,
                                                std::uint64_t records) = 0;

 protected:
  ~IPageProgress() = default;
};

// What a site may offer besides its services, found by QueryInterface when the
// page object is bound: it is told what the page did and what it keeps silent
// (host/notices.h). Paths are Windows-form, as the component names them. Its
// results are not looked at.
struct IPageNotices : IUnknown {
  // `file`: the settings file's path.
  virtual HRESULT BRUMO01_COM_CALL OnSettingsNotWritten(BSTR file) = 0;
  // An import of `file` (the upload field's value) has ended, with `cRecords`
  // records added to the text area, none included.
  virtual HRESULT BRUMO01_COM_CALL OnRecordsAdded(BSTR file, std::uint64_t cRecords) = 0;
  // A save is about to open `file` for writing.
  virtual HRESULT BRUMO01_COM_CALL OnSaving(BSTR file) = 0;
  // A save wrote `file` whole: `cBytes` bytes.
  virtual HRESULT BRUMO01_COM_CALL OnSaved(BSTR file, std::uint64_t cBytes) = 0;
  // `file`: the export file as the component names it; `copy`: where its earlier
  // content was kept before it was written over in place.
  virtual HRESULT BRUMO01_COM_CALL OnWrittenInPlace(BSTR file, BSTR copy) = 0;

 protected:
  ~IPageNotices() = default;
};

// What a site may offer besides its services: the files the host has staged for
// the page, by the names the page gives them (files/staged_names.h). The page
// object asks for one name each time it opens a file or asks after a folder. Names are the
// page's text; paths are file-system names in the files layer's UTF-16 form.
struct IPageStaging : IUnknown {
  // S_OK and *pPath, the caller's to free, when `name` is staged; S_FALSE and a
  // null *pPath when it is not.
  virtual HRESULT BRUMO01_COM_CALL FindStaged(BSTR name, BSTR* pPath) = 0;

 protected:
  ~IPageStaging() = default;
};

// The page object's side. Bind holds a reference to the site until Unbind or the
// page object's end. OnEvent reports one event of a source (by its number: 0 the
// page object, 1 its document, 2 its window, 4096..4100 the elements) and the
// host's dispatch id: *pHandled tells whether a handler ran, *pResult is its
// Boolean; a failed handler returns its failure HRESULT.
// One finding of a batch (IReportAccountSink::OnFindings): its line, and where its
// kind, its excerpt and its detail end in the batch's text, each starting where
// the one before it ends (the first finding's kind at 0).
struct ReportFindingSpan {
  std::uint64_t line;
  std::uint32_t kind_end;
  std::uint32_t excerpt_end;
  std::uint32_t detail_end;
};

// Where the account of a report goes (host/report_account.h): its counts once,
// with how many findings it has, then its findings in batches: a report can have
// hundreds of thousands, and a call for each would cost more than finding them.
// A batch holds the findings from index `first` on, in the order of their lines;
// each finding comes in exactly one batch. Batches may come in any order and on
// several threads at once, so that taking them in is spread as making them is.
// A failed call ends the account; spans that do not fit `texts`, and a batch that
// does not fit the count or holds findings that came before, are E_INVALIDARG.
struct IReportAccountSink : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL OnCounts(std::uint64_t lines, std::uint64_t items,
                                            std::uint64_t headerLines, std::uint64_t records,
                                            std::uint64_t findings) = 0;
  virtual HRESULT BRUMO01_COM_CALL OnFindings(std::uint64_t first, std::uint32_t count,
                                              const ReportFindingSpan* spans, BSTR texts) = 0;

 protected:
  ~IReportAccountSink() = default;
};

// What the page object offers besides the page: the account of a report, read
// and walked exactly as an import of it would be, without importing it. `path` is
// a Windows-form path as the upload field holds it. A report that cannot be read
// fails with the loader's failure code, before anything reaches the sink.
struct IReportCheck : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL CheckReport(BSTR path, IReportAccountSink* pSink) = 0;

 protected:
  ~IReportCheck() = default;
};

// Where the table of an import's records goes (host/record_table.h): its rows in
// order, in batches, each record's row after the record has gone to the text
// area. A batch is TableRows as it is laid out there: cRows rows, pWide[r] nonzero
// for a row whose cells are UTF-16 (in pUnits) rather than code page bytes (in
// pBytes), pEnds the 20 cell ends of each row, and pLines each row's report line
// its block began on (0: not known). The pointers are valid for the call only. A
// failed call ends the import as a failed host call does.
struct IRecordTableSink : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL OnRows(std::uint64_t cRows, const std::uint8_t* pWide,
                                          const std::uint64_t* pEnds, const std::uint64_t* pLines,
                                          const char* pBytes, std::uint64_t cBytes,
                                          const OLECHAR* pUnits, std::uint64_t cUnits) = 0;

 protected:
  ~IRecordTableSink() = default;
};

// What the page object offers besides the page: while a sink is set, every import
// hands it the table of the records it writes. SetTableSink holds a reference to
// the sink until it is replaced (null for none) or the page object ends.
struct IRecordTable : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL SetTableSink(IRecordTableSink* pSink) = 0;

 protected:
  ~IRecordTable() = default;
};

// One line of a report as an import left it: its number (from 1), where it lies
// in the report (its first byte, its length without the line end), the record
// whose block it is in plus one (0: none), and the page's words for what the
// import did with it: cWords characters from iWords in the call's text. A line
// read as one entry that gave fields has cCuts of them: where each was cut, as
// its first column (1 for the entry's first character that is not a space) and
// its most columns (0: to the end).
struct ReportLineSpan {
  std::uint64_t line;
  std::uint64_t offset;
  std::uint64_t length;
  std::uint64_t record_plus_one;
  std::uint32_t iWords;
  std::uint32_t cWords;
  std::uint32_t cCuts;
  std::uint32_t cuts[3][2];
};

// The lines of one import's report as its walk marked them, kept for as long as
// a reference to them is held. Records count from 0 in the order the import wrote
// them.
struct IReportLines : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL GetLineCount(std::uint64_t* pLines) = 0;
  // The lines [first, first + cLines) that exist: *pGot of them in pSpans, which
  // has room for cLines, with their words in *pWords (the caller frees it).
  virtual HRESULT BRUMO01_COM_CALL ReadLines(std::uint64_t first, std::uint32_t cLines,
                                             std::uint32_t* pGot, ReportLineSpan* pSpans,
                                             BSTR* pWords) = 0;
  // The first line of record's block (where its code is); E_INVALIDARG for no
  // such record.
  virtual HRESULT BRUMO01_COM_CALL GetFirstLineOf(std::uint64_t record, std::uint64_t* pLine) = 0;

 protected:
  ~IReportLines() = default;
};

// What the page object offers besides the page: while marking is on, every import
// marks what its walk did with each line of the report; TakeLines hands over the
// last import's marks (empty when none marked since the last take).
struct ILineMarks : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL SetMarking(VARIANT_BOOL on) = 0;
  virtual HRESULT BRUMO01_COM_CALL TakeLines(IReportLines** ppLines) = 0;

 protected:
  ~ILineMarks() = default;
};

struct IPageObject : IUnknown {
  virtual HRESULT BRUMO01_COM_CALL Bind(IPageSite* pSite) = 0;
  virtual HRESULT BRUMO01_COM_CALL OnEvent(std::int32_t source, DISPID dispid,
                                           VARIANT_BOOL* pHandled, VARIANT_BOOL* pResult) = 0;
  virtual HRESULT BRUMO01_COM_CALL Unbind() = 0;

 protected:
  ~IPageObject() = default;
};

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_PAGE_SITE_H_
