// The table of an import's records, as the component hands it to a host: one row
// per record written to the text area, in the same order, each of kTableColumns
// cells.
//
// The first 19 cells are the slots of the record layout, each the field its
// labelled line gave (cut and trimmed exactly as the record's field), empty when
// the block had no such line; a line met again in a block leaves the first one's
// cells. The last, "problemas", says in Portuguese what the block lacked or had
// twice, or that it began without a header, then which of its lines commas
// outside double quotes split (when the import knows where its entries stood);
// it is empty for a block whose labelled lines each came once, none split.
#ifndef BRUMO01_HOST_RECORD_TABLE_H_
#define BRUMO01_HOST_RECORD_TABLE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brumo01 {

inline constexpr std::size_t kTableColumnCount = 20;
inline constexpr std::size_t kTableSlotCount = 19;

// The columns' names, in order: what the slot holds in a registry report.
inline constexpr std::array<std::string_view, kTableColumnCount> kTableColumns = {
    "codigo",   "razao_social", "endereco",  "bairro",
    "cidade",   "uf",           "cnpj",      "inscricao_estadual",
    "telefone", "tipo_empresa", "atividade", "porte",
    "regime",   "opcao",        "situacao",  "responsavel",
    "cpf",      "cep",          "email",     "problemas"};

// The same columns in words, as a person reads them.
inline constexpr std::array<std::string_view, kTableColumnCount> kTableLabels = {
    "Código",    "Razão social",
    "Endereço",  "Bairro",
    "Cidade",    "UF",
    "CNPJ",      "Inscrição estadual",
    "Telefone",  "Tipo de empresa",
    "Atividade", "Porte",
    "Regime",    "Opção",
    "Situação",  "Responsável",
    "CPF",       "CEP",
    "E-mail",    "Problemas"};

// A batch of rows, viewed. Row r is narrow (wide[r] == 0: its cells are ANSI
// code page bytes, in `bytes`) or wide (its cells are UTF-16, in `units`). ends
// holds kTableColumnCount numbers per row: where each cell ends in its row's
// text, counted from the start of `bytes` or `units`; a cell starts where the
// one before it in the same text ended (the first at bytes_from or units_from).
struct TableRows {
  std::size_t count = 0;
  const std::uint8_t* wide = nullptr;
  const std::uint64_t* ends = nullptr;
  std::string_view bytes;
  std::u16string_view units;
  // Where the first narrow and the first wide row's first cells start.
  std::uint64_t bytes_from = 0;
  std::uint64_t units_from = 0;

  // The rows in `parts` batches of their own, one after the other, as even as
  // rows go (fewer when there are fewer rows).
  std::vector<TableRows> Split(std::size_t parts) const {
    std::vector<TableRows> split;
    if (count == 0) return split;
    parts = std::max<std::size_t>(1, std::min(parts, count));
    split.reserve(parts);
    std::uint64_t at_bytes = bytes_from;
    std::uint64_t at_units = units_from;
    std::size_t first = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t last = count * (p + 1) / parts;
      TableRows part = *this;
      part.count = last - first;
      part.wide = wide + first;
      part.ends = ends + first * kTableColumnCount;
      part.bytes_from = at_bytes;
      part.units_from = at_units;
      for (std::size_t r = first; r < last; ++r) {
        (wide[r] != 0 ? at_units : at_bytes) = ends[r * kTableColumnCount + kTableColumnCount - 1];
      }
      split.push_back(part);
      first = last;
    }
    return split;
  }

  // Calls `narrow(cells)` or `wide(cells)` for each row in order, with its cells
  // as an array of kTableColumnCount views.
  template <typename Narrow, typename Wide>
  void ForEach(Narrow&& narrow, Wide&& wide_row) const {
    std::uint64_t at_bytes = bytes_from;
    std::uint64_t at_units = units_from;
    for (std::size_t r = 0; r < count; ++r) {
      const std::uint64_t* end = ends + r * kTableColumnCount;
      if (wide[r] != 0) {
        std::array<std::u16string_view, kTableColumnCount> cells;
        for (std::size_t c = 0; c < kTableColumnCount; ++c) {
          cells[c] = units.substr(at_units, end[c] - at_units);
          at_units = end[c];
        }
        wide_row(cells);
      } else {
        std::array<std::string_view, kTableColumnCount> cells;
        for (std::size_t c = 0; c < kTableColumnCount; ++c) {
          cells[c] = bytes.substr(at_bytes, end[c] - at_bytes);
          at_bytes = end[c];
        }
        narrow(cells);
      }
    }
  }
};

// Where a table goes. OnRows comes on the thread of the import, the rows of each
// record after the record has gone to the text area; a failure it raises ends the
// import as a failure of the host does.
class TableSink {
 public:
  virtual ~TableSink() = default;
  virtual void OnRows(const TableRows& rows) = 0;
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_RECORD_TABLE_H_
