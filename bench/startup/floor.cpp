// The floor of the engine on this machine: the least a WebKitGTK program does to show a page. One window, one
// web view with the terminal's settings (CPU painting, no DMA-BUF renderer, document-viewer cache model, a custom secure scheme), a
// tiny page served from memory. It reports "startup-trace: first-paint MS" on standard error once the page's
// root has content and two frames were drawn (as the terminal's start-up trace does), then idles until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

const auto kStart = std::chrono::steady_clock::now();

double elapsed_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count();
}

constexpr const char* kPage =
    "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>floor</title>"
    "<style>body{margin:0;font-family:sans-serif;background:#0f172a;color:#e2e8f0}"
    "#root{display:grid;place-items:center;height:100vh}</style></head>"
    "<body><div id=\"root\"><p>Preparando terminal</p></div></body></html>";

constexpr const char* kTraceScript = R"JS((() => {
  const report = () => window.webkit.messageHandlers.floorTrace.postMessage('first-paint');
  const afterPaint = () => requestAnimationFrame(() => requestAnimationFrame(report));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', afterPaint);
  else afterPaint();
})();)JS";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

void on_trace(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::fprintf(stderr, "startup-trace: first-paint %.1f\n", elapsed_ms());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);  // as the terminal sets it
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "floor", on_scheme_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* trace = webkit_user_script_new(kTraceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, trace);
  webkit_user_script_unref(trace);
  g_signal_connect(content, "script-message-received::floorTrace", G_CALLBACK(on_trace), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "floorTrace");

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "floor://app/index.html");
  gtk_main();
  return 0;
}
