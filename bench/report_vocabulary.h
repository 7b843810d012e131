// The generated reports' vocabulary and their random source: word lists in
// Windows-1252 (written here in UTF-8, turned once at start) and a generator that
// gives the same sequence on every machine for a seed.
#ifndef BRUMO01_BENCH_REPORT_VOCABULARY_H_
#define BRUMO01_BENCH_REPORT_VOCABULARY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace brumo01::bench {

// xoshiro256**: fast, and the same sequence on every machine for a seed.
class Random {
 public:
  // Spreads the seed over the four state words with splitmix64 steps. The mixing is one-to-one and
  // the four inputs differ, so at most one word can be zero; seed 0 therefore works like any
  // other.
  explicit Random(std::uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
  }

  // The result and `t` are taken from state_[1] before the XORs change it. The order of these
  // steps fixes the sequence, so a change here gives different reports for the same seed.
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // A number in [0, n) for n below 2^32; the slight bias of the multiply does not matter here.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(((Next() >> 32) * n) >> 32); }
  // True with a chance of per_mille in 1000.
  bool Chance(int per_mille) { return Below(1000) < static_cast<std::size_t>(per_mille); }

  // Takes one draw whatever the list's length. The list must not be empty, since Below(0) gives 0
  // and there is no item 0. An entry listed twice is picked twice as often.
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  // k must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined for a 64-bit
  // value.
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  // Must not become all zero, because Next would then return 0 forever.
  std::array<std::uint64_t, 4> state_{};
};

// `utf8` in Windows-1252.
std::string ToWindows1252(std::string_view utf8);
// Each of `words` in Windows-1252.
std::vector<std::string> List(std::initializer_list<std::string_view> words);

// The word lists a report is made of. Made once: each list is turned at start.
struct Words {
  // The entries in these lists hold no commas: the generator places commas itself, and one inside
  // a word would split an unquoted line into a further field. Its mixed-case step lowers A to Z
  // only, so "COMÉRCIO DE ALIMENTOS" becomes "ComÉrcio De Alimentos".
  std::vector<std::string> business = List({"PADARIA",
                                            "COMÉRCIO DE ALIMENTOS",
                                            "INDÚSTRIA METALÚRGICA",
                                            "SERVIÇOS GERAIS",
                                            "CONSTRUÇÕES",
                                            "AÇOUGUE",
                                            "TRANSPORTES",
                                            "DISTRIBUIDORA",
                                            "CONFECÇÕES",
                                            "MÁQUINAS",
                                            "ELETRÔNICOS",
                                            "FARMÁCIA",
                                            "AUTO PEÇAS",
                                            "PAPELARIA",
                                            "MERCEARIA",
                                            "LANCHONETE",
                                            "CONTABILIDADE",
                                            "MADEIREIRA",
                                            "SERRALHERIA",
                                            "CALÇADOS",
                                            "ÓTICA",
                                            "CERÂMICA",
                                            "INFORMÁTICA",
                                            "LATICÍNIOS",
                                            "AGROPECUÁRIA",
                                            "VIDRAÇARIA",
                                            "ESTOFADOS",
                                            "GRÁFICA"});
  std::vector<std::string> proper =
      List({"SÃO JOÃO",      "SANTA LUZIA", "BOA ESPERANÇA", "NOSSA SENHORA APARECIDA",
            "IRMÃOS ARAÚJO", "GONÇALVES",   "MAGALHÃES",     "CONCEIÇÃO",
            "ASSUNÇÃO",      "BRASÍLIA",    "PARAÍSO",       "ITAÚNA",
            "JOSÉ & FILHOS", "DOM PEDRO",   "TRÊS CORAÇÕES", "ESTRELA DO NORTE",
            "VITÓRIA",       "ANDRADE",     "ROMÃO",         "MONTE SIÃO",
            "PIRACICABA",    "GUARÁ",       "UNIÃO",         "PROGRESSO",
            "AVENIDA"});
  // Repeats are weights: "LTDA" fills 3 of 9 places, so a third of the picks give it.
  std::vector<std::string> suffix =
      List({"LTDA", "LTDA", "LTDA", "ME", "EIRELI", "S/A", "& CIA LTDA", "LTDA - EPP", "MEI"});
  std::vector<std::string> street_kind =
      List({"RUA", "RUA", "AV.", "AVENIDA", "TRAVESSA", "PRAÇA", "ALAMEDA", "ESTRADA", "ROD."});
  // The longest street has 43 characters. After "TRAVESSA " from column 7 it ends at column 58; ",
  // ", a four-digit number and an 11-character complement then end at column 75, short of the
  // district label at column 82.
  std::vector<std::string> street = List(
      {"DAS FLORES", "SÃO BENTO", "BARÃO DE MAUÁ", "MARECHAL DEODORO", "XV DE NOVEMBRO",
       "DOM PEDRO II", "JOSÉ BONIFÁCIO", "DA CONCEIÇÃO", "SETE DE SETEMBRO", "TIRADENTES",
       "GETÚLIO VARGAS", "DOS ANDRADAS", "PRESIDENTE JUSCELINO KUBITSCHEK DE OLIVEIRA",
       "SANTOS DUMONT", "DA ABOLIÇÃO", "CORONEL JOÃO PESSOA", "DR. ANTÔNIO PRADO", "DOS IPÊS"});
  // Written straight after the house number, so each entry that is not empty brings its own
  // leading space: 120 gives "120 - SALA 12". Three of the ten are empty, which leaves the number
  // alone.
  std::vector<std::string> complement =
      List({"", "", "", " - SALA 12", " - LOJA 2", " FUNDOS", " - GALPÃO 3", " - 1º ANDAR",
            " APTO 31", " - BLOCO B"});
  std::vector<std::string> district =
      List({"CENTRO", "CENTRO", "JARDIM AMÉRICA", "VILA NOVA", "SÃO CRISTÓVÃO", "BELA VISTA",
            "SANTA CECÍLIA", "CONSOLAÇÃO", "JARDIM SÃO LUÍS", "ÁGUA VERDE", "BOQUEIRÃO"});
  // Runs parallel to `state`: the generator draws one index below city.size() and uses it in both
  // lists. Add, remove or move entries in both together.
  std::vector<std::string> city =
      List({"SÃO PAULO", "CURITIBA", "BELÉM", "GOIÂNIA", "MACEIÓ", "FLORIANÓPOLIS", "VITÓRIA",
            "SÃO LUÍS", "JOÃO PESSOA", "CUIABÁ", "MARINGÁ", "JUNDIAÍ", "SÃO JOSÉ DOS CAMPOS",
            "RIBEIRÃO PRETO", "CAXIAS DO SUL", "UBERLÂNDIA", "NITERÓI", "GUARAPUAVA"});
  // The repeats here are not weights but keep the index in step with `city`: index 7 is "SÃO LUÍS"
  // and "MA". A list shorter than `city` would be read past its end.
  std::vector<std::string> state = List({"SP", "PR", "PA", "GO", "AL", "SC", "ES", "MA", "PB", "MT",
                                         "PR", "SP", "SP", "SP", "RS", "MG", "RJ", "PR"});
  std::vector<std::string> kind = List({"MATRIZ", "MATRIZ", "FILIAL"});
  // Printed from column 55 with the next label at column 81. The longest entry, 25 characters,
  // ends at column 79 and leaves one space; a longer one would touch or push that label.
  std::vector<std::string> nature = List({"SOCIEDADE EMPRESÁRIA LTDA", "EMPRESÁRIO INDIVIDUAL",
                                          "SOCIEDADE ANÔNIMA", "MICROEMPREENDEDOR", "COOPERATIVA"});
  std::vector<std::string> regime =
      List({"SIMPLES NACIONAL", "SIMPLES NACIONAL", "LUCRO PRESUMIDO", "LUCRO REAL", "MEI"});
  std::vector<std::string> yes_no = List({"SIM", "NÃO"});
  std::vector<std::string> first_name =
      List({"JOSÉ", "JOÃO", "MARIA", "ANTÔNIO", "ANA", "FRANCISCO", "LUCIANA", "SEBASTIÃO",
            "CONCEIÇÃO", "MÁRCIO", "PATRÍCIA", "RAIMUNDO", "INÊS", "CÉSAR", "FÁBIO", "LÚCIA"});
  // The generator adds a second pick from this list to 40% of the people, so the same surname can
  // appear twice in one name.
  std::vector<std::string> last_name =
      List({"DA SILVA", "DOS SANTOS", "GONÇALVES", "ARAÚJO", "MAGALHÃES", "DE ASSUNÇÃO", "PEREIRA",
            "FALCÃO", "BRAGANÇA", "CONCEIÇÃO", "DE OLIVEIRA", "LEMOS", "GUSMÃO"});
  // Rare characters of the code page: the ones outside Latin-1 and the five it leaves
  // undefined, which must come through unchanged as well.
  std::vector<std::string> rare = [] {
    // These are appended directly to a company's suffix, hence their leading spaces.
    std::vector<std::string> out = List({" Nº 1", " – FILIAL", " “NOVO”", " €", " 1ª"});
    // Added after List has run, because a lone byte such as 0x81 is not valid UTF-8 and the
    // decoder would take it for the start of a longer sequence.
    for (char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) out.push_back(std::string(1, byte));
    return out;
  }();
};

}  // namespace brumo01::bench

#endif  // BRUMO01_BENCH_REPORT_VOCABULARY_H_
