#include "host/close_guard.hpp"

namespace tavrin::host {

using platform::CloseDecision;

namespace {
constexpr const char* kCloseAnyway = "_Fechar mesmo assim";  // Alt+F
}  // namespace

CloseDecision decide_window_close(const std::optional<std::string>& page_answer) {
  if (page_answer == "IDLE") return {};
  if (page_answer == "FINALIZING")
    return {CloseDecision::Action::Refuse, "O pagamento está sendo concluído.",
            "Fechar o TAVRIN PDV agora não é seguro. Aguarde o fim da finalização da venda e feche depois.", ""};
  if (page_answer == "CHARGED")
    return {CloseDecision::Action::Confirm, "Há um pagamento com cartão aprovado para a venda em andamento.",
            "A venda ainda não foi concluída. Se fechar agora, a cobrança no cartão precisará ser conferida. "
            "Deseja fechar o TAVRIN PDV mesmo assim?",
            kCloseAnyway};
  if (page_answer == "OPEN_SALE")
    return {CloseDecision::Action::Confirm, "Há uma venda em andamento com itens.",
            "Se fechar agora, a venda fica sem conclusão neste terminal. Deseja fechar o TAVRIN PDV mesmo assim?",
            kCloseAnyway};
  return {CloseDecision::Action::Confirm, "A tela do TAVRIN PDV não respondeu.",
          "Não foi possível verificar se há uma venda em andamento. Deseja fechar o TAVRIN PDV mesmo assim?",
          kCloseAnyway};
}

CloseDecision decide_kiosk_window_close(const std::optional<std::string>& page_answer) {
  if (page_answer == "FINALIZING") return decide_window_close(page_answer);
  return {CloseDecision::Action::Refuse, kKioskCloseRefused, kKioskCloseHow, ""};
}

}  // namespace tavrin::host
