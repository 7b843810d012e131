#include "hosting/xlsx_sheet.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "hosting/table_output.h"
#include "hosting/xlsx_package.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::hosting {

namespace {

// The characters a cell holds at most.
constexpr std::size_t kCellCharacters = 32767;

// The bytes of a cell's UTF-8 that go into the XML as they are: all but the line
// ends, "_" (which may begin a text that reads as an escaped character), XML's
// own specials, and the control characters XML cannot hold (a tab it can).
constexpr std::array<bool, 256> Plain() {
  std::array<bool, 256> plain{};
  for (std::size_t c = 0; c < 256; ++c) plain[c] = c >= 0x20 || c == '\t';
  for (unsigned char c : {'\r', '\n', '_', '&', '<', '>'}) plain[c] = false;
  return plain;
}
constexpr std::array<bool, 256> kPlain = Plain();

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A reader takes leading and trailing white space of a cell for layout unless
// told to keep it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void PutNumber(std::uint64_t n, std::string& xml) {
  char digits[24];
  xml.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// "B12"
void PutReference(std::size_t column, std::string_view row, std::string& xml) {
  xml += static_cast<char>('A' + column);
  xml += row;
}

// The cell text `text` (UTF-8) as the sheet stores it, appended: a line end (CR
// LF, or CR alone) as the LF a spreadsheet program breaks a cell's line at; a text
// that reads as an escaped character (_x0041_, which a reader turns into "A")
// with its "_" escaped in turn (_x005F_x0041_), so that it reads back as it is; a
// control character as an escaped one. Gives its length in characters (as stored,
// before a control character is escaped) and keeps its longest line in `longest`.
std::size_t PutText(std::string_view text, std::string& xml, std::size_t& longest) {
  std::size_t characters = 0;
  std::size_t line = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char* const run = at;
    std::size_t leads = 0;
    while (at < end && kPlain[static_cast<unsigned char>(*at)]) {
      leads += (static_cast<unsigned char>(*at) & 0xC0) != 0x80;
      ++at;
    }
    xml.append(run, static_cast<std::size_t>(at - run));
    characters += leads;
    line += leads;
    longest = std::max(longest, line);
    if (at == end) break;
    const char c = *at++;
    ++characters;
    switch (c) {
      case '\r':
        if (at < end && *at == '\n') ++at;
        [[fallthrough]];
      case '\n':
        xml += '\n';
        line = 0;
        continue;
      case '_':
        if (end - at >= 6 && at[0] == 'x' && at[5] == '_' && IsHex(at[1]) && IsHex(at[2]) &&
            IsHex(at[3]) && IsHex(at[4])) {
          xml += "_x005F";
          characters += 6;
          line += 6;
        }
        xml += '_';
        break;
      case '&':
        xml += "&amp;";
        break;
      case '<':
        xml += "&lt;";
        break;
      case '>':
        xml += "&gt;";
        break;
      default: {
        constexpr char kHex[] = "0123456789ABCDEF";
        const char escaped[] = {'_', 'x', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF], '_'};
        xml.append(escaped, sizeof escaped);
      }
    }
    longest = std::max(longest, ++line);
  }
  return characters;
}

}  // namespace

void SheetStretch::Add(const SheetStretch& later) {
  for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], later.widths[c]);
  if (!failure) failure = later.failure;
  if (later.first_row == 0) return;
  if (first_row == 0) {
    first_row = later.first_row;
    first_column = later.first_column;
    last_column = later.last_column;
  }
  last_row = later.last_row;
  first_column = std::min(first_column, later.first_column);
  last_column = std::max(last_column, later.last_column);
}

SheetXml::SheetXml(const TableOptions& options)
    : header_(options.header),
      labels_(options.header_labels),
      first_(options.source ? kSourceColumns.size() : 0) {}

namespace {

// A row's cells as they are put: each cell's column and the stretch's span.
class RowXml {
 public:
  RowXml(std::uint64_t row, std::string& xml, SheetStretch& stretch)
      : row_(row), xml_(xml), stretch_(stretch), from_(xml.size()) {
    char digits[24];
    row_text_.assign(digits, std::to_chars(digits, digits + sizeof digits, row).ptr);
    xml_ += "<row r=\"";
    xml_ += row_text_;
    xml_ += "\">";
  }

  // An inline text cell; false (and the stretch's failure) when the sheet cannot
  // hold it.
  bool PutText(std::size_t column, std::string_view text, int style, const std::string_view name,
               std::uint64_t record) {
    if (text.empty()) return true;
    if (text.find('\0') != std::string_view::npos) {
      return Fail(record, name, "a cell holds the character U+0000, which XLSX cannot hold");
    }
    Cell(column);
    xml_ += " s=\"";
    xml_ += static_cast<char>('0' + style);
    xml_ += IsSpace(text.front()) || IsSpace(text.back())
                ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                : "\" t=\"inlineStr\"><is><t>";
    if (hosting::PutText(text, xml_, stretch_.widths[column]) > kCellCharacters) {
      return Fail(record, name, "String exceeds Excel's limit of 32,767 characters.");
    }
    xml_ += "</t></is></c>";
    return true;
  }

  void PutNumber(std::size_t column, std::uint64_t n) {
    Cell(column);
    xml_ += "><v>";
    const std::size_t from = xml_.size();
    hosting::PutNumber(n, xml_);
    stretch_.widths[column] = std::max(stretch_.widths[column], xml_.size() - from);
    xml_ += "</v></c>";
  }

  // Ends the row; a row of no cell is left out.
  void End() {
    if (cells_ == 0) {
      xml_.resize(from_);
      return;
    }
    xml_ += "</row>";
    if (stretch_.first_row == 0) {
      stretch_.first_row = row_;
      stretch_.first_column = first_column_;
      stretch_.last_column = last_column_;
    }
    stretch_.last_row = row_;
    stretch_.first_column = std::min(stretch_.first_column, first_column_);
    stretch_.last_column = std::max(stretch_.last_column, last_column_);
  }

 private:
  void Cell(std::size_t column) {
    if (cells_++ == 0) first_column_ = column;
    last_column_ = column;
    xml_ += "<c r=\"";
    PutReference(column, row_text_, xml_);
    xml_ += '"';
  }

  bool Fail(std::uint64_t record, std::string_view name, std::string_view why) {
    stretch_.failure = "record " + std::to_string(record + 1) + ", column " + std::string(name) +
                       ": " + std::string(why);
    return false;
  }

  std::uint64_t row_;
  std::string& xml_;
  SheetStretch& stretch_;
  std::size_t from_;
  std::string row_text_;
  std::size_t cells_ = 0;
  std::size_t first_column_ = 0;
  std::size_t last_column_ = 0;
};

}  // namespace

void SheetXml::PutHeader(std::string& xml, SheetStretch& stretch) const {
  if (!header_) return;
  RowXml row(1, xml, stretch);
  for (std::size_t c = 0; c < first_; ++c) {
    row.PutText(c, labels_ ? kSourceLabels[c] : kSourceColumns[c], kBoldStyle, "", 0);
  }
  for (std::size_t c = 0; c < kTableColumnCount; ++c) {
    row.PutText(first_ + c, labels_ ? kTableLabels[c] : kTableColumns[c], kBoldStyle, "", 0);
  }
  row.End();
}

void SheetXml::PutRows(const TableRows& rows, std::uint64_t record, std::string& xml,
                       SheetStretch& stretch) const {
  std::string utf8;  // a cell of another code page, or of UTF-16, in UTF-8
  std::size_t r = 0;
  bool ok = true;
  const auto put = [&](auto cell) {
    if (!ok) return;
    RowXml row(record + r + (header_ ? 2 : 1), xml, stretch);
    if (first_ > 0) {
      ok = row.PutText(0, rows.source, kTextStyle, kSourceColumns[0], record + r);
      if (const std::uint64_t line = rows.LineOf(r); line != 0 && ok) row.PutNumber(1, line);
    }
    for (std::size_t c = 0; c < kTableColumnCount && ok; ++c) {
      ok = row.PutText(first_ + c, cell(c), kTextStyle, kTableColumns[c], record + r);
    }
    row.End();
    ++r;
  };
  rows.ForEach(
      [&](const NarrowCells& cells) {
        put([&](std::size_t c) -> std::string_view {
          const std::string_view bytes = cells[c];
          if (std::all_of(bytes.begin(), bytes.end(),
                          [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
            return bytes;
          }
          utf8.clear();
          codepage::AppendAsUtf8(bytes, utf8);
          return utf8;
        });
      },
      [&](const WideCells& cells) {
        put([&](std::size_t c) -> std::string_view {
          utf8 = codepage::ToUtf8Text(cells[c]);
          return utf8;
        });
      });
}

std::string SheetXml::Head(const SheetStretch& all) const {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"";
  std::string first_row = std::to_string(std::max<std::uint64_t>(all.first_row, 1));
  PutReference(all.first_row == 0 ? 0 : all.first_column, first_row, xml);
  if (all.first_row != 0 &&
      (all.first_row != all.last_row || all.first_column != all.last_column)) {
    xml += ':';
    PutReference(all.last_column, std::to_string(all.last_row), xml);
  }
  xml += "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"";
  xml += header_ ? "><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                   "state=\"frozen\"/><selection pane=\"bottomLeft\"/></sheetView>"
                 : "/>";
  xml += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols>";
  // Each column as wide as its longest line, within bounds a screen shows; the
  // line's a column of numbers, every other one of text.
  for (std::size_t c = 0; c < columns(); ++c) {
    const std::string n = std::to_string(c + 1);
    xml += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" +
           std::to_string(std::clamp<std::size_t>(all.widths[c], 6, 60) + 2) +
           // The width a spreadsheet program keeps for that many digits and its padding.
           ".7109375\"";
    if (c != 1 || first_ == 0) xml += " style=\"" + std::to_string(kTextStyle) + "\"";
    xml += " customWidth=\"1\"/>";
  }
  xml += all.first_row == 0 ? "</cols><sheetData/>" : "</cols><sheetData>";
  return xml;
}

std::string SheetXml::Tail(const SheetStretch& all, std::uint64_t records) const {
  std::string xml;
  if (all.first_row != 0) xml += "</sheetData>";
  if (header_) {
    xml += "<autoFilter ref=\"A1:";
    PutReference(columns() - 1, std::to_string(records + 1), xml);
    xml += "\"/>";
  }
  xml +=
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
      "footer=\"0.3\"/></worksheet>";
  return xml;
}

std::string SheetXml::Filter(std::uint64_t records) const {
  if (!header_) return {};
  return "$A$1:$" + std::string(1, static_cast<char>('A' + columns() - 1)) + "$" +
         std::to_string(records + 1);
}

}  // namespace brumo01::hosting
