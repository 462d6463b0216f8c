// set_fullscreen: runs on the window's thread; without a window (CLI) it answers why not.
#include "host/command_table.hpp"

namespace tavrin::host {

void register_window_commands(CommandTable& t) {
  t.add("set_fullscreen", CommandKind::MainThread, [](AppState& s, Args& a) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto fullscreen, a.boolean("fullscreen"));
    if (!s.window) return fail("A janela do PDV não está disponível neste modo");
    TAVRIN_TRY(s.window->set_fullscreen(fullscreen));
    return json(nullptr);
  });
}

}  // namespace tavrin::host
