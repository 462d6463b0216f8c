#pragma once
// Closing the window (its close button, Alt+F4): the host asks the page what closing now would lose and
// decides from the answer. The page answers through window.__TAVRIN_CLOSE_STATE__() with IDLE, OPEN_SALE
// (a sale with items on screen), CHARGED (a card charged for a sale not yet finalised) or FINALIZING.
#include <optional>
#include <string>

#include "platform/webview.hpp"

namespace tavrin::host {

// Evaluated in the page; a page without the question (not loaded, start-up error screen) answers IDLE.
inline constexpr const char* kCloseQueryScript =
    "(typeof window.__TAVRIN_CLOSE_STATE__ === 'function') ? String(window.__TAVRIN_CLOSE_STATE__()) : 'IDLE'";

// IDLE closes at once; an open sale or an unrecorded card charge asks first; a running finalisation
// refuses (closing mid-payment is not safe); no answer, or one not understood, asks first.
platform::CloseDecision decide_window_close(const std::optional<std::string>& page_answer);

// A kiosk's window is never closed from outside: whatever the page answers, the close is refused and the
// operator is pointed to the terminal's own exit (which asks the same guards, and a manager when configured).
platform::CloseDecision decide_kiosk_window_close(const std::optional<std::string>& page_answer);

// When the machine asks a manager's PIN to close (exit_requires_manager), the window's close cannot ask it:
// it is refused the same way and points to the terminal's own exit, which does.
platform::CloseDecision decide_manager_window_close(const std::optional<std::string>& page_answer);

// The decider for this start: the kiosk's, the manager's, or the plain one.
using CloseDecider = platform::CloseDecision (*)(const std::optional<std::string>&);
CloseDecider window_close_decider(bool kiosk, bool exit_requires_manager);

inline constexpr const char* kKioskCloseRefused = "O TAVRIN PDV está no modo quiosque e não fecha por esta janela.";
inline constexpr const char* kManagerCloseRefused =
    "Fechar o TAVRIN PDV exige o PIN de um gestor, e esta janela não pode pedi-lo.";
inline constexpr const char* kOwnExitHow =
    "Para fechar, use \"Fechar o TAVRIN PDV\": no canto da tela antes de entrar, ou na central de dispositivos "
    "(F2) depois de entrar.";
// A finalisation running when only the terminal's own exit closes: wait, then use that exit.
inline constexpr const char* kOwnExitAfterFinalizing =
    "Fechar o TAVRIN PDV agora não é seguro. Aguarde o fim da finalização da venda e depois use \"Fechar o "
    "TAVRIN PDV\" na central de dispositivos (F2).";

}  // namespace tavrin::host
