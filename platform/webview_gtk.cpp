// The web view shell on Linux: GTK 3 window + WebKitGTK 4.1 web view. The only file that includes
// GTK or WebKit headers. All GTK/WebKit/JSC calls happen on the main thread.
//
// Order matters here: the website data manager, the web context and the web view are created
// before anything touches JavaScriptCore (a JSC context made earlier makes every later load hang).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/bridge_gate.hpp"
#include "platform/webview.hpp"

namespace tavrin::platform {
namespace {

constexpr const char* kIpcHandler = "tavrinIpc";
constexpr const char* kTraceHandler = "tavrinTrace";

// The page's side of the bridge, injected into the top frame at document start. `invoke` resolves
// with the command's JSON value or rejects with the host's plain message string. Every message
// carries the window's bridge secret (platform/bridge_gate.hpp), written in place of SECRET; it
// lives only in this closure, out of reach of the page's other frames.
constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__TAVRIN_IPC__) return;
  const secret = 'SECRET';
  const handler = window.webkit.messageHandlers.tavrinIpc;
  const postMessage = handler.postMessage.bind(handler);
  const post = (message) => postMessage(Object.assign(message, { secret }));
  const bridge = Object.freeze({
    invoke(command, args) {
      let argsJson;
      try {
        argsJson = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        return Promise.reject(String(e && e.message !== undefined ? e.message : e));
      }
      return post({ command: String(command), args: argsJson === undefined ? '{}' : argsJson }).then(
        (text) => JSON.parse(text),
        (e) => { throw (e && typeof e.message === 'string') ? e.message : String(e); });
    },
  });
  Object.defineProperty(window, '__TAVRIN_IPC__', { value: bridge, enumerable: false, configurable: false, writable: false });
})();)JS";

// Start-up trace only: once the root element has content and two frames have been drawn, reports
// "first-paint" with the beginning of the text then on screen.
constexpr const char* kTraceScript = R"JS((() => {
  const report = () => window.webkit.messageHandlers.tavrinTrace.postMessage(
      'first-paint ' + (document.getElementById('root').innerText || '').replace(/\s+/g, ' ').trim().slice(0, 120));
  const ready = () => { const r = document.getElementById('root'); return !!r && r.childElementCount > 0; };
  const afterPaint = () => requestAnimationFrame(() => requestAnimationFrame(report));
  const observer = new MutationObserver(() => { if (ready()) { observer.disconnect(); afterPaint(); } });
  observer.observe(document, { childList: true, subtree: true });
})();)JS";

// One pending reply to the page. Replied and released on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // A reply dropped unanswered (the host is closing) is rejected and released on the main thread.
    if (!reply) return;
    auto* held = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, context);
    g_idle_add(
        +[](gpointer p) -> gboolean {
          auto* pair = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(p);
          webkit_script_message_reply_return_error_message(pair->first, "o comando foi interrompido");
          webkit_script_message_reply_unref(pair->first);
          g_object_unref(pair->second);
          delete pair;
          return G_SOURCE_REMOVE;
        },
        held);
  }
  void answer(Result<std::string> result) {
    if (!reply) return;
    if (result) {
      JSCValue* value = jsc_value_new_string(context, result->c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    reply = nullptr;
    context = nullptr;
  }
};

SoupSameSitePolicy same_site_policy(const std::string& name) {
  if (name == "Strict") return SOUP_SAME_SITE_POLICY_STRICT;
  if (name == "Lax") return SOUP_SAME_SITE_POLICY_LAX;
  return SOUP_SAME_SITE_POLICY_NONE;
}

const char* same_site_name(SoupSameSitePolicy policy) {
  switch (policy) {
    case SOUP_SAME_SITE_POLICY_STRICT: return "Strict";
    case SOUP_SAME_SITE_POLICY_LAX: return "Lax";
    case SOUP_SAME_SITE_POLICY_NONE: return "None";
  }
  return "";
}

// The web view's cookies as plain records and back.
SoupCookie* to_soup(const WebCookie& c) {
  SoupCookie* cookie = soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(), -1);
  if (c.expires) {
    GDateTime* expires = g_date_time_new_from_unix_utc(*c.expires);
    soup_cookie_set_expires(cookie, expires);
    g_date_time_unref(expires);
  }
  soup_cookie_set_secure(cookie, c.secure);
  soup_cookie_set_http_only(cookie, c.http_only);
  soup_cookie_set_same_site_policy(cookie, same_site_policy(c.same_site));
  return cookie;
}

WebCookie from_soup(SoupCookie* cookie) {
  WebCookie c;
  c.name = soup_cookie_get_name(cookie);
  c.value = soup_cookie_get_value(cookie);
  c.domain = soup_cookie_get_domain(cookie);
  c.path = soup_cookie_get_path(cookie);
  if (GDateTime* expires = soup_cookie_get_expires(cookie)) c.expires = g_date_time_to_unix(expires);
  c.secure = soup_cookie_get_secure(cookie);
  c.http_only = soup_cookie_get_http_only(cookie);
  c.same_site = same_site_name(soup_cookie_get_same_site_policy(cookie));
  return c;
}

class GtkWebViewShell final : public WebViewShell {
 public:
  // SIGINT and SIGTERM are taken over for the whole life of the shell (GLib turns them into main
  // loop events), so that a stop request closes the store normally instead of killing the process
  // mid-write; one arriving before the loop runs is acted on as soon as it does.
  GtkWebViewShell() : alive_(std::make_shared<std::atomic<bool>>(true)) {
    sigterm_ = g_unix_signal_add(SIGTERM, &GtkWebViewShell::on_stop_signal, this);
    sigint_ = g_unix_signal_add(SIGINT, &GtkWebViewShell::on_stop_signal, this);
  }

  ~GtkWebViewShell() override {
    g_source_remove(sigterm_);
    g_source_remove(sigint_);
    if (close_timeout_) g_source_remove(close_timeout_);
    if (restore_source_) g_source_remove(restore_source_);
    alive_->store(false);
    if (cookies_) g_signal_handlers_disconnect_by_data(cookies_, this);
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
    if (context_) g_object_unref(context_);
    if (data_manager_) g_object_unref(data_manager_);
  }

  Result<void> open_window(const WebViewOptions& options) override {
    options_ = options;
    auto web_data = options.data_directory / "webview";
    auto web_cache = options.data_directory / "webview-cache";
    data_manager_ = webkit_website_data_manager_new("base-data-directory", web_data.c_str(), "base-cache-directory",
                                                    web_cache.c_str(), nullptr);
    // Tracking prevention would withhold the ERP's session cookie from the terminal entirely.
    webkit_website_data_manager_set_itp_enabled(data_manager_, FALSE);
    // No persistent cookie storage is set: the web view keeps its cookies in memory and the host keeps
    // the jar under the store key (restore_cookies, watch_cookies). A cookie file left by an earlier
    // build held the ERP session in clear; it goes.
    std::error_code ignored;
    std::filesystem::remove(web_data / "cookies.sqlite", ignored);
    cookies_ = webkit_website_data_manager_get_cookie_manager(data_manager_);
    // The default accept policy (no third-party cookies) already admits the ERP's session cookie on
    // credentialed requests from pdv://app (checked end to end), so it is left as it is.

    context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
    // One page served from memory: no page cache, minimal memory cache.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The operator reads Portuguese: the engine's own texts (a required field's bubble, for one) and the
    // Accept-Language it sends follow this list where the engine has a translation.
    const gchar* const languages[] = {"pt-BR", "pt", nullptr};
    webkit_web_context_set_preferred_languages(context_, languages);
    webkit_web_context_register_uri_scheme(context_, kWebViewScheme, &GtkWebViewShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kWebViewScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkWebViewShell::on_automation_started), this);
    }

    auto secret = new_bridge_secret();
    if (!secret) return fail(secret.error());
    bridge_secret_ = std::move(*secret);
    std::string bridge_source = kBridgeScript;
    bridge_source.replace(bridge_source.find("SECRET"), 6, bridge_secret_);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* bridge = webkit_user_script_new(bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    g_signal_connect(content, "script-message-with-reply-received::tavrinIpc",
                     G_CALLBACK(&GtkWebViewShell::on_ipc_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcHandler, nullptr);
    if (options_.on_page_event) {
      WebKitUserScript* trace = webkit_user_script_new(kTraceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, trace);
      webkit_user_script_unref(trace);
      g_signal_connect(content, "script-message-received::tavrinTrace", G_CALLBACK(&GtkWebViewShell::on_trace_message),
                       this);
      webkit_user_content_manager_register_script_message_handler(content, kTraceHandler);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                         "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The interface is flat 2D: painting it on the CPU paints the first frame sooner and uses about
    // 90 MB less than the composited path (measured under Xvfb; see bench/startup).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebViewShell::on_web_process_terminated), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebViewShell::on_decide_policy), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkWebViewShell::on_view_close), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebViewShell::on_script_dialog), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkWebViewShell::on_context_menu), this);
    if (options_.on_page_event)
      g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebViewShell::on_load_changed), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, options_.window_name.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
    GdkGeometry hints{};
    hints.min_width = options_.min_width;
    hints.min_height = options_.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window_), TRUE);
    gtk_window_set_deletable(GTK_WINDOW(window_), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(window_), FALSE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebViewShell::on_window_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebViewShell::on_delete_event), this);
    if (options_.keep_on_screen) {
      g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWebViewShell::on_window_state), this);
      g_signal_connect(window_, "unmap-event", G_CALLBACK(&GtkWebViewShell::on_window_unmapped), this);
    }
    if (options_.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  }

  void load(std::string_view path) override {
    if (!view_) return;
    std::string uri = std::string(kWebViewOrigin) + std::string(path);
    webkit_web_view_load_uri(view_, uri.c_str());
  }

  Result<void> set_fullscreen(bool fullscreen) override {
    if (!window_) return fail("a janela principal não existe mais");
    if (fullscreen)
      gtk_window_fullscreen(GTK_WINDOW(window_));
    else
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    return {};
  }

  void close() override {
    if (close_dialog_) gtk_widget_destroy(close_dialog_);
    close_dialog_ = nullptr;
    if (window_) gtk_widget_destroy(window_);
  }

  Result<void> run() override {
    if (!window_) return fail("a janela principal não foi criada");
    if (stop_requested_) return {};
    in_main_ = true;
    gtk_main();
    in_main_ = false;
    return {};
  }

  void show_fatal_error(std::string_view message) override {
    GtkWidget* dialog =
        gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_NONE, "%s", "O TAVRIN PDV não pôde iniciar");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Fechar", GTK_RESPONSE_CLOSE);
    std::string text(message);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options_.title.empty() ? "TAVRIN PDV" : options_.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (!stop_requested_) {
      dialog_ = dialog;
      gtk_dialog_run(GTK_DIALOG(dialog));
      dialog_ = nullptr;
    }
    gtk_widget_destroy(dialog);
  }

  void post_to_main(std::function<void()> fn) override {
    auto* task = new std::function<void()>([alive = alive_, fn = std::move(fn)] {
      if (alive->load()) fn();
    });
    // An idle source on the default context: thread-safe, and never run inside the caller.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        task, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

 private:
  static gboolean on_stop_signal(gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    self->stop_requested_ = true;
    if (self->dialog_) gtk_dialog_response(GTK_DIALOG(self->dialog_), GTK_RESPONSE_CLOSE);
    if (self->in_main_) gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<WebAsset> asset;
    if (self->options_.assets) asset = self->options_.assets(path);
    int status = 200;
    const char* reason = "OK";
    if (!asset) {
      status = 404;
      reason = "Not Found";
      asset = WebAsset{"text/plain; charset=utf-8", "arquivo não encontrado: " + path};
    }
    auto* body = new std::string(std::move(asset->body));
    gsize size = body->size();
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, reason);
    std::string mime = asset->mime_type.substr(0, asset->mime_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", self->options_.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                 gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    auto pending = std::make_shared<PendingReply>(webkit_script_message_reply_ref(reply),
                                                  JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
    std::string command, args = "{}", secret;
    if (jsc_value_is_object(message)) {
      auto read = [&](const char* name, std::string& into) {
        JSCValue* v = jsc_value_object_get_property(message, name);
        if (jsc_value_is_string(v)) {
          char* s = jsc_value_to_string(v);
          into = s;
          g_free(s);
        }
        g_object_unref(v);
      };
      read("command", command);
      read("args", args);
      read("secret", secret);
    }
    // Only the application's own top-level document gets an answer: a frame inside it (of any
    // origin) has no secret, and a top-level document elsewhere is refused even with one.
    const char* top = webkit_web_view_get_uri(self->view_);
    if (!bridge_message_allowed(top ? top : "", kWebViewOrigin, secret, self->bridge_secret_)) {
      std::fprintf(stderr, "TAVRIN PDV: mensagem à ponte nativa recusada (%s)\n",
                   command.empty() ? "sem comando" : command.c_str());
      pending->answer(fail(kBridgeRefused));
      return TRUE;
    }
    if (command.empty() || !self->options_.on_invoke) {
      pending->answer(fail("mensagem inválida para o aplicativo nativo"));
      return TRUE;
    }
    self->options_.on_invoke(std::move(command), std::move(args),
                             [pending](Result<std::string> result) { pending->answer(std::move(result)); });
    return TRUE;
  }

  // In this API version the plain message signal carries a WebKitJavascriptResult (the reply signal
  // carries the JSCValue itself).
  static void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    char* s = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
    if (self->options_.on_page_event) self->options_.on_page_event(s);
    g_free(s);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) self->options_.on_page_event("page-committed");
    if (event == WEBKIT_LOAD_FINISHED) self->options_.on_page_event("page-loaded");
  }

  // A crashed or killed web process leaves a blank window; load the interface again.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    std::fprintf(stderr, "TAVRIN PDV: o processo da interface terminou (%s); recarregando\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "falha" : "memória esgotada");
    webkit_web_view_reload(view);
  }

  // The window shows only the embedded interface: navigations elsewhere and new windows are refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string_view u = uri ? uri : "";
    std::string prefix = std::string(kWebViewOrigin) + "/";
    bool ours = u.substr(0, prefix.size()) == prefix || u == "about:blank";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ours) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // The engine's right-click menu keeps only text editing (copy, paste, spelling in a field): its page
  // items (back, forward, stop, reload, open or save a link or image) would leave or reload the interface
  // past its guards. Nothing left, no menu.
  static bool editing_action(WebKitContextMenuAction action) {
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
        return true;
      default:
        return false;
    }
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Copied first: removing an item changes the menu's own list.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool separator_allowed = false;  // none first, none twice in a row
    WebKitContextMenuItem* last_kept = nullptr;
    for (GList* entry = items; entry; entry = entry->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
      const bool separator = webkit_context_menu_item_is_separator(item);
      const bool keep = separator ? separator_allowed : editing_action(webkit_context_menu_item_get_stock_action(item));
      if (!keep) {
        webkit_context_menu_remove(menu, item);
        continue;
      }
      separator_allowed = !separator;
      last_kept = item;
    }
    g_list_free(items);
    if (last_kept && webkit_context_menu_item_is_separator(last_kept)) webkit_context_menu_remove(menu, last_kept);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->options_.app_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(self->options_.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkWebViewShell::on_create_web_view), self);
  }

  // The automation client drives the one window's view (built as controlled by automation).
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkWebViewShell*>(data)->view_;
  }

  // ---- The page's alert() and confirm() ----------------------------------------------------------
  // Shown as the host's own dialogs: titled like the window, pt-BR buttons, modal to the window, and
  // answered asynchronously (no nested main loop: the page waits, the host keeps serving commands).
  struct ScriptDialogReply {
    WebKitScriptDialog* dialog;
    bool confirm;
  };

  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (!self->window_ || (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)) return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    const char* message = webkit_script_dialog_get_message(dialog);
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(self->window_),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                            message ? message : "");
    gtk_window_set_title(GTK_WINDOW(box), self->dialog_title());
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(box), "_Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    auto* reply = new ScriptDialogReply{webkit_script_dialog_ref(dialog), confirm};
    g_signal_connect_data(box, "response", G_CALLBACK(&GtkWebViewShell::on_script_dialog_response), reply,
                          +[](gpointer p, GClosure*) {
                            auto* r = static_cast<ScriptDialogReply*>(p);
                            if (r->dialog) webkit_script_dialog_unref(r->dialog);
                            delete r;
                          },
                          static_cast<GConnectFlags>(0));
    gtk_widget_show(box);
    return TRUE;
  }

  // OK confirms; Cancelar, Esc or the dialog's own close button do not.
  static void on_script_dialog_response(GtkDialog* box, gint response, gpointer data) {
    auto* reply = static_cast<ScriptDialogReply*>(data);
    if (reply->dialog) {
      if (reply->confirm) webkit_script_dialog_confirm_set_confirmed(reply->dialog, response == GTK_RESPONSE_OK);
      webkit_script_dialog_close(reply->dialog);
      webkit_script_dialog_unref(reply->dialog);
      reply->dialog = nullptr;
    }
    gtk_widget_destroy(GTK_WIDGET(box));
  }

  const char* dialog_title() const { return options_.title.empty() ? "TAVRIN PDV" : options_.title.c_str(); }

  // ---- Closing the window ------------------------------------------------------------------------
  // The window manager's close asks the page first (close_query_script), then follows the decision.
  // While the question or its dialog is open, further closes only bring the dialog forward.
  struct CloseQuestion {
    GtkWebViewShell* self;
    std::shared_ptr<std::atomic<bool>> alive;
    unsigned generation;
  };

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    if (!self->options_.on_close_requested || !self->view_) return FALSE;
    if (self->close_dialog_) {
      gtk_window_present(GTK_WINDOW(self->close_dialog_));
      return TRUE;
    }
    if (self->awaiting_close_answer_) return TRUE;
    self->awaiting_close_answer_ = true;
    auto* question = new CloseQuestion{self, self->alive_, ++self->close_generation_};
    webkit_web_view_evaluate_javascript(self->view_, self->options_.close_query_script.c_str(), -1, nullptr, nullptr,
                                        nullptr, &GtkWebViewShell::on_close_answer, question);
    // A page that does not answer (busy or hung) must not keep the window from closing for good.
    self->close_timeout_ = g_timeout_add_seconds(3, &GtkWebViewShell::on_close_timeout, self);
    return TRUE;
  }

  static void on_close_answer(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CloseQuestion> question(static_cast<CloseQuestion*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::optional<std::string> answer;
    if (value && jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      answer = text;
      g_free(text);
    }
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (!question->alive->load()) return;
    GtkWebViewShell* self = question->self;
    if (!self->awaiting_close_answer_ || question->generation != self->close_generation_) return;  // timed out
    self->awaiting_close_answer_ = false;
    if (self->close_timeout_) g_source_remove(self->close_timeout_);
    self->close_timeout_ = 0;
    self->follow_close_decision(answer);
  }

  static gboolean on_close_timeout(gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    self->close_timeout_ = 0;
    if (self->awaiting_close_answer_) {
      self->awaiting_close_answer_ = false;
      self->follow_close_decision(std::nullopt);
    }
    return G_SOURCE_REMOVE;
  }

  void follow_close_decision(const std::optional<std::string>& answer) {
    if (!window_) return;
    const CloseDecision decision = options_.on_close_requested(answer);
    if (decision.action == CloseDecision::Action::Close) {
      gtk_widget_destroy(window_);
      return;
    }
    const bool refuse = decision.action == CloseDecision::Action::Refuse;
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window_),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            refuse ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                            decision.message.c_str());
    if (!decision.detail.empty())
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", decision.detail.c_str());
    gtk_window_set_title(GTK_WINDOW(box), dialog_title());
    if (refuse) {
      gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_CANCEL);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(box), "_Cancelar", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(box), decision.close_label.c_str(), GTK_RESPONSE_ACCEPT);
    }
    // Enter keeps the window: closing takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    g_signal_connect(box, "response", G_CALLBACK(&GtkWebViewShell::on_close_dialog_response), this);
    close_dialog_ = box;
    gtk_widget_show(box);
  }

  static void on_close_dialog_response(GtkDialog* box, gint response, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    self->close_dialog_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(box));
    if (response == GTK_RESPONSE_ACCEPT && self->window_) gtk_widget_destroy(self->window_);
  }

  // A kiosk's window stays on screen: the window manager's "show the desktop" or minimise (Super+D, for one)
  // and a fullscreen left from outside are undone as soon as they happen.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    const bool hidden = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    const bool windowed = !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) &&
                          (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN);
    if (hidden || windowed) self->restore_window_soon();
    return FALSE;
  }

  // "Show the desktop" in some window managers unmaps the window instead of minimising it. The window is
  // still shown as far as GTK knows (a close or hide of our own clears that first).
  static gboolean on_window_unmapped(GtkWidget* window, GdkEvent*, gpointer data) {
    if (gtk_widget_get_visible(window)) static_cast<GtkWebViewShell*>(data)->restore_window_soon();
    return FALSE;
  }

  void restore_window_soon() {
    if (!restore_source_) restore_source_ = g_idle_add(&GtkWebViewShell::on_restore_window, this);
  }

  static gboolean on_restore_window(gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    self->restore_source_ = 0;
    if (!self->window_) return G_SOURCE_REMOVE;
    gtk_window_deiconify(GTK_WINDOW(self->window_));
    gtk_window_fullscreen(GTK_WINDOW(self->window_));
    gtk_window_present(GTK_WINDOW(self->window_));
    return G_SOURCE_REMOVE;
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    if (self->window_) gtk_widget_destroy(self->window_);
  }

  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    self->close_dialog_ = nullptr;  // destroyed with its parent
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->in_main_) gtk_main_quit();
  }

  // One asynchronous cookie call in flight; it ends quietly when the shell is gone.
  struct CookieCall {
    GtkWebViewShell* shell;
    std::shared_ptr<std::atomic<bool>> alive;
  };

 public:
  void restore_cookies(const CookieJar& jar, std::function<void()> done) override {
    if (!cookies_ || jar.empty()) {
      done();
      return;
    }
    restoring_ += jar.size();
    restored_ = std::move(done);
    for (const auto& cookie : jar) {
      SoupCookie* soup = to_soup(cookie);
      webkit_cookie_manager_add_cookie(cookies_, soup, nullptr, &GtkWebViewShell::on_cookie_added,
                                       new CookieCall{this, alive_});
      soup_cookie_free(soup);
    }
  }

  void watch_cookies(std::function<void(CookieJar)> changed) override {
    if (!cookies_) return;
    cookies_changed_ = std::move(changed);
    g_signal_connect(cookies_, "changed", G_CALLBACK(&GtkWebViewShell::on_cookies_changed), this);
  }

 private:
  static void on_cookie_added(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieCall> call(static_cast<CookieCall*>(data));
    GError* error = nullptr;
    if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
      std::fprintf(stderr, "TAVRIN PDV: um cookie guardado não foi restaurado: %s\n", error ? error->message : "?");
      g_clear_error(&error);
    }
    if (!call->alive->load()) return;
    GtkWebViewShell* self = call->shell;
    if (self->restoring_ > 0 && --self->restoring_ == 0 && self->restored_) {
      auto done = std::move(self->restored_);
      self->restored_ = nullptr;
      done();
    }
  }

  static void on_cookies_changed(WebKitCookieManager* manager, gpointer data) {
    auto* self = static_cast<GtkWebViewShell*>(data);
    webkit_cookie_manager_get_all_cookies(manager, nullptr, &GtkWebViewShell::on_all_cookies,
                                          new CookieCall{self, self->alive_});
  }

  static void on_all_cookies(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieCall> call(static_cast<CookieCall*>(data));
    GError* error = nullptr;
    GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error) {
      std::fprintf(stderr, "TAVRIN PDV: os cookies da interface não puderam ser lidos: %s\n", error->message);
      g_clear_error(&error);
      return;
    }
    CookieJar jar;
    for (GList* item = list; item; item = item->next) jar.push_back(from_soup(static_cast<SoupCookie*>(item->data)));
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (call->alive->load() && call->shell->cookies_changed_) call->shell->cookies_changed_(std::move(jar));
  }

  WebViewOptions options_;
  std::shared_ptr<std::atomic<bool>> alive_;
  WebKitCookieManager* cookies_ = nullptr;  // owned by data_manager_
  std::size_t restoring_ = 0;
  std::function<void()> restored_;
  std::function<void(CookieJar)> cookies_changed_;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  std::string bridge_secret_;  // the secret every bridge message must carry (bridge_gate.hpp)
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* dialog_ = nullptr;
  GtkWidget* close_dialog_ = nullptr;
  guint sigterm_ = 0, sigint_ = 0;
  guint close_timeout_ = 0;
  guint restore_source_ = 0;
  unsigned close_generation_ = 0;
  bool awaiting_close_answer_ = false;
  bool stop_requested_ = false;
  bool in_main_ = false;
};

}  // namespace

Result<std::unique_ptr<WebViewShell>> start_webview_shell(std::string_view program_name, int* argc, char*** argv) {
  g_set_prgname(std::string(program_name).c_str());
  // The web view paints into shared memory instead of DMA-BUF buffers: the counter's machines paint on
  // the CPU anyway, and the DMA-BUF renderer's set-up costs start-up time and about 5 MB. Set before
  // the engine starts; an operator's own setting of the variable wins.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (!gtk_init_check(argc, argv)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("não foi possível abrir a tela gráfica (DISPLAY=") + (display && *display ? display : "não definido") +
                ")");
  }
  return std::unique_ptr<WebViewShell>(new GtkWebViewShell());
}

}  // namespace tavrin::platform
