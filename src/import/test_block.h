// One company block of a report, line by line, in UTF-16 as the list holds it,
// for the tests of the conversion and of its table.
#ifndef BRUMO01_IMPORT_TEST_BLOCK_H_
#define BRUMO01_IMPORT_TEST_BLOCK_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace brumo01::test_block {

// A report line with each text starting at its 1-based column.
inline std::u16string Cols(
    std::initializer_list<std::pair<std::size_t, std::u16string_view>> parts) {
  // A column must be at least 1, as 0 would wrap around in column - 1. The gap before a text is
  // filled with spaces only when the line is still shorter: after "0001", column 16 pads the line
  // from 4 to 15 characters. A text placed over an earlier one replaces it.
  std::u16string line;
  for (const auto& [column, text] : parts) {
    if (line.size() < column - 1) line.resize(column - 1, u' ');
    line.replace(column - 1, text.size(), text);
  }
  return line;
}

inline const std::u16string kTitleLine =
    u"      RELATORIO CADASTRO DE EMPRESAS                 PAG.   1";
// A header line as much as the title is: the next entry is taken as a first line, whatever it
// holds.
inline const std::u16string kRule(60, u'-');
// An entry the walk skips without telling the listener.
inline const std::u16string kEquals(60, u'=');
inline const std::u16string kFirst = Cols({{1, u"0001"}, {16, u"ACME Comércio Ltda"}});
inline const std::u16string kSecond = Cols({{1, u"0002"}, {16, u"Beta & Filhos"}});
// The label at column 82 fills it up to 87, so the value at 88 follows with no space between.
inline const std::u16string kEnd =
    Cols({{1, u"END.:"}, {6, u"Rua das Flores 12"}, {82, u"BAIRRO"}, {88, u"Centro"}});
inline const std::u16string kCidade =
    Cols({{1, u"CIDADE"}, {16, u"São Paulo"}, {82, u"UF:"}, {88, u"SP"}});
inline const std::u16string kCnpj = Cols({{1, u"C.N.P.J.:"},
                                          {10, u"12.345.678/0001-90"},
                                          {41, u"INSC.EST.:"},
                                          {55, u"111.222.333"},
                                          {82, u"FONE:"},
                                          {88, u"11 5555-0000"}});
inline const std::u16string kTipo = Cols({{1, u"TIPO EMPRESA:"},
                                          {14, u"MATRIZ"},
                                          {41, u"ATIVIDADE:"},
                                          {55, u"COMERCIO"},
                                          {82, u"PORTE:"},
                                          {92, u"ME"}});
inline const std::u16string kRegime = Cols({{1, u"REGIME:"},
                                            {9, u"SIMPLES"},
                                            {41, u"OPCAO:"},
                                            {51, u"2020"},
                                            {82, u"SITUACAO:"},
                                            {94, u"ATIVA"}});
// "CPF:" has no dots, so it does not match "C.P." and the line counts for "RESP." alone.
inline const std::u16string kResp =
    Cols({{1, u"RESP.:"}, {7, u"Maria Conceição"}, {82, u"CPF:"}, {90, u"123.456.789-00"}});
// The line that finishes a record; a block without it leaves neither record nor row.
inline const std::u16string kCp =
    Cols({{1, u"C.P.:"}, {8, u"01234-000"}, {41, u"EMAIL:"}, {47, u"contato@acme.com.br"}});

}  // namespace brumo01::test_block

#endif  // BRUMO01_IMPORT_TEST_BLOCK_H_
