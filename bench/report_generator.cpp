#include "report_generator.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report_vocabulary.h"

namespace brumo01::bench {

namespace {

// Appends the report to a buffer and hands the buffer to the output in large pieces.
class ReportWriter {
 public:
  ReportWriter(const ReportSink& sink, std::uint64_t seed) : sink_(sink), random_(seed) {
    buffer_.reserve(kFlushAt + 64 * 1024);
  }

  // Writes whole blocks until at least `size` bytes are out. False when the output failed.
  bool Write(std::uint64_t size) {
    int page = 0;
    int blocks_left_on_page = 0;
    std::uint64_t code = 1000 + random_.Below(1000);
    while (written_ + buffer_.size() < size) {
      if (blocks_left_on_page == 0) {
        PageHeader(++page);
        blocks_left_on_page = 6 + static_cast<int>(random_.Below(6));
      }
      --blocks_left_on_page;
      code += 1 + random_.Below(30);
      Block(code);
      if (buffer_.size() >= kFlushAt && !Flush()) return false;
    }
    return Flush();
  }

 private:
  static constexpr std::size_t kFlushAt = 4 << 20;
  static constexpr std::size_t kRuleWidth = 110;

  bool Flush() {
    if (!buffer_.empty() && !sink_(buffer_)) return false;
    written_ += buffer_.size();
    buffer_.clear();
    return true;
  }

  void Text(std::string_view s) { buffer_.append(s); }
  void Char(char c) { buffer_.push_back(c); }
  // Pads the line with spaces up to a 1-based column; a value that ran long pushes on.
  void Column(std::size_t column) {
    const std::size_t at = buffer_.size() - origin_ + 1;
    if (at < column) buffer_.append(column - at, ' ');
  }
  void Digits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Char(static_cast<char>('0' + random_.Below(10)));
  }
  void Number(std::uint64_t n, std::size_t width) {
    char digits[24];
    std::size_t len = 0;
    do {
      digits[len++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    for (std::size_t i = len; i < width; ++i) Char('0');
    while (len > 0) Char(digits[--len]);
  }
  void Date() {
    Number(1 + random_.Below(28), 2);
    Char('/');
    Number(1 + random_.Below(12), 2);
    Char('/');
    Number(1980 + random_.Below(45), 4);
  }

  // Column 1 is the line's first character after its indent (and after an opening quote):
  // that is where the converter counts from, once it has dropped the leading spaces.
  void BeginLine() {
    buffer_.append(indent_, ' ');
    origin_ = buffer_.size();
  }
  void EndLine() {
    if (random_.Chance(100)) Column(kRuleWidth);  // padded out like a printed page
    const std::size_t pick = random_.Below(100);
    Text(pick < 97 ? std::string_view("\r\n") : pick < 99 ? std::string_view("\n") : "\r");
  }
  void Rule(char c) {
    BeginLine();
    buffer_.append(kRuleWidth, c);
    EndLine();
  }
  // Now and then a line is written as one quoted field, so its commas reach the converter.
  void OpenQuote(bool quoted) {
    if (!quoted) return;
    Char('"');
    origin_ = buffer_.size();
  }
  void CloseQuote(bool quoted) {
    if (quoted) Char('"');
  }

  void PageHeader(int page) {
    if (page > 1) {
      BeginLine();
      EndLine();
      Char('\f');
    }
    Rule('=');
    BeginLine();
    Text("ESCRITORIO CONTABIL MODELO");
    Column(40);
    Text("RELATORIO CADASTRO DE EMPRESAS");
    Column(95);
    Text("PAGINA: ");
    Number(static_cast<std::uint64_t>(page), 5);
    EndLine();
    BeginLine();
    Text("EMISSAO: 31/01/2024 08:15");
    Column(95);
    Text("ORDEM: CODIGO");
    EndLine();
    Rule('=');
    BeginLine();
    Text("CODIGO");
    Column(16);
    Text("RAZAO SOCIAL");
    EndLine();
    Rule('-');
  }

  // A company name, sometimes in mixed case, sometimes with a comma or a rare character.
  void Name(bool allow_comma) {
    const std::size_t start = buffer_.size();
    Text(random_.Pick(words_.business));
    Char(' ');
    Text(random_.Pick(words_.proper));
    if (allow_comma && random_.Chance(50)) Char(',');
    Char(' ');
    Text(random_.Pick(words_.suffix));
    if (random_.Chance(5)) Text(random_.Pick(words_.rare));
    if (random_.Chance(50)) {
      // Mixed case as some offices type it: first letter of each word stays upper.
      bool first = true;
      for (std::size_t i = start; i < buffer_.size(); ++i) {
        const char c = buffer_[i];
        if (c >= 'A' && c <= 'Z' && !first) buffer_[i] = static_cast<char>(c + 32);
        first = c == ' ';
      }
    }
  }
  void Person() {
    Text(random_.Pick(words_.first_name));
    Char(' ');
    Text(random_.Pick(words_.last_name));
    if (random_.Chance(400)) {
      Char(' ');
      Text(random_.Pick(words_.last_name));
    }
  }
  // Writes a labelled line; with a small chance it is left out or written twice.
  template <typename Body>
  void Labelled(Body body) {
    if (random_.Chance(20)) return;
    const int times = random_.Chance(10) ? 2 : 1;
    for (int i = 0; i < times; ++i) {
      BeginLine();
      body();
      EndLine();
      if (random_.Chance(8)) {  // a stray blank line or a line of spaces
        BeginLine();
        buffer_.append(random_.Below(4), ' ');
        EndLine();
      }
    }
  }
  // The label in upper case, or now and then as somebody typed it.
  void Label(std::string_view upper, std::string_view lower) {
    Text(random_.Chance(10) ? lower : upper);
  }

  void Block(std::uint64_t code) {
    indent_ = random_.Chance(20) ? 1 + random_.Below(3) : 0;

    // First line: code in columns 1-15, name from 16.
    BeginLine();
    bool quoted = random_.Chance(30);
    OpenQuote(quoted);
    if (random_.Chance(100)) {
      Number(code / 10 % 100, 2);
      Char('.');
      Number(code / 10 % 1000, 3);
      Char('-');
      Number(code % 10, 1);
    } else {
      Number(code, 6);
    }
    Column(16);
    Name(true);
    CloseQuote(quoted);
    EndLine();

    Labelled([&] {
      // Brazilian addresses put a comma before the number: usually bare, so the line
      // arrives as two fields; sometimes the whole line is quoted.
      const std::size_t style = random_.Below(100);
      const bool q = style < 15;
      OpenQuote(q);
      Label("END.:", "End.:");
      Column(7);
      Text(random_.Pick(words_.street_kind));
      Char(' ');
      Text(random_.Pick(words_.street));
      if (style < 55) {
        Text(", ");
      } else if (style < 56) {
        // A quoted piece after a bare comma, with text after its closing quote.
        Text(",\"");
        Number(1 + random_.Below(3000), 1);
        Text(", FUNDOS\"");
      } else {
        Char(' ');
      }
      Number(1 + random_.Below(3000), 1);
      Text(random_.Pick(words_.complement));
      Column(82);
      Text("BAIR.:");
      Column(88);
      Text(random_.Pick(words_.district));
      CloseQuote(q);
    });
    const std::size_t place = random_.Below(words_.city.size());
    Labelled([&] {
      Label("CIDADE", "Cidade");
      Text(".......:");
      Column(16);
      Text(words_.city[place]);
      if (random_.Chance(2)) Char('\t');
      Column(81);
      Text("UF:");
      Column(88);
      Text(words_.state[place]);
    });
    Labelled([&] {
      Text("C.N.P.J:");
      Column(10);
      Digits(2);
      Char('.');
      Digits(3);
      Char('.');
      Digits(3);
      Text("/000");
      Digits(1);
      Char('-');
      Digits(2);
      Column(41);
      Text("INSC.ESTADUAL");
      Column(55);
      if (random_.Chance(200)) {
        Text("ISENTO");
      } else {
        Digits(3);
        Char('.');
        Digits(3);
        Char('.');
        Digits(3);
        Char('.');
        Digits(3);
      }
      Column(81);
      Text("FONE:");
      Column(88);
      Char('(');
      Digits(2);
      Text(") ");
      Digits(4);
      Char('-');
      Digits(4);
    });
    Labelled([&] {
      Label("TIPO EMPRESA:", "Tipo Empresa:");
      Column(15);
      Text(random_.Pick(words_.kind));
      Column(41);
      Text("NATUREZA:");
      Column(55);
      Text(random_.Pick(words_.nature));
      Column(81);
      Text("ATIVIDADE:");
      Column(92);
      Digits(4);
      Char('-');
      Digits(1);
      Char('/');
      Digits(2);
    });
    Labelled([&] {
      Label("REGIME:", "Regime:");
      Column(9);
      Text(random_.Pick(words_.regime));
      Column(41);
      Text("OPCAO:");
      Column(51);
      Text(random_.Pick(words_.yes_no));
      Column(81);
      Text("DATA OPCAO:");
      Column(94);
      Date();
    });
    Labelled([&] {
      Label("RESP.:", "Resp.:");
      Column(8);
      Person();
      Column(81);
      Text("CPF:");
      Column(90);
      Digits(3);
      Char('.');
      Digits(3);
      Char('.');
      Digits(3);
      Char('-');
      Digits(2);
    });
    Labelled([&] {
      // The capital has a decimal comma: bare it splits the line, quoted it reaches the
      // converter and turns into "-".
      const std::size_t style = random_.Below(100);
      const bool q = style < 30;
      OpenQuote(q);
      Label("C.P.:", "c.p.:");
      Column(8);
      Text("R$ ");
      Number(1 + random_.Below(999), 1);
      Char('.');
      Number(random_.Below(1000), 3);
      Text(style < 70 ? "," : ".");
      Number(random_.Below(100), 2);
      Column(41);
      Text(random_.Chance(500) ? "DATA: " : "INÍC.:");
      Column(47);
      Date();
      CloseQuote(q);
    });
    indent_ = 0;
    // The rule that ends the block is the header in front of the next one; a missing
    // rule lets the next block run on without its first two fields.
    if (!random_.Chance(5)) Rule('-');
  }

  const ReportSink& sink_;
  Random random_;
  Words words_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  std::size_t origin_ = 0;
  std::size_t indent_ = 0;
};

}  // namespace

bool GenerateReport(std::uint64_t size, std::uint64_t seed, const ReportSink& sink) {
  return ReportWriter(sink, seed).Write(size);
}

std::string GenerateReport(std::uint64_t size, std::uint64_t seed) {
  std::string report;
  report.reserve(size + 4096);
  GenerateReport(size, seed, [&report](std::string_view piece) {
    report.append(piece);
    return true;
  });
  return report;
}

}  // namespace brumo01::bench
