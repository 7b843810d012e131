// Varzel01TestPeer: lets tests call the page's own operations directly.
#ifndef BRUMO01_PAGE_VARZEL01_TEST_PEER_H_
#define BRUMO01_PAGE_VARZEL01_TEST_PEER_H_

#include <string>
#include <string_view>

#include "page/varzel01.h"

namespace brumo01 {

// Forwards handler and settings calls unchanged to the page operation of the same name, so they
// bypass OnEvent and its table of bindings. It holds no state but a reference, so the page must
// outlive it.
class Varzel01TestPeer {
 public:
  explicit Varzel01TestPeer(varzel01& page) : page_(page) {}
  bool Btn_Salvar_onclick() { return page_.Btn_Salvar_onclick(); }
  std::u16string Le_Ini(std::u16string_view section, std::u16string_view key,
                        std::u16string_view file) {
    return page_.Le_Ini(section, key, file);
  }
  void Grava_Ini(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                 std::u16string_view file) {
    page_.Grava_Ini(section, key, value, file);
  }
  bool FUpld_varzel_onchange() { return page_.FUpld_varzel_onchange(); }
  void Processa_Relatorio() { page_.Processa_Relatorio(); }
  // Looks at the pointer itself: asking through colLinhas() would create the list and change the
  // answer.
  bool has_col_linhas() const { return page_.col_linhas_ != nullptr; }

 private:
  varzel01& page_;
};

}  // namespace brumo01

#endif  // BRUMO01_PAGE_VARZEL01_TEST_PEER_H_
