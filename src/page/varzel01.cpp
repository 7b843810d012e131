#include "page/varzel01.h"

#include "platform/failure/failure.h"

namespace brumo01 {

std::optional<bool> varzel01::OnEvent(EventSource source, std::int32_t dispid) {
  // The page listens to eight sources; only these two events have a handler.
  static constexpr struct Binding {
    EventSource source;
    std::int32_t dispid;
    bool (varzel01::*handler)();
  } kBindings[] = {
      {EventSource::kBtnSalvar, kDispidClick, &varzel01::Btn_Salvar_onclick},
      {EventSource::kFUpldVarzel, kDispidChange, &varzel01::FUpld_varzel_onchange},
  };
  for (const Binding& binding : kBindings) {
    if (binding.source == source && binding.dispid == dispid) return (this->*binding.handler)();
  }
  return std::nullopt;
}

LineList& varzel01::colLinhas() {
  if (!col_linhas_) col_linhas_ = std::make_unique<LineList>();
  return *col_linhas_;
}

Host& varzel01::host() {
  if (host_ == nullptr) throw Failure(failure_code::kNotBound);
  return *host_;
}

}  // namespace brumo01
