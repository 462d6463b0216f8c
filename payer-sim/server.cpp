/*
 * Maps HTTP routes onto the Checkout and turns its answers into responses. The /Client/ routes go
 * through checkoutRoute(), so they are logged and can be overridden by a forced answer. The
 * /__sim/ POST routes go through controlRoute(), which parses the body and reports a refused knob,
 * and stay out of that log. Handlers registered on the server itself cover what the routes leave
 * over: uncaught exceptions and errors without a body.
 */
#include "server.hpp"

namespace payersim {
namespace {

void sendJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}

void sendMessage(httplib::Response& res, int status, const std::string& text) {
  sendJson(res, status, json{{"message", text}}.dump());
}

void send(httplib::Response& res, const Answer& answer) {
  if (!answer.loseAnswer) return sendJson(res, answer.status, answer.body);
  // The order took effect; its answer is lost on the way back: the status line and headers go out, then the
  // connection closes before any body, as when the link drops.
  res.status = answer.status;
  // Returning false without writing cancels the body at the first call, so answer.body is not
  // sent.
  res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
}

using Operation = std::function<Answer(const httplib::Request&)>;

// A checkout route: logged, then a forced answer when one matches, then the operation.
httplib::Server::Handler checkoutRoute(Checkout& checkout, Operation operation) {
  return [&checkout, operation](const httplib::Request& req, httplib::Response& res) {
    // A forced answer returns before the operation runs: a forced 500 on /Client/request is
    // logged, but no order is recorded and no plan is used.
    if (auto forced = checkout.intercept(req.method, req.path, req.body)) return send(res, *forced);
    send(res, operation(req));
  };
}

using Switch = std::function<json(const json&)>;

// A control switch: JSON body in (empty counts as {}), its summary out; a body it cannot use is a 422.
httplib::Server::Handler controlRoute(Switch action) {
  return [action](const httplib::Request& req, httplib::Response& res) {
    // Parsing with exceptions off yields a discarded value for bad JSON. Arrays and plain values
    // are turned away too, because the switches look up keys in an object.
    const json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return sendMessage(res, 400, "Corpo da requisição não é um JSON válido");
    try {
      sendJson(res, 200, action(body).dump());
    } catch (const BadKnob& bad) {
      sendMessage(res, 422, bad.message);
    }
  };
}

}  // namespace

void registerRoutes(httplib::Server& svr, Checkout& checkout) {
  // Unhandled lets routing go on after the header is set; Handled would end the request here.
  svr.set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    // Rethrowing is how the type behind the exception_ptr is found, so what() can be used when
    // there is one.
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      sendMessage(res, 500, std::string("Erro interno do Checkout simulado: ") + e.what());
    } catch (...) {
      sendMessage(res, 500, "Erro interno do Checkout simulado");
    }
  });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // httplib also calls this for error statuses set by the routes. The empty test keeps their own
    // messages, such as a 422 text, from being overwritten.
    if (res.body.empty()) sendMessage(res, res.status, res.status == 404 ? "Rota não encontrada" : "Requisição não atendida");
  });

  svr.Get("/Client/login", checkoutRoute(checkout, [&checkout](const httplib::Request&) { return checkout.login(); }));
  svr.Get("/Client/response", checkoutRoute(checkout, [&checkout](const httplib::Request&) { return checkout.response(); }));
  svr.Post("/Client/request",
           checkoutRoute(checkout, [&checkout](const httplib::Request& req) { return checkout.request(req.body); }));

  // Registered without a wrapper: it reads no body and adds nothing to the request log it reports.
  svr.Get("/__sim/state", [&checkout](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, checkout.state().dump());
  });
  svr.Post("/__sim/reset", controlRoute([&checkout](const json&) { return checkout.reset(); }));
  svr.Post("/__sim/next", controlRoute([&checkout](const json& b) { return checkout.next(b); }));
  svr.Post("/__sim/settle", controlRoute([&checkout](const json&) { return checkout.settle(); }));
  svr.Post("/__sim/login", controlRoute([&checkout](const json& b) { return checkout.setLogin(b); }));
  svr.Post("/__sim/forget", controlRoute([&checkout](const json&) { return checkout.forget(); }));
  svr.Post("/__sim/fail", controlRoute([&checkout](const json& b) { return checkout.fail(b); }));
}

}  // namespace payersim
