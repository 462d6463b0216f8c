/*
 * Turns the page's one-word answer about the current sale into a decision to close, confirm or
 * refuse. The deciders keep no state and share one signature, so the start-up flags pick one
 * function that then serves every close. The two stricter deciders share a helper, which takes its
 * finalisation message from the plain decider so the wording stays the same.
 */
#include "host/close_guard.hpp"

namespace tavrin::host {

using platform::CloseDecision;

namespace {
constexpr const char* kCloseAnyway = "_Fechar mesmo assim";  // Alt+F
}  // namespace

CloseDecision decide_window_close(const std::optional<std::string>& page_answer) {
  // Closing at once relies on the defaults of CloseDecision. An empty optional equals none of
  // these strings, so a missing answer falls through to the last return.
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
  // Matching is exact, so "idle" or a state added only to the page also lands here and asks,
  // rather than closing silently.
  return {CloseDecision::Action::Confirm, "A tela do TAVRIN PDV não respondeu.",
          "Não foi possível verificar se há uma venda em andamento. Deseja fechar o TAVRIN PDV mesmo assim?",
          kCloseAnyway};
}

namespace {
// Every close refused and pointed to the terminal's own exit; a running finalisation is still named as such.
CloseDecision refuse_for_own_exit(const std::optional<std::string>& page_answer, const char* why) {
  if (page_answer == "FINALIZING")
    return {CloseDecision::Action::Refuse, decide_window_close(page_answer).message, kOwnExitAfterFinalizing, ""};
  // Even IDLE or no answer is refused here; the answer changes only the wording, never the
  // outcome.
  return {CloseDecision::Action::Refuse, why, kOwnExitHow, ""};
}
}  // namespace

CloseDecision decide_kiosk_window_close(const std::optional<std::string>& page_answer) {
  return refuse_for_own_exit(page_answer, kKioskCloseRefused);
}

CloseDecision decide_manager_window_close(const std::optional<std::string>& page_answer) {
  return refuse_for_own_exit(page_answer, kManagerCloseRefused);
}

CloseDecider window_close_decider(bool kiosk, bool exit_requires_manager) {
  // Kiosk is tested first, so with both flags set the operator sees the kiosk reason, not the
  // manager one.
  if (kiosk) return decide_kiosk_window_close;
  if (exit_requires_manager) return decide_manager_window_close;
  return decide_window_close;
}

}  // namespace tavrin::host
