/*
 * Builds the finished .xlsx file: small XML parts are put together in memory and deflated on the
 * way into a zip, then the worksheet is added from data that is already deflated. WriteWorkbook
 * drives it all through one Zip object, whose ok_ flag turns later steps into no-ops after the
 * first failure, so the calls run in a straight line and the error is looked at once, after Close.
 * The parts refer to one another by path and rId, so a name changed in one string must change in
 * the others and in the Put calls too.
 */
#include "hosting/xlsx_package.h"

#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace brumo01::hosting {

// Becomes a string_view through a plain pointer, so its length is found by the terminating NUL:
// the array must end with one and hold none earlier.
extern const char kXlsxTheme[];

namespace {

// Put writes this ahead of a part unless told not to, so the constants and builders below start at
// their root element.
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Each PartName must match an entry name given to Put or OpenDeflated, with a leading slash here
// and none there. The .rels entries are covered by their Default extension. A new part needs its
// own Override, or it counts as plain application/xml.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/theme/theme1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";

// Targets here are relative to the package root; this is where a reader starts and finds the
// workbook.
constexpr std::string_view kRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
    "core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "extended-properties\" Target=\"docProps/app.xml\"/>"
    "</Relationships>";

// Targets here are relative to xl/, so worksheets/sheet1.xml means xl/worksheets/sheet1.xml. The
// sheet element in Workbook points at rId1, so that Id must stay with the worksheet.
constexpr std::string_view kWorkbookRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
    "Target=\"theme/theme1.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// The body's font and the header's bold one; the plain style, the bold one and
// the text format ("@") that keeps a cell typed in later text as well.
constexpr std::string_view kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"@\"/></numFmts>"
    "<fonts count=\"2\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
    "<family val=\"2\"/><scheme val=\"minor\"/></font><font><b/><sz val=\"11\"/>"
    "<color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/>"
    "</font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
    "<patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "</cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" "
    "defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
    "</styleSheet>";

// The sheet name goes in as it stands, both as an attribute and in the filter's reference, so it
// must come already fit for XML and usable before a ! without quotes.
std::string Workbook(const WorkbookParts& parts) {
  std::string xml =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
      "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
      "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>"
      "<sheet name=\"" +
      parts.sheet_name + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
  // Excel keeps a sheet's autofilter range under this hidden name as well. With sheet name S and
  // filter $A$1:$C$9 the text is S!$A$1:$C$9. localSheetId counts sheets from 0, unlike sheetId,
  // which is 1 for the same sheet. An empty filter leaves the whole element out.
  if (!parts.filter.empty()) {
    xml +=
        "<definedNames><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" "
        "hidden=\"1\">" +
        parts.sheet_name + "!" + parts.filter + "</definedName></definedNames>";
  }
  // fullCalcOnLoad has formulas computed when the workbook is opened, so cells need not carry
  // results.
  xml += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
  return xml;
}

// Formats in UTC, as the closing Z claims, and uses the one moment for both created and modified.
// A time of 0 gives 1970-01-01T00:00:00Z, 20 characters, well within the buffer.
std::string CoreProperties(std::time_t created) {
  std::tm utc{};
  gmtime_r(&created, &utc);
  char moment[32];
  std::strftime(moment, sizeof moment, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(
             "<cp:coreProperties "
             "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
             "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
             "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
             "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator></dc:creator>"
             "<cp:lastModifiedBy></cp:lastModifiedBy><dcterms:created "
             "xsi:type=\"dcterms:W3CDTF\">") +
         moment + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + moment +
         "</dcterms:modified></cp:coreProperties>";
}

// The worksheet count in HeadingPairs and the size of TitlesOfParts describe the same list, so a
// second sheet would have to change both.
std::string AppProperties(const std::string& sheet_name) {
  return "<Properties "
         "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity>"
         "<ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
         "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>1</vt:i4>"
         "</vt:variant></vt:vector></HeadingPairs><TitlesOfParts>"
         "<vt:vector size=\"1\" baseType=\"lpstr\"><vt:lpstr>" +
         sheet_name +
         "</vt:lpstr></vt:vector></TitlesOfParts><Company></Company>"
         "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
         "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion>"
         "</Properties>";
}

// The zip being written; each step false once one failed, its errno kept.
class Zip {
 public:
  // APPEND_STATUS_CREATE starts a new archive, replacing a file already at the path.
  explicit Zip(const std::string& path) : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {
    Check(zip_ != nullptr);
    // Every entry dated 1980-01-01, the zip's first day: the bytes depend on the
    // reports and the moment the properties record alone.
    info_.tmz_date.tm_mday = 1;
    // The month is left at 0, which is January because tm_mon counts from 0. dosDate is left at 0
    // too, which makes minizip use these fields.
    info_.tmz_date.tm_year = 1980;
  }
  // Frees the handle when Close was not reached, as when an exception unwinds; the result is
  // dropped because nobody is left to take it.
  ~Zip() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
  }

  bool ok() const { return ok_; }
  int error() const { return error_; }

  // Fails the zip unless `done`.
  void Check(bool done) {
    // Only the first failure is recorded, so errors that follow from it can't replace its cause.
    if (done || !ok_) return;
    ok_ = false;
    // minizip can fail without setting errno; EIO then stands in, so a failed zip never reports 0.
    error_ = errno != 0 ? errno : EIO;
  }

  // An entry zlib deflates here, at its default level.
  void Put(const char* name, std::string_view xml, bool declared = true) {
    // Not raw, so minizip deflates the text and works out the entry's size and CRC itself by the
    // time it is closed.
    Open(name, false, false);
    if (declared) Write(kDeclaration);
    Write(xml);
    if (ok_) Check(zipCloseFileInZip(zip_) == ZIP_OK);
  }

  // An entry deflated already, its bytes written by Write.
  void OpenDeflated(const char* name, bool zip64) { Open(name, true, zip64); }
  void CloseDeflated(const DeflatedSize& size) {
    // For a raw entry minizip sees only deflated bytes, so the caller must supply the size before
    // deflating and the CRC of that plain text.
    if (ok_) Check(zipCloseFileInZipRaw64(zip_, size.bytes, size.crc) == ZIP_OK);
  }

  void Write(std::string_view bytes) {
    if (ok_ && !bytes.empty()) {
      // minizip takes the length as unsigned, so one call must stay below 4 GiB; the sheet's body
      // arrives in pieces for that reason too.
      Check(zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK);
    }
  }

  bool Close() {
    // The handle is closed even after a failure, to free it, but the result then counts for
    // nothing. Otherwise it matters: the zip's central directory is written here, so a full disk
    // may show only now. Clearing zip_ keeps the destructor from closing it twice.
    if (zip_ != nullptr) {
      const int closed = zipClose(zip_, nullptr);
      zip_ = nullptr;
      if (ok_) Check(closed == ZIP_OK);
    }
    return ok_;
  }

 private:
  void Open(const char* name, bool raw, bool zip64) {
    if (!ok_) return;
    // Negative window bits mean bare deflate data without the zlib header, as zip entries hold it.
    // The zip64 flag must be settled now, since it reserves room in the local header before the
    // final sizes are written.
    Check(zipOpenNewFileInZip4_64(zip_, name, &info_, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64 ? 1 : 0) == ZIP_OK);
  }

  zipFile zip_;
  zip_fileinfo info_{};
  bool ok_ = true;
  int error_ = 0;
};

}  // namespace

// Returns the errno of the first failure, or nullopt once the zip is closed whole. The caller
// keeps body_fd, which is not closed here, and after a failure an incomplete file may remain at
// path.
std::optional<int> WriteWorkbook(const std::string& path, const WorkbookParts& parts,
                                 const DeflatedSheet& sheet) {
  // Check reads errno later, so a value left over from earlier work must not pass for this file's
  // failure.
  errno = 0;
  Zip zip(path);
  zip.Put("[Content_Types].xml", kContentTypes);
  zip.Put("_rels/.rels", kRelationships);
  zip.Put("xl/_rels/workbook.xml.rels", kWorkbookRelationships);
  zip.Put("xl/workbook.xml", Workbook(parts));
  // The one part written without kDeclaration in front.
  zip.Put("xl/theme/theme1.xml", kXlsxTheme, false);
  zip.Put("xl/styles.xml", kStyles);
  zip.Put("docProps/core.xml", CoreProperties(parts.created));
  zip.Put("docProps/app.xml", AppProperties(parts.sheet_name));
  // The sheet last, so that only its own entry can pass the 4 GiB the zip's
  // first form holds (the others stay small and before it).
  const std::uint64_t most = std::uint64_t{0xFFFFFFFF};
  // Either size can call for zip64: the plain one, or the deflated one, which is head, body and
  // tail together. The test is >= because 0xFFFFFFFF itself is the mark for "see the zip64 field";
  // 4294967294 still fits the plain form.
  zip.OpenDeflated(
      "xl/worksheets/sheet1.xml",
      sheet.size.bytes >= most || sheet.head.size() + sheet.body_bytes + sheet.tail.size() >= most);
  zip.Write(sheet.head);
  std::vector<char> piece(std::size_t{1} << 20);
  // Copies the body in pieces of at most 1 MiB: 2500000 bytes go as 1048576, 1048576 and 402848.
  // It stops early once a write has failed.
  for (std::uint64_t at = 0; at < sheet.body_bytes && zip.ok();) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), sheet.body_bytes - at));
    // Reads at an explicit offset, so the descriptor's own position neither matters nor moves.
    const ssize_t n = ::pread(sheet.body_fd, piece.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before body_bytes; that fails as a read error does, since the
    // entry would be cut short.
    if (n <= 0) {
      zip.Check(false);
      break;
    }
    zip.Write({piece.data(), static_cast<std::size_t>(n)});
    // Moves on by what was read, not what was asked for, so a short read just resumes from there.
    at += static_cast<std::uint64_t>(n);
  }
  zip.Write(sheet.tail);
  zip.CloseDeflated(sheet.size);
  if (!zip.Close()) return zip.error();
  return std::nullopt;
}

}  // namespace brumo01::hosting
