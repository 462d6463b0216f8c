// set_fullscreen and get_window_mode: run on the window's thread; without a window (CLI) they answer why not.
// A kiosk's window stays fullscreen: leaving it is refused before the window is touched.
#include "host/command_table.hpp"

namespace tavrin::host {

namespace {
constexpr const char* kNoWindow = "A janela do PDV não está disponível neste modo";
}  // namespace

void register_window_commands(CommandTable& t) {
  t.add("set_fullscreen", CommandKind::MainThread, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto fullscreen, a.boolean("fullscreen"));
    if (!s.window) return fail(kNoWindow);
    if (!fullscreen && s.window->mode().kiosk) return fail(kKioskStaysFullscreen);
    TAVRIN_TRY(s.window->set_fullscreen(fullscreen));
    return json(nullptr);
  });
  // The terminal's own exit: the page asked its guards (and a manager, when configured) before calling it.
  t.add("close_window", CommandKind::MainThread, [](AppState& s, Args&) -> Result<json> {
    if (!s.window) return fail(kNoWindow);
    s.window->close();
    return json(nullptr);
  });
  t.add("get_window_mode", CommandKind::MainThread, [](AppState& s, Args&) -> Result<json> {
    if (!s.window) return fail(kNoWindow);
    const WindowMode mode = s.window->mode();
    return json{{"kiosk", mode.kiosk}, {"exitRequiresManager", mode.exit_requires_manager}};
  });
}

}  // namespace tavrin::host
