#pragma once
// The desktop web view shell: one native window holding a web view that shows the embedded
// interface under the shell's own scheme, an IPC bridge for named commands, and fullscreen control.
// Every method except post_to_main must be called on the thread that called start_webview_shell().
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/cookie_jar.hpp"

namespace tavrin::platform {

// One file of the interface, as served to the web view.
struct WebAsset {
  std::string mime_type;
  std::string body;
};

// Answers an invoke exactly once, on the main thread: JSON text of the result, or the message
// string the page receives as the promise's rejection.
using InvokeReply = std::function<void(Result<std::string>)>;

// What the window does when the operator closes it (its close button, Alt+F4).
struct CloseDecision {
  enum class Action { Close, Confirm, Refuse };
  Action action = Action::Close;
  std::string message;      // the dialog's main text (Confirm, Refuse)
  std::string detail;       // its secondary text
  std::string close_label;  // Confirm: the button that closes anyway, with its mnemonic ("_Fechar"); the other is "Cancelar"
};

struct WebViewOptions {
  std::string window_name;  // "main"
  std::string title;
  int width = 0, height = 0;          // initial inner size
  int min_width = 0, min_height = 0;  // minimum inner size; no maximum
  bool fullscreen = false;            // at creation
  bool keep_on_screen = false;        // kiosk: minimised or taken out of fullscreen, it comes back fullscreen
  std::filesystem::path data_directory;  // web view storage (local storage, caches) lives below it; cookies never do
  std::string content_security_policy;   // sent with every served file
  std::string app_name, app_version;     // reported to an automation client
  bool automation = false;               // let WebKitWebDriver drive the window
  // The file for a path such as "/index.html", or nothing (404).
  std::function<std::optional<WebAsset>(std::string_view path)> assets;
  // A command from the page: name, JSON text of its argument object, the reply.
  std::function<void(std::string command, std::string args_json, InvokeReply reply)> on_invoke;
  // The window's close (not a stop signal, not the page's own window.close()): the page is asked with
  // `close_query_script` (JavaScript whose value is text) and `on_close_requested` decides from its
  // answer, or from nothing when the page did not answer in time or the script failed. Without a
  // decider the window closes at once.
  std::string close_query_script;
  std::function<CloseDecision(std::optional<std::string> page_answer)> on_close_requested;
  // Optional start-up trace: called on the main thread with an event ("first-paint <text on screen>").
  std::function<void(std::string_view event)> on_page_event;
};

class WebViewShell {
 public:
  virtual ~WebViewShell() = default;

  // Creates the window and its web view and shows the window (nothing loaded yet).
  virtual Result<void> open_window(const WebViewOptions& options) = 0;
  // Loads a path of the embedded interface ("/index.html") into the web view.
  virtual void load(std::string_view path) = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  // Closes the window without asking the page (the terminal's own exit, which asked its guards already);
  // run() then returns.
  virtual void close() = 0;
  // Runs the event loop until the window is closed (or SIGINT/SIGTERM arrive).
  virtual Result<void> run() = 0;
  // Shows a modal error dialog and returns when the operator closes it (or on SIGINT/SIGTERM).
  virtual void show_fatal_error(std::string_view message) = 0;
  // Queues fn to run on the main thread; callable from any thread, never runs fn re-entrantly.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // The web view keeps its cookies in memory only; the host keeps the jar (platform/cookie_jar.hpp).
  // Adds `jar` to the web view's cookies; `done` runs on the main thread once every cookie was handed
  // over (at once for an empty jar). Call after open_window.
  virtual void restore_cookies(const CookieJar& jar, std::function<void()> done) = 0;
  // From now on `changed` receives the web view's whole jar, on the main thread, after its cookies change.
  virtual void watch_cookies(std::function<void(CookieJar)> changed) = 0;
};

// Starts the windowing system (GTK + WebKitGTK) under the program name (the window class); fails with
// the system's text when no display can be opened. GTK's own options are removed from argv.
Result<std::unique_ptr<WebViewShell>> start_webview_shell(std::string_view program_name, int* argc, char*** argv);

// The scheme and host under which the interface is served: pdv://app/index.html.
inline constexpr const char* kWebViewScheme = "pdv";
inline constexpr const char* kWebViewOrigin = "pdv://app";

}  // namespace tavrin::platform
