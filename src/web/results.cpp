/*
 * Builds what the page shows after an event: the text of a failure, the place of a saved file and
 * the summary of an import. FailureText picks its words from a constant table by code, with one
 * case decided by the path as well. SavedFile asks the file system whether the file is there,
 * while AccountJson only reshapes the account it is given. Text from outside is turned into UTF-8
 * before it enters the results, and no state is kept between calls.
 */
#include "web/results.h"

#include <climits>
#include <cstdlib>
#include <map>

#include "platform/codepage/printable.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::web {

namespace {

// A row of kWords: `meaning` and `what_to_do` are whole sentences, and FailureText puts each on a
// line of its own.
struct Words {
  int code;
  const char* meaning;
  const char* what_to_do;
};

namespace fc = failure_code;

// Every code of the failure table, in the person's words.
constexpr Words kWords[] = {
    {fc::kBadCall, "O componente recebeu um valor que não pode usar.",
     "Recarregue a página e tente de novo."},
    {fc::kOutOfMemory, "Faltou memória para terminar.",
     "Feche outros programas ou abas e tente de novo, ou importe um relatório menor."},
    {fc::kSubscriptOutOfRange, "O componente procurou uma linha fora da lista do relatório.",
     "Escolha o relatório de novo."},
    {fc::kTypeMismatch, "O componente recebeu um valor de tipo errado.",
     "Recarregue a página e tente de novo."},
    {fc::kPageGone, "A página foi fechada enquanto o evento esperava por ela.",
     "Recarregue a página."},
    {fc::kBadFileName,
     "O sistema de arquivos não aceita esse nome (vazio, longo demais ou com caracteres "
     "proibidos).",
     "Em Nome do arquivo, digite um nome simples, por exemplo empresas.txt."},
    {fc::kFileNotFound, "O arquivo não existe nessa pasta.",
     "Verifique o nome do arquivo e a pasta."},
    {fc::kIoError, "O disco falhou ao ler ou gravar.", "Verifique o disco e tente de novo."},
    {fc::kDiskFull, "O disco está cheio, ou o arquivo passa do tamanho permitido.",
     "Libere espaço ou escolha outra pasta; um arquivo anterior com esse nome ficou como estava."},
    {fc::kAccessDenied, "Não há permissão para abrir ou gravar esse arquivo ou pasta.",
     "Escolha uma pasta em que você possa gravar, ou peça acesso a ela."},
    {fc::kNotAFile, "Há uma pasta (ou algo que não é um arquivo comum) com esse nome.",
     "Em Nome do arquivo, digite outro nome."},
    {fc::kPathNotFound, "Uma pasta ou unidade do caminho não existe.",
     "Verifique a pasta; em Nome do arquivo, digite só o nome do arquivo de exportação, sem "
     "pastas, por exemplo empresas.txt."},
    {fc::kNotBound, "A página não está ligada ao componente.", "Recarregue a página."},
    {fc::kAutomationError, "O componente falhou sem um código próprio.",
     "Recarregue a página; se voltar a acontecer, veja as mensagens do comando varzel serve."},
};

}  // namespace

std::string FailureText(int code, std::u16string_view tried) {
  std::string text = "Falha no evento: erro " + std::to_string(code);
  const Words* words = nullptr;
  for (const Words& w : kWords) {
    if (w.code == code) words = &w;
  }
  // A save under an empty name tries the folder itself: what went wrong is the
  // empty name, not a folder in the way.
  const bool no_name = code == failure_code::kNotAFile && !tried.empty() &&
                       (tried.back() == u'\\' || tried.back() == u'/');
  if (no_name) {
    text +=
        "\nNome do arquivo está vazio: o caminho tentado é o da própria pasta.\n"
        "O que fazer: Em Nome do arquivo, digite o nome do arquivo de exportação, por exemplo "
        "empresas.txt.";
  } else if (words != nullptr) {
    text += "\n";
    text += words->meaning;
    text += "\nO que fazer: ";
    text += words->what_to_do;
  } else {
    // Reached by a code without a row in kWords, so a new failure code still gives a complete
    // text, only a vague one.
    text +=
        "\nUm erro sem descrição conhecida.\nO que fazer: veja as mensagens do comando varzel "
        "serve.";
  }
  if (!tried.empty()) text += "\nCaminho tentado: " + codepage::ToUtf8Text(tried);
  return text;
}

std::optional<nlohmann::json> SavedFile(std::u16string_view file, std::uint64_t bytes) {
  const std::optional<std::string> mapped = files::MapPath(file);
  if (!mapped) return std::nullopt;
  char real[PATH_MAX];
  // realpath fails when the file does not exist, so it serves as the existence check as well as
  // resolving symbolic links and dot segments. A buffer passed to it must hold PATH_MAX bytes.
  if (::realpath(mapped->c_str(), real) == nullptr) return std::nullopt;
  // A path on disk may hold any bytes, while the JSON library's dump() throws by default on a
  // string that is not UTF-8; hence the path is converted rather than put in raw. `bytes` is the
  // caller's count, not measured on the file.
  return nlohmann::json{{"file", codepage::ToUtf8Text(file)},
                        {"path", codepage::ToUtf8Text(codepage::FromUtf8(real))},
                        {"bytes", bytes}};
}

nlohmann::json AccountJson(const ReportAccount& account, std::uint64_t added,
                           std::optional<std::uint64_t> total, std::size_t max_findings) {
  std::map<std::string_view, std::uint64_t> kinds;
  // Starts as an array so that an account without findings, or a limit of 0, gives [] and not
  // null.
  nlohmann::json shown = nlohmann::json::array();
  for (const ReportFinding& finding : account.findings) {
    // Counted before the limit is looked at, so "kinds" covers the findings left out of the list
    // too: three findings with a limit of 2 list two, but their counts add up to 3.
    ++kinds[finding.kind];
    if (shown.size() < max_findings) {
      shown.push_back({{"kind", finding.kind},
                       {"line", finding.line},
                       {"excerpt", codepage::Printable(codepage::ToUtf8Text(finding.excerpt))}});
    }
  }
  nlohmann::json by_kind = nlohmann::json::object();
  for (const auto& [kind, count] : kinds) by_kind[std::string(kind)] = count;
  return {{"added", added},
          {"total", total ? nlohmann::json(*total) : nlohmann::json(nullptr)},
          {"lines", account.lines},
          {"items", account.items},
          {"header_lines", account.header_lines},
          {"records", account.records},
          {"finding_count", account.findings.size()},
          {"kinds", std::move(by_kind)},
          {"findings", std::move(shown)}};
}

}  // namespace brumo01::web
