// Process start, in this order: the windowing system and the window "main" with its web view; the
// interface starts loading at once (the web process starts and parses the page) while the main
// thread runs the store step (data directory, key, store opening); then commands are served until the
// window is closed. No command can reach a handler before the store is open: the page's first
// commands wait in the start gate until then.
#include "host/run.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/embedded_assets.hpp"
#include "host/close_guard.hpp"
#include "host/command_table.hpp"
#include "host/content_policy.hpp"
#include "host/dispatch.hpp"
#include "host/start_gate.hpp"
#include "host/store_start.hpp"
#include "host/system_config.hpp"
#include "platform/credential_store.hpp"
#include "platform/file_lock.hpp"
#include "platform/webview.hpp"
#include "store/cookie_jar.hpp"
#include "store/local_log.hpp"
#include "store/schema.hpp"

#ifndef TAVRIN_ERP_ORIGIN
#error "TAVRIN_ERP_ORIGIN must be defined by the build"
#endif

namespace tavrin::host {
namespace {

constexpr const char* kEventLoopFailure = "error while running TAVRIN PDV";
constexpr const char* kUsage =
    "uso: tavrin-pdv [--kiosk] [--automation] [--startup-trace] | --version | --help\n"
    "  --kiosk          modo quiosque: tela cheia, e a janela só fecha por \"Fechar o TAVRIN PDV\" (F2)\n"
    "  --automation     permite que o WebKitWebDriver controle a janela (testes de ponta a ponta)\n"
    "  --startup-trace  escreve em stderr os marcos da partida (janela, banco, primeira resposta, primeira pintura)\n"
    "  --version        mostra a versão e sai\n"
    "configuração do sistema: /etc/tavrin-pdv/tavrin-pdv.conf (endereço do ERP e modo quiosque), ou o arquivo\n"
    "  indicado na variável de ambiente TAVRIN_PDV_CONFIG\n";

struct Options {
  bool automation = false;
  bool startup_trace = false;
  bool kiosk = false;
};

class ShellWindow final : public WindowControl {
 public:
  ShellWindow(platform::WebViewShell& shell, WindowMode mode) : shell_(shell), mode_(mode) {}
  Result<void> set_fullscreen(bool fullscreen) override { return shell_.set_fullscreen(fullscreen); }
  WindowMode mode() const override { return mode_; }
  void close() override {
    platform::WebViewShell* shell = &shell_;
    shell_.post_to_main([shell] { shell->close(); });
  }

 private:
  platform::WebViewShell& shell_;
  WindowMode mode_;
};

// Start-up milestones on stderr, in milliseconds since main() began (only with --startup-trace).
class StartupTrace {
 public:
  StartupTrace() : start_(std::chrono::steady_clock::now()) {}
  void enable(bool on) { on_ = on; }
  void mark(std::string_view event, std::string_view detail = {}) {
    if (!on_) return;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", ms);
    std::string line = "startup-trace: " + std::string(event) + " " + elapsed + " ms";
    if (!detail.empty()) line += " " + std::string(detail);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  bool on() const { return on_; }

 private:
  bool on_ = false;
  std::chrono::steady_clock::time_point start_;
};

std::optional<platform::WebAsset> serve_asset(std::string_view path) {
  auto file = assets::read_file(assets::embedded_files(), path);
  if (!file) {
    std::cerr << "TAVRIN PDV: " << file.error() << "\n";
    return std::nullopt;
  }
  if (!*file) return std::nullopt;
  return platform::WebAsset{assets::mime_type_for(path), std::move(**file)};
}

// The web view's cookie jar lives in the store: read once at start, written after every change. A
// jar that cannot be read or written is said on stderr; the operator then logs in again.
platform::CookieJar stored_cookies(AppState& state) {
  platform::CookieJar jar;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  auto read = state.with_store([&](LocalDatabase& db) -> Result<json> {
    TAVRIN_TRY_ASSIGN(auto stored, cookie_jar(db, now));
    jar = std::move(stored);
    return json(nullptr);
  });
  if (!read) std::cerr << "TAVRIN PDV: a sessão guardada não pôde ser lida (" << read.error() << "); entre de novo\n";
  return jar;
}

void keep_cookies(AppState& state, const platform::CookieJar& jar) {
  auto saved = state.with_store([&](LocalDatabase& db) -> Result<json> {
    TAVRIN_TRY(save_cookie_jar(db, jar));
    return json(nullptr);
  });
  if (!saved) std::cerr << "TAVRIN PDV: a sessão não pôde ser guardada (" << saved.error() << ")\n";
}

int fatal_start(platform::WebViewShell& shell, const std::string& message) {
  std::cerr << message << "\n";
  shell.show_fatal_error(message);
  return 2;
}

}  // namespace

int run_desktop(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << kProductName << " " << kVersion << "\n";
      return 0;
    }
  }

  StartupTrace trace;
  // One desktop process per data folder, decided before anything else: a second launch says so
  // on stderr at once and, once the windowing system is up, in a dialog.
  auto data_dir = data_directory();
  platform::FileLock instance;
  std::optional<std::string> not_alone;
  if (data_dir) {
    auto claimed = claim_single_instance(*data_dir);
    if (claimed) {
      instance = std::move(*claimed);
    } else {
      not_alone = claimed.error();
      std::cerr << *not_alone << "\n";
    }
  }

  auto shell_started = platform::start_webview_shell(kAppIdentifier, &argc, &argv);
  if (!shell_started) {
    if (not_alone) return 2;
    std::cerr << kEventLoopFailure << ": " << shell_started.error() << "\n";
    return 1;
  }
  std::unique_ptr<platform::WebViewShell> shell = std::move(*shell_started);

  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--automation") {
      options.automation = true;
    } else if (a == "--startup-trace") {
      options.startup_trace = true;
    } else if (a == "--kiosk") {
      options.kiosk = true;
    } else {
      std::cerr << "opção desconhecida: " << a << "\n" << kUsage;
      return 2;
    }
  }
  trace.enable(options.startup_trace);

  if (!data_dir) return fatal_start(*shell, data_dir.error());
  if (not_alone) {
    shell->show_fatal_error(*not_alone);
    return 2;
  }
  // The machine's settings, before the store opens: a new store starts with the configured ERP address.
  auto config = load_system_config();
  if (!config) return fatal_start(*shell, config.error());
  for (const auto& warning : config->warnings) std::cerr << "TAVRIN PDV: " << warning << "\n";
  if (config->erp_origin) schema::set_default_erp_origin(*config->erp_origin);
  const WindowMode mode{.kiosk = options.kiosk || config->kiosk, .exit_requires_manager = config->exit_requires_manager};

  // Commands wait here until the store is open (the page loads while it opens).
  StartGate gate;
  bool first_answer = true;

  platform::WebViewOptions window;
  window.window_name = "main";
  window.title = kProductName;
  window.width = 1280;
  window.height = 800;
  window.min_width = 1024;
  window.min_height = 640;
  window.fullscreen = true;
  window.keep_on_screen = mode.kiosk;
  window.data_directory = *data_dir;
  window.content_security_policy = content_security_policy(TAVRIN_ERP_ORIGIN, config->erp_origin.value_or(""));
  window.app_name = kProductName;
  window.app_version = kVersion;
  window.automation = options.automation;
  window.assets = serve_asset;
  window.close_query_script = kCloseQueryScript;
  window.on_close_requested = window_close_decider(mode.kiosk, mode.exit_requires_manager);
  window.on_invoke = [&](std::string command, std::string args_json, platform::InvokeReply reply) {
    if (trace.on() && first_answer) {
      first_answer = false;
      reply = [&trace, command, reply = std::move(reply)](Result<std::string> r) {
        trace.mark("first-answer", command);
        reply(std::move(r));
      };
    }
    gate.submit(std::move(command), std::move(args_json), std::move(reply));
  };
  if (options.startup_trace)
    window.on_page_event = [&](std::string_view event) {
      auto space = event.find(' ');
      if (space == std::string_view::npos) return trace.mark(event);
      trace.mark(event.substr(0, space), event.substr(space + 1));
    };

  if (auto opened = shell->open_window(window); !opened) {
    std::cerr << kEventLoopFailure << ": " << opened.error() << "\n";
    return 1;
  }
  trace.mark("window");

  if (assets::embedded_placeholder())
    std::cerr << "TAVRIN PDV: esta compilação não contém a interface (ui/dist ausente); exibindo a página "
                 "provisória\n";
  // The web process starts and parses the page while the key is read and the store opened.
  shell->load("/index.html");

  // The store step stays on the main thread; the page's commands cannot arrive before it ends (the
  // event loop is not running yet), and any that do wait in the gate.
  auto credentials = platform::make_secret_service_store();
  auto db = open_local_store(*credentials);
  if (!db) {
    gate.fail(db.error());
    return fatal_start(*shell, db.error());
  }
  trace.mark("store");

  // What the machine's configuration set aside goes to the local log too (F2, diagnostics).
  for (const auto& warning : config->warnings) {
    if (auto logged = append_log(*db, "WARN", "system", warning, std::nullopt); !logged)
      std::cerr << "TAVRIN PDV: " << logged.error() << "\n";
  }
  AppState state(std::move(*db));
  ShellWindow window_control(*shell, mode);
  state.window = &window_control;
  const CommandTable table = build_command_table();
  {
    Dispatcher running(table, state, [&shell](std::function<void()> fn) { shell->post_to_main(std::move(fn)); });
    // The page reaches the ERP only after its first commands (the API address is in the configuration),
    // so opening the gate once the stored cookies are back in the web view sends the kept session along.
    bool serving = true;
    shell->restore_cookies(stored_cookies(state), [&] {
      if (!serving) return;
      shell->watch_cookies([&state](platform::CookieJar jar) { keep_cookies(state, jar); });
      gate.open([&running](const std::string& command, const std::string& args_json, platform::InvokeReply reply) {
        running.invoke(command, args_json, std::move(reply));
      });
    });
    auto ran = shell->run();
    serving = false;
    // Commands arriving from here on (none should: the loop has ended) are refused.
    gate.fail("o TAVRIN PDV está fechando");
    if (!ran) {
      std::cerr << kEventLoopFailure << ": " << ran.error() << "\n";
      return 1;
    }
    // Leaving this scope waits for running commands (a store write finishes) and drops queued ones.
  }
  state.window = nullptr;
  return 0;
}

}  // namespace tavrin::host
