/*
 * Drives the page object's save from end to end, against an in-memory host and a scratch folder
 * that stands in for drives C: and D:. Save scripts the answers, calls Grava_Arquivo and turns a
 * raised Failure into its code; Dump then renders what was offered, shown and left on disk as one
 * string, so that a table row can state a whole outcome. The host's records are cleared by each
 * Save, while the scratch folder lasts for the whole test, so files left by one save are there for
 * the next. The tests with limits or permissions judge their failed saves by the returned code and
 * the files alone.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "page/varzel01.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"

namespace brumo01 {
namespace {

using testing::ReadFile;

const std::u16string kNotFound = u"Pasta não encontrada!";
const std::u16string kCancelled = u"Operação Cancelada!";

// Counts the entries of /proc/self/fd. The descriptor that the listing itself holds open is
// counted too, the same way each time, so only the difference between two counts has a meaning.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// Bytes with CR, LF and the bytes outside ASCII spelled out, for readable failures.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Plain char may be signed: without the cast a byte such as 0xE7 would be negative, and the
    // shift below would give a negative index into kHex.
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b < 0x20 || b >= 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // High half first, then low: 0xE7 gives kHex[14] and kHex[7], shown as \xE7.
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      // A backslash passes through unescaped, so the final backslash of a stored folder appears
      // directly before the \r that ends its line.
      out += ch;
    }
  }
  return out;
}

// A component folder, drives C: and D: and an export folder D:\Exportacao, all
// in one scratch folder; C:\Pelvar does not exist.
class SaveFlowTest : public ::testing::Test {
 protected:
  SaveFlowTest() {
    // The parent "d" is made on the way to d/Exportacao, and "c" stays empty.
    for (const char* folder : {"component", "c", "d/Exportacao"}) {
      std::filesystem::create_directories(dir_.path() / folder);
    }
    ::setenv("BRUMO01_DRIVES", ("C=" + dir_.Join("c") + ";D=" + dir_.Join("d")).c_str(), 1);
    host_.component_folder = codepage::FromUtf8(dir_.Join("component"));
    page_.Bind(&host_);
  }
  // The environment belongs to the whole process, so the drive mapping is taken back before
  // another test can see it.
  ~SaveFlowTest() override { ::unsetenv("BRUMO01_DRIVES"); }

  std::string Settings() const { return dir_.Join("component/VarzelInfo.ini"); }

  // Runs one save; the code of the failure that ended it, 0 for none.
  int Save(const std::u16string& name, const std::u16string& buffer,
           std::vector<std::u16string> answers) {
    // Script and records are replaced together, so that the checks below and a later Dump see this
    // save only.
    host_.answers.assign(answers.begin(), answers.end());
    host_.questions.clear();
    host_.messages.clear();
    const int fds = OpenDescriptors();
    int code = 0;
    // Only Failure becomes a code; an exception of another type leaves Save and fails the test.
    try {
      page_.Grava_Arquivo(name, Text(buffer));
    } catch (const Failure& failure) {
      code = failure.code();
    }
    // Reached after a failure as well as after a success, so a file left open on an error path is
    // noticed too.
    EXPECT_EQ(OpenDescriptors(), fds) << "a file was left open";
    // Catches a loop that stops too early. Asking too often is not caught here: with no answers
    // left the host replies with empty text, which is a cancel, and the extra question shows up in
    // Dump's offers.
    EXPECT_TRUE(host_.answers.empty()) << "asked fewer times than scripted";
    // Title and prompt are the same for the first question and for each repeat, so they are
    // checked here and Dump lists only the offered folder.
    for (const auto& q : host_.questions) {
      EXPECT_EQ(q.title, u"varzel");
      EXPECT_EQ(q.prompt, u"\r\nNome do Arquivo: " + name +
                              u"\r\n\r\n\r\nInforme o local onde o arquivo será salvo:");
    }
    for (const auto& m : host_.messages) {
      // Written as a number, so that a changed kStyleCritical would be noticed.
      EXPECT_EQ(m.style, 16);
      EXPECT_EQ(m.title, u"varzel");
    }
    return code;
  }

  // What the last save showed and left: the folders offered, the messages, and
  // the bytes of the settings file and of `file` (relative to the scratch folder).
  std::string Dump(int code, const std::string& file) const {
    std::string out = "offers:";
    // The brackets keep blank text visible: an offer of three spaces reads "[   ]".
    for (const auto& q : host_.questions) out += " [" + codepage::ToUtf8(q.default_text) + "]";
    out += "\nmessages:";
    for (const auto& m : host_.messages) out += " [" + codepage::ToUtf8(m.text) + "]";
    out += "\nfailure: " + std::to_string(code);
    // Visible keeps the file's line breaks on one line; a file that does not exist reads as
    // "<missing>".
    out += "\nsettings: " + Visible(ReadFile(Settings()));
    if (!file.empty()) out += "\n" + file + ": " + Visible(ReadFile(dir_.Join(file)));
    return out;
  }

  testing::ScopedTempDir dir_;
  // Declared before page_, which is bound to its address, so the host is destroyed after the page.
  MemoryHost host_;
  varzel01 page_;
};

TEST_F(SaveFlowTest, AnswersDecideWhatIsWrittenAndRemembered) {
  // This folder makes the answer "D:\Exportacao  " pass the existence check, which takes the text
  // as typed. Trimming comes afterwards, so the export still goes to D:\Exportacao\.
  std::filesystem::create_directories(dir_.path() / "d/Exportacao  ");  // a name ending in spaces
  std::filesystem::create_directories(dir_.path() / "d/Exportacao/  ");
  std::filesystem::create_directories(dir_.path() / "d/Exportacao/sub");
  static const struct {
    const char* title;
    const char* settings_before;  // nullptr: no settings file yet
    // Joined to the folder without being examined: "sub\out.txt" lands in a subfolder, while
    // "C:\out.txt" becomes D:\Exportacao\C:\out.txt, which fails and leaves drive C: untouched.
    std::u16string name;
    // Each character outside the code page costs one "?": U+1F600 takes two UTF-16 units but gives
    // a single one, while the euro sign and the c with cedilla have bytes of their own, 0x80 and
    // 0xE7.
    std::u16string buffer;
    // Running out of answers is a cancel, so {} cancels the first box and {u"   "} is rejected
    // once and then cancelled.
    std::vector<std::u16string> answers;
    // Empty when there is no file to show, as with the name "full" in /dev: Linux's /dev/full
    // refuses each write for lack of space.
    std::string file;  // the file whose bytes are shown, relative to the scratch folder
    std::string expected;
  } kCases[] = {
      {"first save, no settings yet",
       nullptr,
       u"empresas.csv",
       u"a,b<br>",
       {u"D:\\Exportacao"},
       "d/Exportacao/empresas.csv",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\n"
       "d/Exportacao/empresas.csv: a,b<br>\\r\\n"},
      {"the stored folder is offered; its backslash is not doubled",
       "[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n",
       u"empresas.csv",
       u"x",
       {u"D:\\Exportacao\\"},
       "d/Exportacao/empresas.csv",
       "offers: [D:\\Exportacao\\]\nmessages:\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\n"
       "d/Exportacao/empresas.csv: x\\r\\n"},
      {"a missing folder is offered again until one exists",
       nullptr,
       u"e.csv",
       u"x",
       {u"C:\\Pelvar", u"C:\\Pelvar", u"D:\\Exportacao"},
       "d/Exportacao/e.csv",
       "offers: [C:\\Pelvar] [C:\\Pelvar] [C:\\Pelvar]\n"
       "messages: [Pasta não encontrada!] [Pasta não encontrada!]\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\n"
       "d/Exportacao/e.csv: x\\r\\n"},
      {"cancel on the first box",
       nullptr,
       u"e.csv",
       u"x",
       {},
       "d/Exportacao/e.csv",
       "offers: [C:\\Pelvar]\nmessages: [Operação Cancelada!]\nfailure: 0\n"
       "settings: <missing>\nd/Exportacao/e.csv: <missing>"},
      {"cancel after a rejected answer, which is offered again",
       "[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n",
       u"e.csv",
       u"x",
       {u"D:\\Nada", u""},
       "d/Exportacao/e.csv",
       "offers: [D:\\Exportacao\\] [D:\\Nada]\n"
       "messages: [Pasta não encontrada!] [Operação Cancelada!]\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\nd/Exportacao/e.csv: <missing>"},
      {"spaces only are an answer, not a cancel",
       nullptr,
       u"e.csv",
       u"x",
       {u"   "},
       "",
       "offers: [C:\\Pelvar] [   ]\n"
       "messages: [Pasta não encontrada!] [Operação Cancelada!]\nfailure: 0\nsettings: <missing>"},
      {"spaces around an answer without a final backslash are dropped",
       nullptr,
       u"e.csv",
       u"x",
       {u"D:\\Exportacao  "},
       "d/Exportacao/e.csv",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\n"
       "d/Exportacao/e.csv: x\\r\\n"},
      {"an answer ending in a backslash keeps its spaces",
       nullptr,
       u"e.csv",
       u"x",
       {u"D:\\Exportacao\\  "},
       "d/Exportacao/  e.csv",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=\"D:\\Exportacao\\  \"\\r\\n\n"
       "d/Exportacao/  e.csv: x\\r\\n"},
      {"a name with a subfolder of its own",
       nullptr,
       u"sub\\out.txt",
       u"x",
       {u"D:\\Exportacao"},
       "d/Exportacao/sub/out.txt",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\n"
       "d/Exportacao/sub/out.txt: x\\r\\n"},
      {"an empty text area gives CR LF alone",
       nullptr,
       u"e.csv",
       u"",
       {u"D:\\Exportacao"},
       "d/Exportacao/e.csv",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\nd/Exportacao/e.csv: \\r\\n"},
      {"line breaks as they stand, in the ANSI code page",
       nullptr,
       u"e.csv",
       u"a\r\nb\u20AC\u00E7\U0001F600",
       {u"D:\\Exportacao"},
       "d/Exportacao/e.csv",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 0\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\n"
       "d/Exportacao/e.csv: a\\r\\nb\\x80\\xE7?\\r\\n"},
      {"an empty name: the folder is remembered, then the folder alone fails",
       nullptr,
       u"",
       u"x",
       {u"D:\\Exportacao"},
       "",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 75\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n"},
      {"a name that is a full path fails after the folder is remembered",
       nullptr,
       u"C:\\out.txt",
       u"x",
       {u"D:\\Exportacao"},
       "c/out.txt",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 76\n"
       "settings: [Tarsico]\\r\\nPathExport=D:\\Exportacao\\\\r\\n\nc/out.txt: <missing>"},
      {"a full disk",
       nullptr,
       u"full",
       u"x",
       {u"/dev"},
       "",
       "offers: [C:\\Pelvar]\nmessages:\nfailure: 61\nsettings: "
       "[Tarsico]\\r\\nPathExport=/dev\\\\r\\n"},
  };
  for (const auto& c : kCases) {
    // The rows share one scratch folder, and several save to e.csv. Without these removals a
    // cancelled row would find the file of an earlier row instead of "<missing>". Removing a path
    // that does not exist is no error.
    std::filesystem::remove(Settings());
    if (!c.file.empty()) std::filesystem::remove(dir_.path() / c.file);
    if (c.settings_before != nullptr) dir_.WriteFile("component/VarzelInfo.ini", c.settings_before);
    const int code = Save(c.name, c.buffer, c.answers);
    EXPECT_EQ(Dump(code, c.file), c.expected) << c.title;
  }
}

TEST_F(SaveFlowTest, AnExistingFileIsReplacedWhole) {
  // Far longer than the six bytes that replace it, so a write that did not cut the old file would
  // leave a tail of "o".
  const std::string file = dir_.WriteFile("d/Exportacao/e.csv", std::string(1000, 'o'));
  ASSERT_EQ(Save(u"e.csv", u"novo", {u"D:\\Exportacao"}), 0);
  EXPECT_EQ(ReadFile(file), "novo\r\n");
}

TEST_F(SaveFlowTest, AFailedWriteKeepsTheEarlierFileAndTheFolderRemembered) {
  const std::string file = dir_.WriteFile("d/Exportacao/e.csv", "earlier\r\n");
  // Signal handling and the size limit below hold for a whole process, so they are set in a child
  // and do not reach the later saves.
  const int code = testing::InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Between the two writes of a save: the settings file needs 38 bytes and fits, the export
    // needs 100002 and does not. With SIGXFSZ ignored, going over the limit makes the write fail
    // instead of ending the process.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return Save(u"e.csv", std::u16string(100000, u'x'), {u"D:\\Exportacao"});
  });
  EXPECT_EQ(code, failure_code::kDiskFull);
  EXPECT_EQ(ReadFile(file), "earlier\r\n");
  EXPECT_EQ(ReadFile(Settings()), "[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n");
  // The one entry is e.csv itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "d/Exportacao"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left";

  // The next save starts afresh from the folder the failed one remembered.
  ASSERT_EQ(Save(u"e.csv", u"again", {u"D:\\Exportacao\\"}), 0);
  // Comes from the settings file, with the backslash that the failed save added to its answer.
  EXPECT_EQ(host_.questions.at(0).default_text, u"D:\\Exportacao\\");
  EXPECT_EQ(ReadFile(file), "again\r\n");
}

// Root is not held back by permission bits, so the saves here run as an ordinary user.
TEST_F(SaveFlowTest, PermissionFailures) {
  testing::OpenToAll(dir_.path());
  // Opened wide so that each refusal below comes from the one file or folder made read-only for
  // it, not from its surroundings.
  for (const char* folder : {"component", "d", "d/Exportacao"}) {
    std::filesystem::permissions(dir_.path() / folder, std::filesystem::perms::all);
  }
  const std::string settings_before = "[Tarsico]\r\nPathExport=D:\\Exportacao\\\r\n";
  dir_.WriteFile("component/VarzelInfo.ini", settings_before);
  ::chmod(Settings().c_str(), 0444);
  const std::string read_only = dir_.WriteFile("d/Exportacao/ro.csv", "kept");
  ::chmod(read_only.c_str(), 0444);

  // A settings file that cannot be written: silent, and the export is written all the same.
  EXPECT_EQ(testing::AsOrdinaryUser([&] {
              ::umask(0);
              return Save(u"new.csv", u"x", {u"D:\\Exportacao\\"});
            }),
            0);
  // The folder is stored before the export is written, so this file proves that the save went on
  // after the refused settings write.
  EXPECT_EQ(ReadFile(dir_.Join("d/Exportacao/new.csv")), "x\r\n");
  EXPECT_EQ(ReadFile(Settings()), settings_before);

  // A read-only export file stays as it was.
  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save(u"ro.csv", u"x", {u"D:\\Exportacao\\"}); }),
            failure_code::kAccessDenied);
  // The folder is still writable here, so swapping in a new file by renaming would have been
  // permitted; the refusal has to come from the file's own mode.
  EXPECT_EQ(ReadFile(read_only), "kept");

  // A folder that cannot be written to.
  std::filesystem::permissions(
      dir_.path() / "d/Exportacao",
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
          std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  // The name is new, so the save has to create an entry in the folder, which needs the write
  // permission just taken from group and others. Reading and entering stay allowed to others, so
  // the folder is still found.
  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save(u"n.csv", u"x", {u"D:\\Exportacao\\"}); }),
            failure_code::kAccessDenied);
  EXPECT_EQ(ReadFile(dir_.Join("d/Exportacao/n.csv")), "<missing>");
}

TEST_F(SaveFlowTest, TheButtonSavesTheFieldsAndRaisesAFailureAgain) {
  host_.set_value(Element::kTxtNomearq, u"empresas.csv");
  host_.set_value(Element::kTxtBuffer, u"r1<br>r2<br>");
  host_.answers = {u"D:\\Exportacao"};
  // An optional that holds false, ClickSave's result on completion, which is not the same as an
  // empty optional.
  EXPECT_EQ(page_.OnEvent(EventSource::kBtnSalvar, kDispidClick), std::optional<bool>(false));
  EXPECT_EQ(ReadFile(dir_.Join("d/Exportacao/empresas.csv")), "r1<br>r2<br>\r\n");
  // The save only reads the two fields; neither is cleared or reformatted.
  EXPECT_EQ(host_.value(Element::kTxtNomearq), u"empresas.csv");
  EXPECT_EQ(host_.value(Element::kTxtBuffer), u"r1<br>r2<br>");
  EXPECT_TRUE(host_.messages.empty());

  // A cancel completes the click like a save does: false again, with one message as the only
  // trace.
  host_.answers = {};
  EXPECT_EQ(page_.OnEvent(EventSource::kBtnSalvar, kDispidClick), std::optional<bool>(false));
  EXPECT_EQ(host_.messages.size(), 1u);

  // With no name the path is the folder alone, so the write fails after the answer was accepted.
  host_.set_value(Element::kTxtNomearq, u"");
  host_.answers = {u"D:\\Exportacao"};
  try {
    page_.OnEvent(EventSource::kBtnSalvar, kDispidClick);
    // Reached only when OnEvent returns normally; a raised Failure goes straight to the handler
    // below.
    ADD_FAILURE() << "the failed save reached the host as a success";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), failure_code::kNotAFile);
  }
}

}  // namespace
}  // namespace brumo01
