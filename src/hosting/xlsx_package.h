// The workbook around its one sheet: the small parts an XLSX holds beside it
// (content types, relationships, the workbook, styles, theme, properties) and the
// zip they go in, the sheet as it was deflated already.
#ifndef BRUMO01_HOSTING_XLSX_PACKAGE_H_
#define BRUMO01_HOSTING_XLSX_PACKAGE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "hosting/parallel_deflate.h"

namespace brumo01::hosting {

// The sheet's cell styles (styles.xml's cellXfs): the header's bold, the text
// format of the columns and their cells.
inline constexpr int kBoldStyle = 1;
inline constexpr int kTextStyle = 2;

// The sheet's XML, deflated in three stretches joined in order: `head`, then the
// `body_bytes` of the file `body_fd` from its start, then `tail`, which ends the
// stream; `size` of the whole.
struct DeflatedSheet {
  std::string head;
  int body_fd = -1;
  std::uint64_t body_bytes = 0;
  std::string tail;
  DeflatedSize size;
};

struct WorkbookParts {
  std::string sheet_name;
  std::time_t created = 0;
  // The sheet's filtered range ("$A$1:$T$8"), empty for no filter.
  std::string filter;
};

// Writes the workbook to a new file at `path`; the errno of what failed, if
// anything.
std::optional<int> WriteWorkbook(const std::string& path, const WorkbookParts& parts,
                                 const DeflatedSheet& sheet);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_XLSX_PACKAGE_H_
