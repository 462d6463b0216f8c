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

// A kiosk, and a machine whose exit asks a manager's PIN, close only through the terminal's own exit: the
// window's close is refused whatever the page answers, and says where that exit is.
TEST(WindowClose, OnlyTheOwnExitClosesAKioskOrAnExitThatAsksAManager) {
  struct Mode {
    const char* what;
    bool kiosk, exit_requires_manager;
    const char* refused;
  };
  const Mode modes[] = {
      {"kiosk", true, false, kKioskCloseRefused},
      {"kiosk asking a manager", true, true, kKioskCloseRefused},
      {"a manager's PIN to close, no kiosk", false, true, kManagerCloseRefused},
  };
  const std::optional<std::string> answers[] = {"IDLE", "OPEN_SALE", "CHARGED", std::nullopt, "idle"};
  for (const auto& m : modes) {
    const auto decide = window_close_decider(m.kiosk, m.exit_requires_manager);
    for (const auto& answer : answers) {
      const auto d = decide(answer);
      EXPECT_EQ(d.action, Action::Refuse) << m.what << ": " << answer.value_or("(none)");
      EXPECT_EQ(d.message, m.refused) << m.what;
      EXPECT_NE(d.detail.find("use \"Fechar o TAVRIN PDV\""), std::string::npos) << m.what;
    }
    // A running finalisation is named as such, and the way out after it is the own exit, not this close.
    const auto finalizing = decide("FINALIZING");
    EXPECT_EQ(finalizing.action, Action::Refuse) << m.what;
    EXPECT_EQ(finalizing.message, "O pagamento está sendo concluído.") << m.what;
    EXPECT_NE(finalizing.detail.find("Aguarde o fim da finalização da venda e depois use \"Fechar o TAVRIN PDV\""),
              std::string::npos) << m.what << ": " << finalizing.detail;
    EXPECT_EQ(finalizing.detail.find("feche depois"), std::string::npos) << m.what;
  }
  // Without either option the window's close is the plain one.
  EXPECT_EQ(window_close_decider(false, false)("IDLE").action, Action::Close);
  EXPECT_NE(window_close_decider(false, false)("FINALIZING").detail.find("feche depois"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::host
