#include "server.hpp"

#include <chrono>
#include <regex>
#include <thread>

#include "sim_internal.hpp"

namespace erpsim {

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const json& message) {
  sendJson(res, status, {{"message", message}, {"statusCode", status}});
}

std::string bearer(const httplib::Request& req) {
  const std::string h = req.get_header_value("Authorization");
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) return h.substr(7);
  return {};
}

json parseBody(const httplib::Request& req) {
  if (req.body.empty()) return json::object();
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw ApiError(400, "Corpo da requisição não é um JSON válido");
  return body;
}

std::string pathParam(const httplib::Request& req, int i) { return req.matches[i].str(); }

namespace {

// A fault that drops the answer of the request being served on this thread: the request runs and its effects
// stay, then the caller receives this error instead of the answer (a gateway that gave up waiting). Set by the
// pre-routing step and consumed by `wrap`, which run on the same thread for one request.
thread_local std::optional<FaultHit> droppedAnswer;

// A fault that answers with an error instead of serving the request. The pre-routing step runs before the
// request's body is read; answering there would leave the body on a kept-alive connection, where it is read as
// the start of the next request (a browser then sees that request fail without its CORS headers). So the fault
// is only noted there and answered by the handler, once the body has been read.
thread_local std::optional<FaultHit> faultAnswer;

bool answerFault(httplib::Response& res) {
  if (!faultAnswer) return false;
  sendError(res, faultAnswer->status, faultAnswer->message);
  faultAnswer.reset();
  return true;
}

bool loopback(const std::string& addr) {
  return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

// Runs one operation: parses the body, authenticates unless `open`, maps ApiError to the envelope.
httplib::Server::Handler wrap(Sim& sim, bool open, Op op) {
  return [&sim, open, op](const httplib::Request& req, httplib::Response& res) {
    if (answerFault(res)) return;
    try {
      const json body = parseBody(req);
      Caller caller;
      if (!open) caller = sim.authenticate(bearer(req), req.get_header_value("x-device-id"));
      const json answer = op(req, caller, body);
      if (answer.is_null()) {
        res.status = 204;
      } else {
        sendJson(res, 200, answer);
      }
    } catch (const ApiError& e) {
      sendError(res, e.status, e.message);
    } catch (const std::exception& e) {
      sendError(res, 500, std::string("Erro interno do ERP local: ") + e.what());
    }
    if (droppedAnswer) {
      sendError(res, droppedAnswer->status, droppedAnswer->message);
      droppedAnswer.reset();
    }
  };
}

}  // namespace

void Routes::get(const std::string& pattern, Op op) { server.Get(pattern, wrap(sim, false, std::move(op))); }
void Routes::post(const std::string& pattern, Op op) { server.Post(pattern, wrap(sim, false, std::move(op))); }
void Routes::put(const std::string& pattern, Op op) { server.Put(pattern, wrap(sim, false, std::move(op))); }
void Routes::patch(const std::string& pattern, Op op) { server.Patch(pattern, wrap(sim, false, std::move(op))); }
void Routes::del(const std::string& pattern, Op op) { server.Delete(pattern, wrap(sim, false, std::move(op))); }
void Routes::controlGet(const std::string& pattern, Op op) { server.Get(pattern, wrap(sim, true, std::move(op))); }
void Routes::controlPost(const std::string& pattern, Op op) { server.Post(pattern, wrap(sim, true, std::move(op))); }
void Routes::rawPost(const std::string& pattern, httplib::Server::Handler handler) {
  server.Post(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    if (!answerFault(res)) handler(req, res);
  });
}

bool allowedOrigin(const std::string& origin) {
  static const std::regex local(R"(^http://(localhost|127\.0\.0\.1)(:[0-9]{1,5})?$)");
  return origin == "pdv://app" || std::regex_match(origin, local);
}

void registerRoutes(httplib::Server& svr, Sim& sim) {
  // Every kept-alive connection holds a worker until it idles out (5 s). A browser keeps up to six connections
  // to the ERP plus its CORS preflight connections; with the default 8 workers a request could wait seconds
  // for a free one. Enough workers for a terminal, its tests and a second window.
  svr.new_task_queue = [] { return new httplib::ThreadPool(48); };
  svr.set_pre_routing_handler([&sim](const httplib::Request& req, httplib::Response& res) {
    droppedAnswer.reset();
    faultAnswer.reset();
    res.set_header("Cache-Control", "no-store");
    const std::string origin = req.get_header_value("Origin");
    const bool corsOk = !origin.empty() && allowedOrigin(origin);
    if (corsOk) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Access-Control-Allow-Credentials", "true");
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      if (!corsOk) {
        sendError(res, 403, "Origem não permitida");
        return httplib::Server::HandlerResponse::Handled;
      }
      res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      const std::string asked = req.get_header_value("Access-Control-Request-Headers");
      res.set_header("Access-Control-Allow-Headers",
                     asked.empty() ? "content-type, authorization, x-device-id, x-device-name, x-client-type, cache-control" : asked);
      res.set_header("Access-Control-Max-Age", "600");
      if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
        res.set_header("Access-Control-Allow-Private-Network", "true");
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.rfind("/__sim/", 0) == 0) {
      if (!loopback(req.remote_addr)) {
        sendError(res, 403, "Controles do simulador aceitam apenas conexões locais");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string path = req.path;
    if (path.rfind("/api/", 0) == 0) path = path.substr(4);
    if (auto hit = sim.takeFault(req.method, path)) {
      if (hit->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hit->delayMs));
      if (hit->dropAnswer) {
        droppedAnswer = *hit;
        return httplib::Server::HandlerResponse::Unhandled;
      }
      if (hit->status != 0) faultAnswer = *hit;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const ApiError& e) {
      sendError(res, e.status, e.message);
    } catch (const std::exception& e) {
      sendError(res, 500, std::string("Erro interno do ERP local: ") + e.what());
    } catch (...) {
      sendError(res, 500, "Erro interno do ERP local");
    }
  });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (answerFault(res)) return;
    if (res.body.empty()) sendError(res, res.status, res.status == 404 ? "Rota não encontrada" : "Requisição não atendida");
  });

  // Health: no authentication, no headers needed.
  auto health = [](const httplib::Request&, httplib::Response& res) {
    if (answerFault(res)) return;
    sendJson(res, 200, {{"status", "ok"}, {"time", isoNow()}});
  };
  svr.Get("/api/health", health);
  svr.Get("/health", health);

  // The API, one area after another, then the control switches for tests (loopback only, checked
  // above; no ERP login needed).
  Routes routes{svr, sim};
  registerAuthRoutes(routes);
  registerOrganizationRoutes(routes);
  registerSyncRoutes(routes);
  registerCashRoutes(routes);
  registerCatalogRoutes(routes);
  registerCustomerRoutes(routes);
  registerSaleRoutes(routes);
  registerDiscountRoutes(routes);
  registerReturnRoutes(routes);
  registerFiscalRoutes(routes);
  registerControlRoutes(routes);
}

}  // namespace erpsim
