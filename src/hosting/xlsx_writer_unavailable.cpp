// The XLSX writer where it is not built (the Windows build, which has no page
// host to store tables in): a writer that writes nothing and says why when the table ends.
#include "hosting/xlsx_writer.h"

namespace brumo01::hosting {

namespace {

class UnavailableXlsxWriter final : public TableWriter {
 public:
  void OnRows(const TableRows&) override {}
  std::optional<TableError> Finish() override {
    return TableError{0, "XLSX is not in this build of varzel"};
  }
};

}  // namespace

const bool kXlsxInThisBuild = false;

std::unique_ptr<TableWriter> MakeXlsxWriter(const TableOptions&, files::ByteSink&,
                                            const std::string&) {
  return std::make_unique<UnavailableXlsxWriter>();
}

}  // namespace brumo01::hosting
