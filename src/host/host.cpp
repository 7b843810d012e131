/*
 * Gives each page element its id text, with the letter case kept as in FUpld_varzel.
 */
#include "host/host.h"

namespace brumo01 {

const char* ElementIdName(Element element) {
  switch (element) {
    case Element::kTest:
      return "test";
    case Element::kBtnSalvar:
      return "btn_salvar";
    case Element::kTxtBuffer:
      return "txt_buffer";
    case Element::kTxtNomearq:
      return "txt_nomearq";
    case Element::kFUpldVarzel:
      return "FUpld_varzel";
  }
  // Only a value cast from outside the enumeration gets here.
  return nullptr;
}

}  // namespace brumo01
