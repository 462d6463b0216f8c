#pragma once
// AppState: the one lock around the one LocalDatabase, shared by every command, plus the poisoned
// flag. A store command that throws while holding the lock poisons it; every later store command
// then answers "poisoned lock: another task failed inside" and touches nothing.
#include <exception>
#include <mutex>
#include <string>

#include "store/database.hpp"

namespace tavrin::host {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// How the window was started: a kiosk stays fullscreen and closes only through the terminal's own exit,
// which asks a manager first when the machine's configuration says so.
struct WindowMode {
  bool kiosk = false;
  bool exit_requires_manager = false;
};

inline constexpr const char* kKioskStaysFullscreen = "No modo quiosque a janela do TAVRIN PDV fica em tela cheia.";

// What the window offers to commands; the CLI has none.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual WindowMode mode() const { return {}; }
  // Closes the window once the current answer is delivered; the process then ends as after a close.
  virtual void close() = 0;
};

class AppState {
 public:
  explicit AppState(LocalDatabase db) : db_(std::move(db)) {}

  // Runs fn(LocalDatabase&) -> Result<json> under the lock for its whole run.
  template <class F>
  Result<json> with_store(F&& fn) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (poisoned_) return fail(kPoisonedLock);
    try {
      return fn(db_);
    } catch (const std::exception& e) {
      poisoned_ = true;
      return fail(std::string("falha interna no banco local: ") + e.what());
    } catch (...) {
      poisoned_ = true;
      return fail("falha interna no banco local");
    }
  }

  bool poisoned() {
    std::lock_guard<std::mutex> guard(mutex_);
    return poisoned_;
  }

  WindowControl* window = nullptr;  // set by the desktop host once its window exists

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  LocalDatabase db_;
};

}  // namespace tavrin::host
