// Closing the window: what the host does with the page's answer to "what would closing now lose?".
#include <gtest/gtest.h>

#include "host/close_guard.hpp"

namespace tavrin::host {
namespace {

using Action = platform::CloseDecision::Action;

TEST(WindowClose, FollowsThePageAnswerAndAsksWhenThereIsNone) {
  struct Case {
    const char* what;
    std::optional<std::string> answer;
    Action action;
    const char* message;
  };
  const Case cases[] = {
      {"nothing to lose", "IDLE", Action::Close, ""},
      {"a sale with items", "OPEN_SALE", Action::Confirm, "Há uma venda em andamento com itens."},
      {"a card charged, sale not finalised", "CHARGED", Action::Confirm,
       "Há um pagamento com cartão aprovado para a venda em andamento."},
      {"the finalisation running", "FINALIZING", Action::Refuse, "O pagamento está sendo concluído."},
      {"no answer in time", std::nullopt, Action::Confirm, "A tela do TAVRIN PDV não respondeu."},
      {"an answer not understood", "idle", Action::Confirm, "A tela do TAVRIN PDV não respondeu."},
      {"an empty answer", "", Action::Confirm, "A tela do TAVRIN PDV não respondeu."},
  };
  for (const auto& c : cases) {
    const auto d = decide_window_close(c.answer);
    EXPECT_EQ(d.action, c.action) << c.what;
    EXPECT_EQ(d.message, c.message) << c.what;
    if (c.action == Action::Confirm) {
      EXPECT_EQ(d.close_label, "_Fechar mesmo assim") << c.what;
      EXPECT_NE(d.detail.find("Deseja fechar o TAVRIN PDV mesmo assim?"), std::string::npos) << c.what;
    }
  }
  EXPECT_NE(decide_window_close("FINALIZING").detail.find("não é seguro"), std::string::npos);
}

TEST(WindowClose, AKioskRefusesEveryCloseAndSaysWhichExitToUse) {
  const std::optional<std::string> answers[] = {"IDLE", "OPEN_SALE", "CHARGED", std::nullopt, "idle"};
  for (const auto& answer : answers) {
    const auto d = decide_kiosk_window_close(answer);
    EXPECT_EQ(d.action, Action::Refuse) << answer.value_or("(none)");
    EXPECT_EQ(d.message, kKioskCloseRefused);
    EXPECT_NE(d.detail.find("\"Fechar o TAVRIN PDV\""), std::string::npos);
  }
  // A running finalisation is still named as such: the operator learns why, not only where the exit is.
  EXPECT_EQ(decide_kiosk_window_close("FINALIZING").message, "O pagamento está sendo concluído.");
  EXPECT_EQ(decide_kiosk_window_close("FINALIZING").action, Action::Refuse);
}

}  // namespace
}  // namespace tavrin::host
