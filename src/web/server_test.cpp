// The page host against the built component library: a real server on 127.0.0.1,
// real page objects, real files. The browser's side is played by an HTTP client.
#include "web/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"
#include "web/json_string.h"
#include "web/library_folder_test_util.h"
#include "web/raw_http_test_util.h"
#include "web/results.h"

namespace brumo01::web {
namespace {

using nlohmann::json;
using testing::HostileClients;
using testing::RawConnection;
using testing::StatusOf;

const std::string kExamples = BRUMO01_SOURCE_DIR "/examples/";

struct Answer {
  int status = 0;
  json body;
  httplib::Headers headers;
  std::string raw;
};

// The one value of a response header, or "<none>" / "<several>".
std::string HeaderOf(const Answer& answer, const std::string& name) {
  const std::size_t n = answer.headers.count(name);
  if (n != 1) return n == 0 ? "<none>" : "<several>";
  return answer.headers.find(name)->second;
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseLibraryIn(dir_, BRUMO01_LIBRARY_PATH); }
  void TearDown() override {
    server_.reset();
    testing::ForgetLibraryFolder();
  }

  void Start(ServerOptions options = {}) {
    options.fallback_library = dir_.Join("bin/brumo01.so");
    options.staging_parent = dir_.path().string();
    server_ = std::make_unique<WebServer>(options);
    server_->Start();
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  httplib::Headers Headers() const {
    return {{"X-Varzel-Token", server_->token()}, {"Origin", Origin()}};
  }
  Answer Send(const std::string& method, const std::string& path, const std::string& body,
              const httplib::Headers& headers, const std::string& type = "application/json") {
    const auto asked = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(20, 0);
    client.set_decompress(false);
    httplib::Result result = method == "GET" ? client.Get(path.c_str(), headers)
                             : method == "OPTIONS"
                                 ? client.Options(path.c_str(), headers)
                                 : client.Post(path.c_str(), headers, body, type.c_str());
    latencies_.push_back(std::chrono::steady_clock::now() - asked);
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.headers = result->headers;
    answer.body = json::parse(result->body, nullptr, false);
    answer.raw = result->body;
    return answer;
  }
  Answer Post(const std::string& path, const json& body) {
    return Send("POST", path, body.dump(), Headers());
  }
  std::string OpenPage() {
    const Answer answer = Post("/api/pages", json::object());
    EXPECT_EQ(answer.status, 201);
    return answer.body.value("page", "");
  }
  // Follows the page through "running" replies to the next box or the end.
  Answer Follow(const std::string& page, Answer answer) {
    for (int i = 0; i < 2000 && answer.status == 200 && answer.body["state"] == "running"; ++i) {
      answer = Post("/api/pages/" + page + "/wait", json::object());
    }
    return answer;
  }
  // The same, and an import's end on to its account, which joins the answer as
  // "account" (or the whole reply that came in its place).
  Answer Settle(const std::string& page, Answer answer) {
    answer = Follow(page, std::move(answer));
    if (answer.status == 200 && answer.body.is_object() &&
        answer.body.value("account_pending", false)) {
      const Answer account = Follow(page, Post("/api/pages/" + page + "/wait", json::object()));
      answer.body["account"] =
          account.body.is_object() && account.body.value("state", "") == "account"
              ? account.body["account"]
              : account.body;
    }
    return answer;
  }
  Answer Fire(const std::string& page, const std::string& source, const std::string& event,
              const json& values) {
    return Settle(page, Post("/api/pages/" + page + "/events",
                             {{"source", source}, {"event", event}, {"values", values}}));
  }
  Answer Reply(const std::string& page, std::uint64_t box, const std::string& text) {
    return Settle(page, Post("/api/pages/" + page + "/answer", {{"box", box}, {"text", text}}));
  }
  // Declares an upload of `size` bytes in `slices`.
  Answer Begin(const std::string& page, const std::string& name, std::size_t size, int slices = 1) {
    return Send("POST",
                "/api/pages/" + page + "/upload?name=" + name + "&size=" + std::to_string(size) +
                    "&slices=" + std::to_string(slices),
                "", Headers());
  }
  Answer Slice(const std::string& page, std::uint64_t upload, int index, const std::string& bytes) {
    return Send("POST",
                "/api/pages/" + page + "/slice?upload=" + std::to_string(upload) +
                    "&index=" + std::to_string(index),
                bytes, Headers(), "application/octet-stream");
  }
  // Uploads `bytes` as the page does: declared, then every slice; the answer to
  // the declaration when it is refused, else to the last slice.
  Answer Upload(const std::string& page, const std::string& name, const std::string& bytes,
                int slices = 1) {
    Answer begun = Begin(page, name, bytes.size(), slices);
    if (begun.status != 200 || begun.body["complete"] == true) return begun;
    const std::uint64_t upload = begun.body["upload"];
    const std::size_t slice_bytes = begun.body["slice_bytes"];
    Answer last;
    for (int i = 0; i < begun.body["slices"]; ++i) {
      last = Slice(page, upload, i, bytes.substr(i * slice_bytes, slice_bytes));
    }
    return last;
  }
  // A server whose replies carry values of 64 characters at most, a page of it,
  // and the sample report with the records it gives.
  struct ShortValues {
    std::string page;
    std::string report;
    std::string records;
  };
  ShortValues StartWithShortValues() {
    ServerOptions options;
    options.inline_value_chars = 64;
    Start(options);
    return {OpenPage(), brumo01::testing::ReadFile(kExamples + "relatorio_empresas.txt"),
            brumo01::testing::ReadFile(kExamples + "relatorio_empresas.expected")};
  }
  std::string Utf8(std::string_view ansi) { return codepage::ToUtf8Text(codepage::Decode(ansi)); }
  // Files in the pages' private folders (not the server's own lock file), and the
  // folders.
  std::vector<std::string> StagedFiles() const {
    std::vector<std::string> files;
    std::error_code ignored;
    const std::filesystem::path lock = std::filesystem::path(server_->staging_folder()) / ".owner";
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(server_->staging_folder(), ignored)) {
      if (entry.is_regular_file(ignored) && entry.path() != lock) {
        files.push_back(entry.path().string());
      }
    }
    return files;
  }
  std::size_t PageFolders() const {
    std::size_t n = 0;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(server_->staging_folder(), ignored)) {
      n += entry.is_directory(ignored);
    }
    return n;
  }
  // Polls, bounded, for a condition the server reaches on its own threads.
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  brumo01::testing::ScopedTempDir dir_;
  std::unique_ptr<WebServer> server_;
  // How long each request took, from connecting to the whole answer.
  std::vector<std::chrono::steady_clock::duration> latencies_;
};

TEST_F(WebServerTest, TheAddressCarriesA256BitToken) {
  Start();
  EXPECT_EQ(server_->token().size(), 64u);
  EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(server_->Url(),
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/#token=" + server_->token());
}

// Who may do what: the page's files for anyone on this machine, its state only
// with the token, from the page's own origin, through its own Host.
TEST_F(WebServerTest, SecurityTable) {
  Start();
  const std::string port = std::to_string(server_->port());
  const std::string token = server_->token();
  const std::string origin = Origin();
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"the page", "GET", "/", {}, 200},
      {"its script", "GET", "/assets/page.js", {}, 200},
      {"a module its script loads", "GET", "/assets/view.js", {}, 200},
      {"its style", "GET", "/assets/page.css", {}, 200},
      {"no such file", "GET", "/assets/none.js", {}, 404},
      {"a page object", "POST", "/api/pages", {{"X-Varzel-Token", token}, {"Origin", origin}}, 201},
      {"no token", "POST", "/api/pages", {{"Origin", origin}}, 403},
      {"a wrong token",
       "POST",
       "/api/pages",
       {{"X-Varzel-Token", token.substr(1) + "0"}, {"Origin", origin}},
       403},
      {"a short token",
       "POST",
       "/api/pages",
       {{"X-Varzel-Token", token.substr(0, 32)}, {"Origin", origin}},
       403},
      {"two tokens",
       "POST",
       "/api/pages",
       {{"X-Varzel-Token", token}, {"X-Varzel-Token", token}, {"Origin", origin}},
       403},
      {"a foreign Host", "GET", "/", {{"Host", "evil.example:" + port}}, 403},
      {"another port", "GET", "/", {{"Host", "127.0.0.1:1"}}, 403},
      {"no port",
       "POST",
       "/api/pages",
       {{"Host", "localhost"}, {"X-Varzel-Token", token}, {"Origin", "http://localhost"}},
       403},
      {"localhost",
       "POST",
       "/api/pages",
       {{"Host", "localhost:" + port},
        {"X-Varzel-Token", token},
        {"Origin", "http://localhost:" + port}},
       201},
      {"a foreign Origin",
       "POST",
       "/api/pages",
       {{"X-Varzel-Token", token}, {"Origin", "http://evil.example"}},
       403},
      {"a null Origin", "POST", "/api/pages", {{"X-Varzel-Token", token}, {"Origin", "null"}}, 403},
      {"the other loopback name",
       "POST",
       "/api/pages",
       {{"X-Varzel-Token", token}, {"Origin", "http://localhost:" + port}},
       403},
      {"same-origin fetch",
       "POST",
       "/api/pages",
       {{"X-Varzel-Token", token}, {"Sec-Fetch-Site", "same-origin"}},
       201},
      {"cross-site fetch",
       "POST",
       "/api/pages",
       {{"X-Varzel-Token", token}, {"Sec-Fetch-Site", "cross-site"}},
       403},
      {"no Origin at all", "POST", "/api/pages", {{"X-Varzel-Token", token}}, 403},
      {"OPTIONS",
       "OPTIONS",
       "/api/pages",
       {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}},
       403},
      {"OPTIONS with the token", "OPTIONS", "/", {{"X-Varzel-Token", token}}, 403},
      {"a page that never was",
       "POST",
       "/api/pages/0123456789abcdef0123456789abcdef/wait",
       {{"X-Varzel-Token", token}, {"Origin", origin}},
       410},
  };
  for (const Case& c : cases) {
    const Answer answer = Send(c.method, c.path, "{}", c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(HeaderOf(answer, "Content-Security-Policy"),
              std::string("default-src 'self'; frame-ancestors 'none'"))
        << c.what;
    EXPECT_EQ(HeaderOf(answer, "X-Content-Type-Options"), std::string("nosniff")) << c.what;
    EXPECT_EQ(HeaderOf(answer, "Referrer-Policy"), std::string("no-referrer")) << c.what;
    EXPECT_EQ(HeaderOf(answer, "Cache-Control"), std::string("no-store")) << c.what;
    for (const auto& [name, value] : answer.headers) {
      EXPECT_NE(name.rfind("Access-Control-", 0), 0u) << c.what << ": " << name;
    }
  }
}

// The beacon that ends a page carries its token in the body, and nothing else does.
TEST_F(WebServerTest, TheUnloadBeaconNeedsTheTokenInItsBody) {
  Start();
  const std::string page = OpenPage();
  const httplib::Headers beacon = {{"Origin", Origin()}};
  const std::string close = "/api/pages/" + page + "/close";
  EXPECT_EQ(Send("POST", close, "{}", beacon, "text/plain").status, 403);
  EXPECT_EQ(Send("POST", close, json{{"token", "00"}}.dump(), beacon, "text/plain").status, 403);
  EXPECT_EQ(Send("POST", close, "not json", beacon, "text/plain").status, 403);
  EXPECT_EQ(Send("POST", close, json{{"token", server_->token()}}.dump(),
                 {{"Origin", "http://evil.example"}}, "text/plain")
                .status,
            403);
  EXPECT_EQ(server_->page_count(), 1u);
  EXPECT_EQ(
      Send("POST", close, json{{"token", server_->token()}}.dump(), beacon, "text/plain").status,
      204);
  EXPECT_EQ(server_->page_count(), 0u);
  EXPECT_EQ(Post("/api/pages/" + page + "/heartbeat", json::object()).status, 410);
}

// The sample report, picked in the page: uploaded, then its change reported with
// the browser's name for it. The text area gets what `varzel import` prints.
TEST_F(WebServerTest, AnUploadedReportImportsAsTheCommandLineDoes) {
  Start();
  const std::string page = OpenPage();
  const std::string report = brumo01::testing::ReadFile(kExamples + "relatorio_empresas.txt");
  const Answer staged = Upload(page, "relatorio_empresas.txt", report);
  ASSERT_EQ(staged.status, 200);
  EXPECT_EQ(staged.body["bytes"], report.size());
  EXPECT_EQ(staged.body["complete"], true);
  const Answer done =
      Fire(page, "FUpld_varzel", "change",
           {{"FUpld_varzel", "C:\\fakepath\\relatorio_empresas.txt"}, {"txt_nomearq", ""}});
  ASSERT_EQ(done.status, 200);
  EXPECT_EQ(done.body["state"], "done");
  EXPECT_FALSE(done.body.contains("failure"));
  EXPECT_EQ(done.body["values"]["txt_buffer"],
            Utf8(brumo01::testing::ReadFile(kExamples + "relatorio_empresas.expected")));
  EXPECT_EQ(done.body["values"]["txt_nomearq"], "C:\\fakepath\\relatorio_empresas.txt");
  // Then the account of that import, read from the same staged bytes.
  const json& account = done.body["account"];
  EXPECT_EQ(account["added"], 5) << account;
  EXPECT_EQ(account["total"], 5);
  EXPECT_EQ(account["records"], 5);
  EXPECT_EQ(account["finding_count"], 4);
  EXPECT_EQ(
      account["kinds"],
      (json{{"split_line", 1}, {"short_record", 1}, {"long_record", 1}, {"block_dropped", 1}}));
  std::vector<std::uint64_t> lines;
  for (const json& finding : account["findings"]) lines.push_back(finding["line"]);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{6, 25, 37, 48}));
  // Once it is told, the page takes events again, and the next import adds to the count.
  const Answer again = Fire(page, "FUpld_varzel", "change",
                            {{"FUpld_varzel", "C:\\fakepath\\relatorio_empresas.txt"}});
  EXPECT_EQ(again.body["account"]["added"], 5) << again.body;
  EXPECT_EQ(again.body["account"]["total"], 10);
  // A text area the page sent holds what the host was not told of; emptied, it
  // holds no record again.
  const struct {
    const char* buffer;
    json total;
  } sent[] = {{"x<br>", nullptr}, {"", 5}};
  for (const auto& c : sent) {
    const Answer told =
        Fire(page, "FUpld_varzel", "change",
             {{"FUpld_varzel", "C:\\fakepath\\relatorio_empresas.txt"}, {"txt_buffer", c.buffer}});
    EXPECT_EQ(told.body["account"]["added"], 5) << told.body;
    EXPECT_EQ(told.body["account"]["total"], c.total) << c.buffer;
  }
  // A name that was not staged maps by the drive table: no drive Q.
  const Answer missing = Fire(page, "FUpld_varzel", "change", {{"FUpld_varzel", "Q:\\x.txt"}});
  ASSERT_EQ(missing.body["state"], "box");
  EXPECT_EQ(missing.body["box"]["kind"], "message");
  EXPECT_EQ(missing.body["box"]["text"], "Arquivo inválido!");
  EXPECT_EQ(missing.body["box"]["title"], "varzel");
  EXPECT_EQ(missing.body["box"]["style"], 16);
  // The values changed before the box go with it.
  EXPECT_EQ(missing.body["values"]["txt_nomearq"], "Q:\\x.txt");
  const Answer after = Reply(page, missing.body["box"]["id"], "");
  EXPECT_EQ(after.body["state"], "done");
  // Nothing else changed: the text area is not sent again.
  EXPECT_FALSE(after.body["values"].contains("txt_buffer"));
  // The report that could not be read has the loader's code as its account.
  EXPECT_EQ(after.body["account"], (json{{"error", 76}}));
}

// A value longer than the reply takes inline comes in its own bytes, once: in
// the code page when it holds every character, else in UTF-8; never compressed.
TEST_F(WebServerTest, ALongValueComesApartInItsOwnBytes) {
  const ShortValues sample = StartWithShortValues();
  const std::string& page = sample.page;
  const std::string& report = sample.report;
  const std::string& records = sample.records;
  ASSERT_GT(records.size(), 64u);
  const std::string value = "/api/pages/" + page + "/value?element=txt_buffer";
  httplib::Headers compressible = Headers();
  compressible.emplace("Accept-Encoding", "gzip, deflate, br");
  struct Case {
    const char* what;
    std::string before;  // the text area's value when the report is picked
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"in the code page", "", "windows-1252", records},
      {"in UTF-8", "\xC5\x91 ", "utf-8", "\xC5\x91 " + Utf8(records)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Upload(page, "r.txt", report).status, 200) << c.what;
    const Answer done = Fire(page, "FUpld_varzel", "change",
                             {{"FUpld_varzel", "C:\\fakepath\\r.txt"}, {"txt_buffer", c.before}});
    ASSERT_EQ(done.body["state"], "done") << c.what;
    EXPECT_FALSE(done.body["values"].contains("txt_buffer")) << c.what;
    EXPECT_EQ(done.body["values"]["txt_nomearq"], "C:\\fakepath\\r.txt") << c.what;
    EXPECT_EQ(done.body["large"],
              json({{"txt_buffer", {{"encoding", c.encoding}, {"bytes", c.bytes.size()}}}}))
        << c.what;
    const Answer fetched = Send("POST", value, "", compressible);
    ASSERT_EQ(fetched.status, 200) << c.what;
    EXPECT_EQ(fetched.raw == c.bytes, true) << c.what;
    EXPECT_EQ(HeaderOf(fetched, "Content-Type"), "application/octet-stream") << c.what;
    EXPECT_EQ(HeaderOf(fetched, "Content-Encoding"), "<none>") << c.what;
    EXPECT_EQ(Send("POST", value, "", Headers()).status, 404) << c.what << ": fetched twice";
  }
  EXPECT_EQ(Send("POST", "/api/pages/" + page + "/value?element=test", "", Headers()).status, 400);
  EXPECT_EQ(Send("POST", "/api/pages/" + page + "/value", "", Headers()).status, 400);
}

// The text area's value in the records stream, asked for with the import: the
// bytes the stream carries are the value's in the code page when it holds every
// character, else in UTF-8, and the reply names their encoding and length
// instead of sending the value again. An import that fails before any
// record ends its stream whole and empty, and its reply names no stream.
TEST_F(WebServerTest, TheRecordsStreamCarriesTheTextAreaAsTheImportWritesIt) {
  const ShortValues sample = StartWithShortValues();
  const std::string& page = sample.page;
  const std::string& report = sample.report;
  const std::string& records = sample.records;
  // The browser's request for the stream, on a connection of its own.
  const auto stream = [&](Answer* streamed) {
    return std::thread([this, page, streamed] {
      httplib::Client client("127.0.0.1", server_->port());
      client.set_read_timeout(20, 0);
      httplib::Result result =
          client.Post(("/api/pages/" + page + "/records").c_str(), Headers(), "", "text/plain");
      if (!result) return;
      streamed->status = result->status;
      streamed->raw = result->body;
    });
  };
  const auto import = [&](const json& values) {
    return Settle(page, Post("/api/pages/" + page + "/events", {{"source", "FUpld_varzel"},
                                                                {"event", "change"},
                                                                {"values", values},
                                                                {"stream", true}}));
  };
  struct Case {
    const char* what;
    std::string before;  // the text area's value when the report is picked
    const char* encoding;
    std::string bytes;
    std::size_t chars;
  } cases[] = {
      {"code page characters", "", "windows-1252", records, records.size()},
      {"a character outside the code page", "\xC5\x91 ", "utf-8", "\xC5\x91 " + Utf8(records),
       2 + records.size()},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Upload(page, "r.txt", report).status, 200) << c.what;
    Answer streamed;
    std::thread reader = stream(&streamed);
    const Answer done = import({{"FUpld_varzel", "C:\\fakepath\\r.txt"}, {"txt_buffer", c.before}});
    reader.join();
    ASSERT_EQ(done.body["state"], "done") << c.what;
    EXPECT_EQ(done.body["streamed"],
              json({{"txt_buffer", {{"chars", c.chars}, {"encoding", c.encoding}}}}))
        << c.what;
    EXPECT_FALSE(done.body["values"].contains("txt_buffer")) << c.what;
    EXPECT_FALSE(done.body.contains("large")) << c.what;
    EXPECT_EQ(streamed.status, 200) << c.what;
    EXPECT_EQ(streamed.raw == c.bytes, true) << c.what;
    EXPECT_EQ(done.body["account"]["added"], 5) << c.what;
  }
  // No drive Q: the box comes before any record.
  Answer streamed;
  std::thread reader = stream(&streamed);
  const Answer missing = import({{"FUpld_varzel", "Q:\\x.txt"}});
  reader.join();
  ASSERT_EQ(missing.body["state"], "box");
  EXPECT_FALSE(missing.body.contains("streamed"));
  EXPECT_EQ(streamed.status, 200);
  EXPECT_EQ(streamed.raw, "");
  EXPECT_EQ(Reply(page, missing.body["box"]["id"], "").body["state"], "done");
  // Nobody asked for the stream: the value comes apart, as without one.
  ASSERT_EQ(Upload(page, "r.txt", report).status, 200);
  const Answer unclaimed = import({{"FUpld_varzel", "C:\\fakepath\\r.txt"}, {"txt_buffer", ""}});
  EXPECT_FALSE(unclaimed.body.contains("streamed"));
  EXPECT_EQ(unclaimed.body["large"]["txt_buffer"]["bytes"], records.size());
}

// The save button: the folder box, a missing folder, an existing one, Cancel.
TEST_F(WebServerTest, TheSaveFlowAsksForTheFolderAndWrites) {
  Start();
  const std::string page = OpenPage();
  std::filesystem::create_directories(dir_.path() / "out");
  const std::string out = dir_.Join("out");
  Answer box = Fire(page, "btn_salvar", "click",
                    {{"txt_nomearq", "saida.csv"}, {"txt_buffer", "a,b,<br>ç"}});
  ASSERT_EQ(box.body["state"], "box") << box.body;
  EXPECT_EQ(box.body["box"]["kind"], "input");
  EXPECT_EQ(box.body["box"]["title"], "varzel");
  EXPECT_EQ(box.body["box"]["text"], "C:\\Pelvar");
  EXPECT_NE(box.body["box"]["prompt"].get<std::string>().find("saida.csv\r\n"), std::string::npos)
      << box.body["box"]["prompt"];
  // A folder that does not exist: the message, then the same box again.
  Answer next = Reply(page, box.body["box"]["id"], dir_.Join("nowhere"));
  ASSERT_EQ(next.body["box"]["kind"], "message") << next.body;
  next = Reply(page, next.body["box"]["id"], "");
  ASSERT_EQ(next.body["box"]["kind"], "input") << next.body;
  const Answer done = Reply(page, next.body["box"]["id"], out);
  ASSERT_EQ(done.body["state"], "done") << done.body;
  EXPECT_FALSE(done.body.contains("failure"));
  // The folder the component did not find, named where it would be on disk.
  EXPECT_EQ(done.body["notices"], json::array({"Pasta não encontrada: " + dir_.Join("nowhere") +
                                               " (no disco: " + dir_.Join("nowhere") + ")."}));
  EXPECT_EQ(box.body["box"]["create"], true);
  EXPECT_EQ(brumo01::testing::ReadFile(out + "/saida.csv"), "a,b,<br>\xE7\r\n");
  // The file as the folder was typed, and as it is on disk.
  EXPECT_EQ(done.body["saved"],
            (json{{"file", out + "\\saida.csv"},
                  {"path", std::filesystem::canonical(out + "/saida.csv").string()},
                  {"bytes", 11}}));
  EXPECT_NE(brumo01::testing::ReadFile(dir_.Join("bin/VarzelInfo.ini")).find("PathExport=" + out),
            std::string::npos);
  // Again, now offering that folder, and cancelled: nothing more is written.
  std::filesystem::remove(out + "/saida.csv");
  box = Fire(page, "btn_salvar", "click", {{"txt_nomearq", "saida.csv"}});
  ASSERT_EQ(box.body["state"], "box");
  EXPECT_NE(box.body["box"]["text"].get<std::string>().find(out), std::string::npos);
  const Answer cancelled = Reply(page, box.body["box"]["id"], "");
  ASSERT_EQ(cancelled.body["state"], "box");
  EXPECT_EQ(cancelled.body["box"]["text"], "Operação Cancelada!");
  const Answer none = Reply(page, cancelled.body["box"]["id"], "");
  EXPECT_EQ(none.body["state"], "done");
  EXPECT_FALSE(none.body.contains("saved")) << none.body;
  EXPECT_FALSE(std::filesystem::exists(out + "/saida.csv"));

  // A file already there is shown before it is replaced: Cancelar answers the
  // folder box as its own cancel does, OK lets the save go on.
  dir_.WriteFile("out/saida.csv", "antes");
  for (const char* answer : {"", "ok"}) {
    SCOPED_TRACE(answer);
    box = Fire(page, "btn_salvar", "click", {{"txt_nomearq", "saida.csv"}, {"txt_buffer", "x"}});
    const Answer replace = Reply(page, box.body["box"]["id"], out);
    ASSERT_EQ(replace.body["state"], "box") << replace.body;
    EXPECT_EQ(replace.body["box"]["kind"], "replace");
    EXPECT_EQ(replace.body["box"]["file"], out + "\\saida.csv");
    EXPECT_EQ(replace.body["box"]["bytes"], 5);
    EXPECT_GT(replace.body["box"]["modified"].get<std::int64_t>(), 0);
    Answer after = Reply(page, replace.body["box"]["id"], answer);
    if (!*answer) {
      ASSERT_EQ(after.body["box"]["text"], "Operação Cancelada!");
      after = Reply(page, after.body["box"]["id"], "");
      EXPECT_EQ(brumo01::testing::ReadFile(out + "/saida.csv"), "antes");
    } else {
      EXPECT_EQ(brumo01::testing::ReadFile(out + "/saida.csv"), "x\r\n");
    }
    EXPECT_EQ(after.body["state"], "done") << after.body;
  }
}

// A settings file that cannot be written (a folder stands in its place) costs the
// remembered folder; the page is told so beside the save, which is written.
TEST_F(WebServerTest, ASettingsFileNotWrittenIsToldWithTheSave) {
  Start();
  const std::string page = OpenPage();
  std::filesystem::create_directories(dir_.path() / "out");
  std::filesystem::create_directories(dir_.path() / "bin" / "VarzelInfo.ini");
  const std::string out = dir_.Join("out");
  const Answer box =
      Fire(page, "btn_salvar", "click", {{"txt_nomearq", "s.csv"}, {"txt_buffer", "x"}});
  ASSERT_EQ(box.body["state"], "box") << box.body;
  const Answer done = Reply(page, box.body["box"]["id"], out);
  ASSERT_EQ(done.body["state"], "done") << done.body;
  EXPECT_FALSE(done.body.contains("failure"));
  EXPECT_EQ(done.body["notices"],
            json::array({"A pasta de exportação não ficou lembrada: o arquivo de configurações " +
                         dir_.Join("bin/VarzelInfo.ini") + " não pôde ser gravado."}));
  EXPECT_EQ(brumo01::testing::ReadFile(out + "/s.csv"), "x\r\n");
  // The next save's reply carries only its own notices.
  const Answer again = Fire(page, "btn_salvar", "click", {{"txt_nomearq", "s.csv"}});
  ASSERT_EQ(again.body["state"], "box");
  const Answer cancelled = Reply(page, again.body["box"]["id"], "");
  const Answer ended = Reply(page, cancelled.body["box"]["id"], "");
  ASSERT_EQ(ended.body["state"], "done") << ended.body;
  EXPECT_FALSE(ended.body.contains("notices"));
}

TEST_F(WebServerTest, AFailedEventCallIsToldInTheHostsWords) {
  Start();
  const std::string page = OpenPage();
  std::filesystem::create_directories(dir_.path() / "out");
  // The file's own folder is missing: the save fails with 76, caught by no one.
  const Answer box =
      Fire(page, "btn_salvar", "click", {{"txt_nomearq", "falta\\saida.csv"}, {"txt_buffer", "x"}});
  ASSERT_EQ(box.body["state"], "box");
  const Answer done = Reply(page, box.body["box"]["id"], dir_.Join("out"));
  ASSERT_EQ(done.body["state"], "done") << done.body;
  EXPECT_EQ(done.body["failure"]["code"], 76);
  // The code, what it means and what to do, and the path the save tried.
  EXPECT_EQ(done.body["failure"]["text"],
            FailureText(76, codepage::FromUtf8(dir_.Join("out") + "\\falta\\saida.csv")));
  EXPECT_FALSE(done.body.contains("saved"));
}

// Salvar into a shared sticky folder where another user planted a link under the
// file's name, leading to a file of the person's: refused, in the page's words,
// and the person's file is as it was.
TEST_F(WebServerTest, SalvarNeverFollowsALinkAnotherUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user as well";
  Start();
  const std::string page = OpenPage();
  const std::string shared = dir_.Join("shared");
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  brumo01::testing::OpenToAll(dir_.path());
  const std::string victim = dir_.WriteFile("victim.txt", "do dono");
  ASSERT_EQ(brumo01::testing::AsOrdinaryUser([&] {
              return ::symlink(victim.c_str(), (shared + "/e.txt").c_str()) == 0 ? 0 : 1;
            }),
            0);
  const Answer box =
      Fire(page, "btn_salvar", "click", {{"txt_nomearq", "e.txt"}, {"txt_buffer", "x"}});
  ASSERT_EQ(box.body["state"], "box");
  // The name is taken, so the page asks first; the person says to replace it.
  const Answer replace = Reply(page, box.body["box"]["id"], shared);
  ASSERT_EQ(replace.body["state"], "box") << replace.body;
  ASSERT_EQ(replace.body["box"]["kind"], "replace");
  const Answer done = Reply(page, replace.body["box"]["id"], "ok");
  ASSERT_EQ(done.body["state"], "done") << done.body;
  ASSERT_TRUE(done.body.contains("failure")) << "the save went through the link: " << done.body;
  EXPECT_EQ(done.body["failure"]["code"], 77);
  EXPECT_EQ(done.body["failure"]["text"], FailureText(77, codepage::FromUtf8(shared + "\\e.txt")));
  EXPECT_FALSE(done.body.contains("saved"));
  EXPECT_EQ(brumo01::testing::ReadFile(victim), "do dono");
}

// The table of the page's imports is never part of one: asked for while an
// import is under way (here, its message box still open), it is refused with 409;
// once the import has ended, it is the whole table.
TEST_F(WebServerTest, TheTableIsNotMadeWhileAnImportIsUnderWay) {
  Start();
  const std::string page = OpenPage();
  const std::string report = brumo01::testing::ReadFile(kExamples + "relatorio_empresas.txt");
  ASSERT_EQ(Upload(page, "r.txt", report).status, 200);
  ASSERT_EQ(
      Fire(page, "FUpld_varzel", "change", {{"FUpld_varzel", "C:\\fakepath\\r.txt"}}).body["state"],
      "done");
  const Answer before = Post("/api/pages/" + page + "/table?format=csv", json::object());
  ASSERT_EQ(before.status, 200);

  const Answer box = Fire(page, "FUpld_varzel", "change", {{"FUpld_varzel", "Q:\\x.txt"}});
  ASSERT_EQ(box.body["state"], "box");
  const Answer during = Post("/api/pages/" + page + "/table?format=csv", json::object());
  EXPECT_EQ(during.status, 409) << during.raw;
  EXPECT_NE(during.raw.find("an import is under way"), std::string::npos) << during.raw;
  ASSERT_EQ(Reply(page, box.body["box"]["id"], "").body["state"], "done");
  const Answer after = Post("/api/pages/" + page + "/table?format=csv", json::object());
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.raw, before.raw);
}

// An XLSX table the format cannot hold (a cell past its 32,767 characters) says
// why, to the page and in the log: the record, the column, the limit.
TEST_F(WebServerTest, AFailedXlsxTableSaysWhyToThePageAndTheLog) {
  Start();
  const std::string page = OpenPage();
  const std::string report = "RELATORIO CADASTRO DE EMPRESAS\r\n0001           " +
                             std::string(40000, 'A') + "\r\nC.P.:  1\r\n";
  ASSERT_EQ(Upload(page, "longo.txt", report).status, 200);
  ASSERT_EQ(Fire(page, "FUpld_varzel", "change", {{"FUpld_varzel", "C:\\fakepath\\longo.txt"}})
                .body["state"],
            "done");
  ::testing::internal::CaptureStderr();
  const Answer table = Post("/api/pages/" + page + "/table?format=xlsx", json::object());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(table.status, 500);
  const std::string why = table.body.value("error", "");
  EXPECT_NE(why.find("record 1, column razao_social: "), std::string::npos) << why;
  EXPECT_NE(why.find("32,767"), std::string::npos) << why;
  EXPECT_NE(log.find("varzel: a page's XLSX table cannot be made: record 1, column razao_social: "),
            std::string::npos)
      << log;
  // The same table as CSV holds it.
  EXPECT_EQ(Post("/api/pages/" + page + "/table?format=csv", json::object()).status, 200);
}

// Events of other sources, and requests that do not fit the page's state.
TEST_F(WebServerTest, RequestsOutOfTurnAreRefused) {
  Start();
  const std::string page = OpenPage();
  const std::string base = "/api/pages/" + page;
  EXPECT_EQ(Fire(page, "txt_buffer", "change", json::object()).body["state"], "done");
  EXPECT_EQ(Fire(page, "test", "click", json::object()).body["values"], json::object());
  struct Bad {
    json body;
  } bad[] = {
      {{{"source", "nada"}, {"event", "click"}}},
      {{{"source", "btn_salvar"}, {"event", "dblclick"}}},
      {{{"source", "btn_salvar"}, {"event", "click"}, {"values", {{"btn_salvar", "x"}}}}},
      {{{"source", "btn_salvar"}, {"event", "click"}, {"values", {{"txt_buffer", 1}}}}},
      {{{"source", "btn_salvar"}, {"event", "click"}, {"values", "x"}}},
      {json::array()},
  };
  for (const Bad& b : bad) EXPECT_EQ(Post(base + "/events", b.body).status, 400) << b.body;
  EXPECT_EQ(Send("POST", base + "/events", "{not json", Headers()).status, 400);

  EXPECT_EQ(Post(base + "/wait", json::object()).status, 409);
  EXPECT_EQ(Post(base + "/answer", {{"box", 1}, {"text", ""}}).status, 409);
  const Answer box = Fire(page, "btn_salvar", "click", {{"txt_nomearq", "x.csv"}});
  ASSERT_EQ(box.body["state"], "box");
  const std::uint64_t id = box.body["box"]["id"];
  EXPECT_EQ(Post(base + "/events", {{"source", "btn_salvar"}, {"event", "click"}}).status, 409);
  EXPECT_EQ(Post(base + "/answer", {{"box", id + 1}, {"text", ""}}).status, 409);
  EXPECT_EQ(Post(base + "/answer", {{"box", "1"}}).status, 400);
  EXPECT_EQ(Upload(page, "a.txt", "abc").status, 409);
  // Asked again, the open box is the answer.
  EXPECT_EQ(Post(base + "/wait", json::object()).body["box"]["id"], id);
  const Answer cancelled = Reply(page, id, "");
  ASSERT_EQ(cancelled.body["state"], "box");
  EXPECT_EQ(Reply(page, cancelled.body["box"]["id"], "").body["state"], "done");
  EXPECT_EQ(Post(base + "/answer", {{"box", id}, {"text", ""}}).status, 409);
}

// A page that goes while its box is open: the box ends, nothing more is shown,
// the page object is released and the library unloaded, the staged copy deleted.
TEST_F(WebServerTest, APageThatGoesEndsItsBoxAndLeavesNothing) {
  Start();
  const std::string page = OpenPage();
  ASSERT_EQ(Upload(page, "a.txt", "RELATORIO CADASTRO DE EMPRESAS\n").status, 200);
  EXPECT_EQ(StagedFiles().size(), 1u);
  const Answer box = Fire(page, "btn_salvar", "click", {{"txt_nomearq", "x.csv"}});
  ASSERT_EQ(box.body["state"], "box");
  EXPECT_EQ(Send("POST", "/api/pages/" + page + "/close", json{{"token", server_->token()}}.dump(),
                 {{"Origin", Origin()}}, "text/plain")
                .status,
            204);
  EXPECT_EQ(Post("/api/pages/" + page + "/answer", {{"box", box.body["box"]["id"]}}).status, 410);
  EXPECT_TRUE(Eventually([&] { return PageFolders() == 0; }));
  EXPECT_TRUE(StagedFiles().empty());
  EXPECT_TRUE(Eventually([] {
    return brumo01::testing::ReadFile("/proc/self/maps").find("brumo01.so") == std::string::npos;
  }));
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("c/Pelvar/x.csv")));
}

TEST_F(WebServerTest, AQuietPageIsReleased) {
  ServerOptions options;
  options.page_timeout = std::chrono::milliseconds(200);
  Start(options);
  const std::string page = OpenPage();
  ASSERT_EQ(PageFolders(), 1u);
  EXPECT_TRUE(Eventually([&] { return server_->page_count() == 0 && PageFolders() == 0; }));
  EXPECT_EQ(Post("/api/pages/" + page + "/heartbeat", json::object()).status, 410);
}

// Two pages are two page objects: their own text areas, their own staged files.
TEST_F(WebServerTest, TwoPagesStayApart) {
  Start();
  const std::string first = OpenPage();
  const std::string second = OpenPage();
  ASSERT_NE(first, second);
  ASSERT_EQ(Upload(first, "r.txt", "RELATORIO CADASTRO DE EMPRESAS\n1              Um\nC.P.:  1\n")
                .status,
            200);
  ASSERT_EQ(
      Upload(second, "r.txt", "RELATORIO CADASTRO DE EMPRESAS\n2              Dois\nC.P.:  2\n")
          .status,
      200);
  const json value = {{"FUpld_varzel", "C:\\fakepath\\r.txt"}};
  EXPECT_EQ(Fire(first, "FUpld_varzel", "change", value).body["values"]["txt_buffer"],
            "1,Um,1,<br>");
  EXPECT_EQ(Fire(second, "FUpld_varzel", "change", value).body["values"]["txt_buffer"],
            "2,Dois,2,<br>");
  EXPECT_EQ(Fire(first, "FUpld_varzel", "change", value).body["values"]["txt_buffer"],
            "1,Um,1,<br>1,Um,1,<br>");
  // A page whose upload does not name it has no staged copy under that name.
  const std::string third = OpenPage();
  ASSERT_EQ(Fire(third, "FUpld_varzel", "change", value).body["state"], "box");
}

// A report in slices, sent out of order: no event while they come, and once the
// last is in the page imports exactly the file's bytes.
TEST_F(WebServerTest, AnUploadInSlicesCountsOnceEverySliceIsIn) {
  Start();
  const std::string page = OpenPage();
  const std::string report = brumo01::testing::ReadFile(kExamples + "relatorio_empresas.txt");
  const Answer begun = Begin(page, "relatorio_empresas.txt", report.size(), 3);
  ASSERT_EQ(begun.status, 200);
  const std::uint64_t upload = begun.body["upload"];
  const std::size_t slice_bytes = begun.body["slice_bytes"];
  ASSERT_EQ(begun.body["slices"], 3);
  EXPECT_EQ(slice_bytes, (report.size() + 2) / 3);
  const json change = {{"FUpld_varzel", "C:\\fakepath\\relatorio_empresas.txt"}};
  for (const int i : {2, 0}) {
    const Answer sent = Slice(page, upload, i, report.substr(i * slice_bytes, slice_bytes));
    ASSERT_EQ(sent.status, 200) << i;
    EXPECT_EQ(sent.body["complete"], false) << i;
    EXPECT_EQ(Post("/api/pages/" + page + "/events",
                   {{"source", "FUpld_varzel"}, {"event", "change"}, {"values", change}})
                  .status,
              409)
        << i;
  }
  const Answer last = Slice(page, upload, 1, report.substr(slice_bytes, slice_bytes));
  ASSERT_EQ(last.status, 200);
  EXPECT_EQ(last.body["complete"], true);
  const std::vector<std::string> staged = StagedFiles();
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(brumo01::testing::ReadFile(staged[0]), report);
  EXPECT_EQ(std::filesystem::status(staged[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(std::filesystem::path(staged[0]).parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const Answer done = Fire(page, "FUpld_varzel", "change", change);
  EXPECT_EQ(done.body["values"]["txt_buffer"],
            Utf8(brumo01::testing::ReadFile(kExamples + "relatorio_empresas.expected")));
  // An empty file is complete as soon as it is declared.
  const Answer empty = Begin(page, "vazio.txt", 0);
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body["complete"], true);
  EXPECT_EQ(empty.body["slices"], 0);
  // The imported copy stays beside it for the report view, until the records
  // are cleared.
  ASSERT_EQ(StagedFiles().size(), 2u);
  ASSERT_EQ(Post("/api/pages/" + page + "/table/clear", json::object()).status, 204);
  ASSERT_EQ(StagedFiles().size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(StagedFiles()[0]), 0u);
}

// Declarations and slices of the wrong shape are refused before a byte is
// written, and the upload they aimed at goes on.
TEST_F(WebServerTest, DeclarationsAndSlicesOfTheWrongShapeAreRefused) {
  ServerOptions options;
  options.max_upload_bytes = 1000;
  Start(options);
  const std::string page = OpenPage();
  const std::string base = "/api/pages/" + page;
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    int status;
  } declarations[] = {
      {"no name", "/upload?size=10&slices=1", "", 400},
      {"an empty name", "/upload?name=&size=10&slices=1", "", 400},
      {"no size", "/upload?name=r.txt&slices=1", "", 400},
      {"a size that is no number", "/upload?name=r.txt&size=1e3&slices=1", "", 400},
      {"a negative size", "/upload?name=r.txt&size=-1&slices=1", "", 400},
      {"two sizes", "/upload?name=r.txt&size=10&size=20&slices=1", "", 400},
      {"no slices", "/upload?name=r.txt&size=10&slices=0", "", 400},
      {"too many slices", "/upload?name=r.txt&size=10&slices=5", "", 400},
      {"too large", "/upload?name=r.txt&size=1001&slices=1", "", 413},
      {"with a body", "/upload?name=r.txt&size=10&slices=1", std::string(70000, 'x'), 413},
  };
  for (const Case& c : declarations) {
    EXPECT_EQ(Send("POST", base + c.path, c.body, Headers()).status, c.status) << c.what;
  }
  EXPECT_TRUE(StagedFiles().empty());

  const Answer begun = Begin(page, "r.txt", 10, 2);
  ASSERT_EQ(begun.status, 200);
  const std::string upload = std::to_string(begun.body["upload"].get<std::uint64_t>());
  const Case slices[] = {
      {"another upload", "/slice?upload=" + upload + "0&index=0", "12345", 404},
      {"no such slice", "/slice?upload=" + upload + "&index=2", "12345", 404},
      {"an index past the most slices", "/slice?upload=" + upload + "&index=4", "12345", 400},
      {"no index", "/slice?upload=" + upload, "12345", 400},
      {"a slice too short", "/slice?upload=" + upload + "&index=0", "1234", 400},
      {"a slice too long", "/slice?upload=" + upload + "&index=1", "123456", 400},
      {"a slice past the upload limit", "/slice?upload=" + upload + "&index=0",
       std::string(1001, 'x'), 413},
      {"the first slice", "/slice?upload=" + upload + "&index=0", "12345", 200},
      {"the first slice again", "/slice?upload=" + upload + "&index=0", "12345", 409},
  };
  for (const Case& c : slices) {
    EXPECT_EQ(Send("POST", base + c.path, c.body, Headers(), "application/octet-stream").status,
              c.status)
        << c.what;
  }
  const Answer last = Slice(page, begun.body["upload"], 1, "67890");
  ASSERT_EQ(last.status, 200);
  EXPECT_EQ(last.body["complete"], true);
  ASSERT_EQ(StagedFiles().size(), 1u);
  EXPECT_EQ(brumo01::testing::ReadFile(StagedFiles()[0]), "1234567890");
}

// Slices that do not arrive whole fail their upload and leave no staged file;
// an upload declared again replaces one that is not complete, and a page's
// complete uploads replace each other.
TEST_F(WebServerTest, UploadsThatDoNotCompleteLeaveNothing) {
  ServerOptions options;
  options.max_upload_bytes = 100000;
  options.read_timeout_seconds = 1;
  Start(options);
  const std::string page = OpenPage();
  const auto raw_slice = [&](std::uint64_t upload, int index) {
    return "POST /api/pages/" + page + "/slice?upload=" + std::to_string(upload) +
           "&index=" + std::to_string(index) +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
           "\r\nOrigin: " + Origin() + "\r\nX-Varzel-Token: " + server_->token() + "\r\n";
  };
  const auto takes_events = [&] {
    return Eventually([&] {
      return Post("/api/pages/" + page + "/events", {{"source", "test"}, {"event", "click"}})
                 .status == 200;
    });
  };
  struct Case {
    const char* what;
    std::string head;
    int status;
  } refused[] = {
      {"no length", "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411},
      {"encoded", "Content-Length: 5\r\nContent-Encoding: gzip\r\n\r\nhello", 415},
      {"too large", "Content-Length: 100001\r\n\r\n", 413},
  };
  for (const Case& c : refused) {
    const Answer begun = Begin(page, "r.txt", 50000, 2);
    ASSERT_EQ(begun.status, 200) << c.what;
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.ok());
    connection.Send(raw_slice(begun.body["upload"], 0) + c.head);
    EXPECT_EQ(StatusOf(connection.Receive()), c.status) << c.what;
  }
  // Half a slice, then the client goes: the whole upload fails, its file goes,
  // and the slice that had come whole is no help.
  {
    const Answer begun = Begin(page, "r.txt", 50000, 2);
    ASSERT_EQ(begun.status, 200);
    ASSERT_EQ(Slice(page, begun.body["upload"], 0, std::string(25000, 'a')).status, 200);
    RawConnection connection(server_->port());
    connection.Send(raw_slice(begun.body["upload"], 1) + "Content-Length: 25000\r\n\r\n" +
                    std::string(12000, 'b'));
    connection.Close();
    EXPECT_TRUE(takes_events());
    EXPECT_TRUE(StagedFiles().empty());
    EXPECT_EQ(Slice(page, begun.body["upload"], 1, std::string(25000, 'b')).status, 404);
  }
  // A slice that stops short: the server gives up after its read timeout.
  {
    const Answer begun = Begin(page, "r.txt", 50000, 1);
    RawConnection connection(server_->port());
    connection.Send(raw_slice(begun.body["upload"], 0) + "Content-Length: 50000\r\n\r\n" +
                    std::string(100, 'x'));
    EXPECT_EQ(StatusOf(connection.Receive()), 400);
    EXPECT_TRUE(StagedFiles().empty());
    EXPECT_TRUE(takes_events());
  }
  // Declared again before it is complete: the new upload takes the place of the old.
  {
    const Answer first = Begin(page, "r.txt", 10, 2);
    ASSERT_EQ(Slice(page, first.body["upload"], 0, "12345").status, 200);
    const Answer second = Begin(page, "r.txt", 3, 1);
    // Only the new upload's file is left, with nothing in it yet.
    ASSERT_EQ(StagedFiles().size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(StagedFiles()[0]), 0u);
    EXPECT_EQ(Slice(page, first.body["upload"], 1, "67890").status, 404);
    ASSERT_EQ(Slice(page, second.body["upload"], 0, "abc").status, 200);
  }
  ASSERT_EQ(Upload(page, "r.txt", "first").status, 200);
  ASSERT_EQ(Upload(page, "r.txt", "second").status, 200);
  const std::vector<std::string> staged = StagedFiles();
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(brumo01::testing::ReadFile(staged[0]), "second");
}

// Pages are bounded; while every page holds its longest request (a slice whose
// client has stalled), the pool still serves, and each stalled slice ends after
// the read timeout, leaving no staged file. An upload declared and never sent
// is dropped after twice the read timeout.
TEST_F(WebServerTest, PagesAreBoundedAndStalledUploadsEnd) {
  ServerOptions options;
  options.max_pages = 2;
  options.read_timeout_seconds = 1;
  Start(options);
  const std::string pages[] = {OpenPage(), OpenPage()};
  EXPECT_EQ(Post("/api/pages", json::object()).status, 503);
  std::vector<std::unique_ptr<RawConnection>> uploads;
  for (const std::string& page : pages) {
    const Answer begun = Begin(page, "r.txt", 10);
    ASSERT_EQ(begun.status, 200);
    auto upload = std::make_unique<RawConnection>(server_->port());
    upload->Send("POST /api/pages/" + page +
                 "/slice?upload=" + std::to_string(begun.body["upload"].get<std::uint64_t>()) +
                 "&index=0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                 "\r\nOrigin: " + Origin() + "\r\nX-Varzel-Token: " + server_->token() +
                 "\r\nContent-Length: 10\r\n\r\nab");
    uploads.push_back(std::move(upload));
  }
  EXPECT_EQ(Send("GET", "/", "", {}).status, 200);
  EXPECT_EQ(Post("/api/pages/" + pages[0] + "/heartbeat", json::object()).status, 204);
  // No event while the page's upload runs.
  EXPECT_EQ(
      Post("/api/pages/" + pages[0] + "/events", {{"source", "test"}, {"event", "click"}}).status,
      409);
  for (auto& upload : uploads) EXPECT_EQ(StatusOf(upload->Receive()), 400);
  EXPECT_TRUE(StagedFiles().empty());

  ASSERT_EQ(Begin(pages[0], "r.txt", 10).status, 200);
  EXPECT_EQ(StagedFiles().size(), 1u);
  EXPECT_TRUE(Eventually([&] {
    return Post("/api/pages/" + pages[0] + "/events", {{"source", "test"}, {"event", "click"}})
               .status == 200;
  }));
  EXPECT_TRUE(StagedFiles().empty());
  // A page that goes makes room for another.
  EXPECT_EQ(Send("POST", "/api/pages/" + pages[1] + "/close", "{}", Headers()).status, 204);
  EXPECT_EQ(Post("/api/pages", json::object()).status, 201);
}

// What /proc says of this process's memory: "VmRSS" now, "VmHWM" at its highest.
std::uint64_t MemoryKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// Hostile clients on the machine hold as many connections as they like, idle or
// sending a head a byte at a time, while a person's page imports, saves and beats
// its heart: every request of the page is answered, and the page is never
// released for quiet, however short its timeout. Bounded: the clients stop by
// themselves. BRUMO01_ATTACK_SECONDS sets how long (60 for the long run); the
// slowest request and the memory go to the test's log.
TEST_F(WebServerTest, APageKeepsWorkingUnderHostileConnections) {
  const char* seconds_text = std::getenv("BRUMO01_ATTACK_SECONDS");
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 6;
  constexpr int kConnections = 200;
  ServerOptions options;
  options.page_timeout = std::chrono::milliseconds(3000);
  Start(options);
  const std::string page = OpenPage();
  const std::string report = brumo01::testing::ReadFile(kExamples + "relatorio_empresas.txt");
  const std::string records =
      Utf8(brumo01::testing::ReadFile(kExamples + "relatorio_empresas.expected"));
  std::filesystem::create_directories(dir_.path() / "out");
  const std::uint64_t rss_before = MemoryKiB("VmRSS");
  std::uint64_t closed = 0;
  int rounds = 0;
  latencies_.clear();
  {
    HostileClients hostile(server_->port(), kConnections, std::chrono::seconds(seconds + 10));
    // Their connections fill the server first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      ++rounds;
      ASSERT_EQ(Post("/api/pages/" + page + "/heartbeat", json::object()).status, 204);
      ASSERT_EQ(Upload(page, "r.txt", report).status, 200);
      const Answer imported = Fire(page, "FUpld_varzel", "change",
                                   {{"FUpld_varzel", "C:\\fakepath\\r.txt"}, {"txt_buffer", ""}});
      ASSERT_EQ(imported.body["state"], "done") << imported.body;
      ASSERT_EQ(imported.body["values"]["txt_buffer"], records);
      // A new file each round: the page would ask before replacing it.
      std::filesystem::remove(dir_.Join("out/saida.csv"));
      const Answer box = Fire(page, "btn_salvar", "click", {{"txt_nomearq", "saida.csv"}});
      ASSERT_EQ(box.body["state"], "box") << box.body;
      ASSERT_EQ(Reply(page, box.body["box"]["id"], dir_.Join("out")).body["state"], "done");
      ASSERT_EQ(Send("GET", "/", "", {}).status, 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    closed = hostile.closed();
  }
  EXPECT_EQ(server_->page_count(), 1u);
  EXPECT_EQ(Post("/api/pages/" + page + "/heartbeat", json::object()).status, 204);
  ASSERT_FALSE(latencies_.empty());
  std::sort(latencies_.begin(), latencies_.end());
  const auto ms = [](std::chrono::steady_clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf(
      "%d hostile connections for %d s (%llu closed by the server): %zu requests of the page in "
      "%d rounds, median %lld ms, slowest %lld ms; memory %llu KiB before, %llu KiB after, "
      "%llu KiB at the most\n",
      kConnections, seconds, static_cast<unsigned long long>(closed), latencies_.size(), rounds,
      ms(latencies_[latencies_.size() / 2]), ms(latencies_.back()),
      static_cast<unsigned long long>(rss_before),
      static_cast<unsigned long long>(MemoryKiB("VmRSS")),
      static_cast<unsigned long long>(MemoryKiB("VmHWM")));
}

}  // namespace
}  // namespace brumo01::web
