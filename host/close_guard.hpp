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

}  // namespace tavrin::host
