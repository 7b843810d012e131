#include "page/varzel01.h"

#include "platform/files/failure.h"

namespace brumo01 {

std::optional<bool> varzel01::OnEvent(EventSource source, std::int32_t dispid) {
  if (source == EventSource::kBtnSalvar && dispid == kDispidClick) return Btn_Salvar_onclick();
  if (source == EventSource::kFUpldVarzel && dispid == kDispidChange) {
    return FUpld_varzel_onchange();
  }
  return std::nullopt;
}

LineList& varzel01::colLinhas() {
  if (!col_linhas_) col_linhas_ = std::make_unique<LineList>();
  return *col_linhas_;
}

Host& varzel01::host() {
  if (host_ == nullptr) throw Failure(kNotBound);
  return *host_;
}

}  // namespace brumo01
