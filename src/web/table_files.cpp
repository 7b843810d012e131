#include "web/table_files.h"

#include <cstdio>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/codepage/printable.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"
#include "web/export_file.h"
#include "web/results.h"

namespace brumo01::web {

using nlohmann::json;

namespace {

// A table's bytes, gathered for one reply.
class StringSink final : public files::ByteSink {
 public:
  explicit StringSink(std::string& bytes) : bytes_(bytes) {}
  void Write(std::string_view bytes) override { bytes_ += bytes; }
  void Commit() override {}

 private:
  std::string& bytes_;
};

}  // namespace

PageOutcome TableBytes(hosting::TableStore& table, hosting::TableFormat format, std::string* bytes,
                       std::string* why) {
  bytes->clear();
  StringSink sink(*bytes);
  const std::optional<hosting::TableError> error = table.Write(format, sink);
  if (!error) return PageOutcome::kDone;
  bytes->clear();
  if (error->code == hosting::TableStore::kImportUnderWay) {
    *why = "an import is under way: the table can be had once it has ended";
    return PageOutcome::kOutOfTurn;
  }
  *why = !error->what.empty() ? error->what : "error " + std::to_string(error->code);
  // The log keeps what the person was told, for whoever reads it later.
  std::fprintf(stderr, "varzel: a page's %s table cannot be made: %s\n",
               format == hosting::TableFormat::kXlsx ? "XLSX" : "CSV",
               codepage::Printable(*why).c_str());
  return PageOutcome::kCannotStage;
}

PageOutcome SaveTableIn(hosting::TableStore& table, hosting::TableFormat format,
                        const std::u16string& file, bool replace, std::string* reply) {
  if (!replace) {
    if (const std::optional<ExistingFile> existing = FindExistingFile(file)) {
      *reply = json{{"exists",
                     {{"file", codepage::ToUtf8Text(file)},
                      {"bytes", existing->bytes},
                      {"modified", existing->modified_ms}}}}
                   .dump();
      return PageOutcome::kDone;
    }
  }
  int code = 0;
  try {
    std::unique_ptr<files::ByteSink> sink = files::RealFileSystem().CreateOrReplace(file);
    if (const std::optional<hosting::TableError> error = table.Write(format, *sink)) {
      code = error->code != 0 ? error->code : failure_code::kIoError;
    }
  } catch (const Failure& failure) {
    code = failure.code();
  } catch (const std::bad_alloc&) {
    code = failure_code::kOutOfMemory;
  }
  if (code != 0) {
    *reply = json{{"failure", {{"code", code}, {"text", FailureText(code, file)}}}}.dump();
    return PageOutcome::kDone;
  }
  const std::optional<ExistingFile> written = FindExistingFile(file);
  std::optional<json> saved = SavedFile(file, written ? written->bytes : 0);
  *reply = saved ? saved->dump() : json{{"file", codepage::ToUtf8Text(file)}}.dump();
  return PageOutcome::kDone;
}

}  // namespace brumo01::web
