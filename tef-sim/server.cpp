/*
 * Maps HTTP requests to Integrator calls and turns the results into JSON. A pre-routing step
 * settles CORS, answers preflights and keeps /__sim/ to loopback callers before a route is chosen.
 * Integrator routes then go through the log, the knobs and the token check, while control routes
 * skip all three, so a test can still reset a simulator that is set to fail everything. Delays are
 * slept here, outside the integrator's mutex.
 */
#include "server.hpp"

#include <chrono>
#include <regex>
#include <thread>

namespace tefsim {
namespace {

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void sendMessage(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, json{{"message", message}});
}

bool loopback(const std::string& addr) {
  return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

void pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

using Operation = std::function<Answer(const httplib::Request&)>;

// An integrator route: logged, then the forced status and delay knobs, then the token, then the operation.
httplib::Server::Handler integratorRoute(Integrator& integrator, Operation operation) {
  // `operation` is captured by copy because the handler outlives this call; the integrator is only
  // referenced.
  return [&integrator, operation](const httplib::Request& req, httplib::Response& res) {
    json headers = json::object();
    // Absent headers are left out of the log entry, so a test can tell a missing header from an
    // empty one.
    for (const char* name : {"accept", "content-type", "authorization"})
      if (req.has_header(name)) headers[name] = req.get_header_value(name);
    // Runs before the token check, so a request that ends in 401 is logged too and uses up its
    // knobs.
    const Interception hit = integrator.intercept(req.method, req.path, req.target, headers, req.body);
    pause(hit.delayMs);
    if (hit.status != 0) return sendMessage(res, hit.status, hit.message);
    if (!integrator.authorized(req.get_header_value("Authorization")))
      return sendMessage(res, 401, "Token do integrador inválido");
    const Answer answer = operation(req);
    // The operation has already changed the state and released the mutex, so /__sim/state can show
    // the transaction while this answer is held back.
    pause(answer.holdMs);
    sendJson(res, answer.status, answer.body);
  };
}

using Switch = std::function<json(const json&)>;

// A control switch: JSON body in (empty counts as {}), its summary out; a body it cannot use is a 422.
httplib::Server::Handler controlRoute(Switch action) {
  return [action](const httplib::Request& req, httplib::Response& res) {
    // The `false` makes a parse error come back as a discarded value instead of an exception,
    // which the next line turns into a 400.
    const json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return sendMessage(res, 400, "Corpo da requisição não é um JSON válido");
    try {
      sendJson(res, 200, action(body));
    } catch (const BadKnob& bad) {
      sendMessage(res, 422, bad.message);
    }
  };
}

}  // namespace

bool allowedOrigin(const std::string& origin) {
  static const std::regex local(R"(^http://(localhost|127\.0\.0\.1|\[::1\])(:[0-9]{1,5})?$)");
  return origin == "pdv://app" || std::regex_match(origin, local);
}

void registerRoutes(httplib::Server& svr, Integrator& integrator) {
  svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    const std::string origin = req.get_header_value("Origin");
    const bool corsOk = !origin.empty() && allowedOrigin(origin);
    if (corsOk) {
      // Set before any refusal below, so a page on an allowed origin can also read the error text.
      // The origin is echoed, which makes the answer depend on the request; Vary tells caches so.
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      if (!corsOk) {
        sendMessage(res, 403, "Origem não permitida");
        return httplib::Server::HandlerResponse::Handled;
      }
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      const std::string asked = req.get_header_value("Access-Control-Request-Headers");
      // Echoes the headers the browser asked for, so a new client header needs no change here.
      res.set_header("Access-Control-Allow-Headers", asked.empty() ? "accept, content-type, authorization" : asked);
      res.set_header("Access-Control-Max-Age", "600");
      if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
        res.set_header("Access-Control-Allow-Private-Network", "true");
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Tests the decoded path, the same one the routes are matched against.
    if (req.path.rfind("/__sim/", 0) == 0 && !loopback(req.remote_addr)) {
      sendMessage(res, 403, "Controles do simulador aceitam apenas conexões locais");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      sendMessage(res, 500, std::string("Erro interno do integrador simulado: ") + e.what());
    } catch (...) {
      sendMessage(res, 500, "Erro interno do integrador simulado");
    }
  });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only fills in errors that have no body yet, such as an unmatched route. Messages already
    // written by a handler, like the 401 or 422 texts, are kept.
    if (res.body.empty()) sendMessage(res, res.status, res.status == 404 ? "Rota não encontrada" : "Requisição não atendida");
  });

  // The integrator, as the terminal uses it. The server hands the path over decoded, so an id that
  // arrived as "NSU%2F12" is "NSU/12" here: the cancellation pattern takes everything in between.
  svr.Get("/health", integratorRoute(integrator, [](const httplib::Request&) {
            return Answer{200, json{{"status", "ok"}, {"name", "Integrador TEF simulado"}}, 0};
          }));
  svr.Post("/transactions", integratorRoute(integrator, [&integrator](const httplib::Request& req) {
             return integrator.authorize(req.body);
           }));
  // For "/transactions/TEF-000001/cancel" the first group is "TEF-000001". A pattern that stopped
  // at a slash would miss ids containing one.
  svr.Post(R"(/transactions/(.+)/cancel)", integratorRoute(integrator, [&integrator](const httplib::Request& req) {
             return integrator.cancel(req.matches[1].str());
           }));

  // Control switches (loopback only, checked above).
  svr.Get("/__sim/state", [&integrator](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, integrator.state());
  });
  svr.Post("/__sim/reset", controlRoute([&integrator](const json&) { return integrator.reset(); }));
  svr.Post("/__sim/refuse", controlRoute([&integrator](const json& b) { return integrator.refuse(b); }));
  svr.Post("/__sim/delay", controlRoute([&integrator](const json& b) { return integrator.delay(b); }));
  svr.Post("/__sim/fail", controlRoute([&integrator](const json& b) { return integrator.fail(b); }));
  svr.Post("/__sim/approve-late", controlRoute([&integrator](const json& b) { return integrator.approveLate(b); }));
  svr.Post("/__sim/token", controlRoute([&integrator](const json& b) { return integrator.setToken(b); }));
}

}  // namespace tefsim
