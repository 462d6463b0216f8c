#include "server.hpp"

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

namespace erpsim {
namespace {

const char kCookie[] = "tavrin_erp_session";

using Op = std::function<json(const httplib::Request&, const Caller&, const json& body)>;

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const json& message) {
  sendJson(res, status, {{"message", message}, {"statusCode", status}});
}

std::string cookieValue(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    const auto b = part.find_first_not_of(' ');
    part = b == std::string::npos ? "" : part.substr(b);
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

std::string bearer(const httplib::Request& req) {
  const std::string h = req.get_header_value("Authorization");
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) return h.substr(7);
  return {};
}

bool secureRequest(const httplib::Request& req) { return req.get_header_value("X-Forwarded-Proto") == "https"; }

void setSessionCookie(const httplib::Request& req, httplib::Response& res, const std::string& value, long long maxAge) {
  std::string cookie = std::string(kCookie) + "=" + value + "; Path=/api; HttpOnly; Max-Age=" + std::to_string(maxAge);
  cookie += secureRequest(req) ? "; SameSite=None; Secure" : "; SameSite=Lax";
  res.set_header("Set-Cookie", cookie);
}

json parseBody(const httplib::Request& req) {
  if (req.body.empty()) return json::object();
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw ApiError(400, "Corpo da requisição não é um JSON válido");
  return body;
}

bool loopback(const std::string& addr) {
  return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

// Runs one operation: parses the body, authenticates unless `open`, maps ApiError to the envelope.
httplib::Server::Handler wrap(Sim& sim, bool open, Op op) {
  return [&sim, open, op](const httplib::Request& req, httplib::Response& res) {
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
  };
}

}  // namespace

bool allowedOrigin(const std::string& origin) {
  static const std::regex local(R"(^http://(localhost|127\.0\.0\.1)(:[0-9]{1,5})?$)");
  return origin == "pdv://app" || std::regex_match(origin, local);
}

void registerRoutes(httplib::Server& svr, Sim& sim) {
  svr.set_pre_routing_handler([&sim](const httplib::Request& req, httplib::Response& res) {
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
      if (hit->status != 0) {
        sendError(res, hit->status, hit->message);
        return httplib::Server::HandlerResponse::Handled;
      }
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
    if (res.body.empty()) sendError(res, res.status, res.status == 404 ? "Rota não encontrada" : "Requisição não atendida");
  });

  // Health: no authentication, no headers needed.
  auto health = [](const httplib::Request&, httplib::Response& res) {
    sendJson(res, 200, {{"status", "ok"}, {"time", isoNow()}});
  };
  svr.Get("/api/health", health);
  svr.Get("/health", health);

  // Authentication: the session lives in the HttpOnly cookie; refresh needs nothing else.
  svr.Post("/api/auth/login", [&sim](const httplib::Request& req, httplib::Response& res) {
    try {
      const LoginOutcome out = sim.login(parseBody(req));
      setSessionCookie(req, res, out.sessionId, out.maxAgeSeconds);
      sendJson(res, 200, out.body);
    } catch (const ApiError& e) {
      sendError(res, e.status, e.message);
    }
  });
  svr.Post("/api/auth/refresh", [&sim](const httplib::Request& req, httplib::Response& res) {
    try {
      const LoginOutcome out = sim.refresh(cookieValue(req, kCookie));
      setSessionCookie(req, res, out.sessionId, out.maxAgeSeconds);
      sendJson(res, 200, out.body);
    } catch (const ApiError& e) {
      setSessionCookie(req, res, "", 0);
      sendError(res, e.status, e.message);
    }
  });
  svr.Post("/api/auth/logout", [&sim](const httplib::Request& req, httplib::Response& res) {
    sim.logout(cookieValue(req, kCookie), bearer(req));
    setSessionCookie(req, res, "", 0);
    res.status = 204;
  });

  auto get = [&](const std::string& pattern, Op op) { svr.Get(pattern, wrap(sim, false, std::move(op))); };
  auto post = [&](const std::string& pattern, Op op) { svr.Post(pattern, wrap(sim, false, std::move(op))); };
  auto m = [](const httplib::Request& req, int i) { return req.matches[i].str(); };

  get("/api/companies", [&sim](auto&, auto& c, auto&) { return sim.companies(c); });
  get("/api/business-units", [&sim](auto&, auto& c, auto&) { return sim.businessUnits(c); });
  post("/api/context/select", [&sim](auto&, auto& c, auto& b) { return sim.selectContext(c, b); });
  post("/api/terminals/device-reset", [&sim](auto&, auto& c, auto& b) { return sim.deviceReset(c, b); });
  post(R"(/api/terminals/([^/]+)/register-device)", [&sim, m](auto& r, auto& c, auto& b) { return sim.registerDevice(c, m(r, 1), b); });
  get(R"(/api/sync/bootstrap/([^/]+))", [&sim, m](auto& r, auto& c, auto&) { return sim.syncBootstrap(c, m(r, 1)); });
  post("/api/sync/events", [&sim](auto&, auto& c, auto& b) { return sim.syncEvents(c, b); });
  post(R"(/api/sync/events/([^/]+)/reprocess)", [&sim, m](auto& r, auto& c, auto&) { return sim.reprocess(c, m(r, 1)); });

  get(R"(/api/pos/context/([^/]+))", [&sim, m](auto& r, auto& c, auto&) { return sim.posContext(c, m(r, 1)); });
  get(R"(/api/pos/cash-sessions/current/([^/]+))", [&sim, m](auto& r, auto& c, auto&) { return sim.currentCash(c, m(r, 1)); });
  get("/api/pos/cash-sessions", [&sim](auto& r, auto& c, auto&) { return sim.cashHistory(c, r.get_param_value("businessUnitId")); });
  post("/api/pos/cash-sessions/open", [&sim](auto&, auto& c, auto& b) { return sim.openCash(c, b); });
  post(R"(/api/pos/cash-sessions/([^/]+)/(supply|withdrawal))",
       [&sim, m](auto& r, auto& c, auto& b) { return sim.cashMovement(c, m(r, 1), m(r, 2), b); });
  post(R"(/api/pos/cash-sessions/([^/]+)/close)", [&sim, m](auto& r, auto& c, auto& b) { return sim.closeCash(c, m(r, 1), b); });
  post(R"(/api/pos/cash-sessions/([^/]+)/switch-operator)",
       [&sim, m](auto& r, auto& c, auto& b) { return sim.switchOperator(c, m(r, 1), b); });
  get("/api/pos/products/search", [&sim](auto& r, auto& c, auto&) {
    return sim.searchProducts(c, r.get_param_value("query"), r.get_param_value("businessUnitId"));
  });
  get("/api/pos/customers", [&sim](auto& r, auto& c, auto&) { return sim.customers(c, r.get_param_value("query")); });
  svr.Post("/api/pos/customers", wrap(sim, false, [&sim](auto&, auto& c, auto& b) { return sim.createCustomer(c, b); }));
  get(R"(/api/pos/sellers/([^/]+))", [&sim, m](auto& r, auto& c, auto&) { return sim.sellers(c, m(r, 1)); });

  post("/api/pos/sales", [&sim](auto&, auto& c, auto& b) { return sim.createSale(c, b); });
  get("/api/pos/sales", [&sim](auto& r, auto& c, auto&) {
    return sim.sales(c, r.get_param_value("businessUnitId"), r.get_param_value("status"));
  });
  get(R"(/api/pos/sales/([^/]+))", [&sim, m](auto& r, auto& c, auto&) { return sim.sale(c, m(r, 1)); });
  get(R"(/api/pos/sales/([^/]+)/receipt)", [&sim, m](auto& r, auto& c, auto&) { return sim.receipt(c, m(r, 1)); });
  post(R"(/api/pos/sales/([^/]+)/items)", [&sim, m](auto& r, auto& c, auto& b) { return sim.addItem(c, m(r, 1), b); });
  svr.Patch(R"(/api/pos/sales/([^/]+)/items/([^/]+))",
            wrap(sim, false, [&sim, m](auto& r, auto& c, auto& b) { return sim.updateItem(c, m(r, 1), m(r, 2), b); }));
  svr.Delete(R"(/api/pos/sales/([^/]+)/items/([^/]+))",
             wrap(sim, false, [&sim, m](auto& r, auto& c, auto&) { return sim.removeItem(c, m(r, 1), m(r, 2)); }));
  svr.Patch(R"(/api/pos/sales/([^/]+)/customer)",
            wrap(sim, false, [&sim, m](auto& r, auto& c, auto& b) { return sim.setCustomer(c, m(r, 1), b); }));
  svr.Put(R"(/api/pos/sales/([^/]+)/sellers)",
          wrap(sim, false, [&sim, m](auto& r, auto& c, auto& b) { return sim.setSellers(c, m(r, 1), b); }));
  post(R"(/api/pos/sales/([^/]+)/discount-authorizations)",
       [&sim, m](auto& r, auto& c, auto& b) { return sim.authorizeDiscount(c, m(r, 1), b); });
  post(R"(/api/pos/sales/([^/]+)/discounts)", [&sim, m](auto& r, auto& c, auto& b) { return sim.applyDiscount(c, m(r, 1), b); });
  post(R"(/api/pos/sales/([^/]+)/suspend)", [&sim, m](auto& r, auto& c, auto& b) { return sim.suspend(c, m(r, 1), b); });
  post(R"(/api/pos/sales/([^/]+)/recover)", [&sim, m](auto& r, auto& c, auto&) { return sim.recover(c, m(r, 1)); });
  post(R"(/api/pos/sales/([^/]+)/pre-sale)", [&sim, m](auto& r, auto& c, auto&) { return sim.preSale(c, m(r, 1)); });
  post(R"(/api/pos/sales/([^/]+)/finalize)", [&sim, m](auto& r, auto& c, auto& b) { return sim.finalize(c, m(r, 1), b); });
  post(R"(/api/pos/sales/([^/]+)/cancel)", [&sim, m](auto& r, auto& c, auto& b) { return sim.cancel(c, m(r, 1), b); });
  post(R"(/api/pos/sales/([^/]+)/returns)", [&sim, m](auto& r, auto& c, auto& b) { return sim.createReturn(c, m(r, 1), b); });

  // Control switches for tests (loopback only, checked above; no ERP login needed).
  auto ctl = [&](const std::string& pattern, Op op) { svr.Post(pattern, wrap(sim, true, std::move(op))); };
  ctl("/__sim/reset", [&sim](auto&, auto&, auto&) {
    sim.reset();
    return json{{"reset", true}};
  });
  ctl("/__sim/faults", [&sim](auto&, auto&, auto& b) { return sim.addFault(b); });
  ctl("/__sim/faults/clear", [&sim](auto&, auto&, auto&) { return sim.clearFaults(); });
  ctl("/__sim/sync/drop-results", [&sim](auto&, auto&, auto& b) { return sim.dropSyncResults(b); });
  ctl("/__sim/sync/force", [&sim](auto&, auto&, auto& b) { return sim.forceSyncOutcome(b); });
  ctl(R"(/__sim/devices/([^/]+)/sequence)", [&sim, m](auto& r, auto&, auto& b) { return sim.setDeviceSequence(m(r, 1), b); });
  ctl(R"(/__sim/terminals/([^/]+)/remove)", [&sim, m](auto& r, auto&, auto&) { return sim.removeTerminal(m(r, 1)); });
  ctl(R"(/__sim/terminals/([^/]+)/rebind)", [&sim, m](auto& r, auto&, auto& b) { return sim.rebindTerminal(m(r, 1), b); });
  ctl(R"(/__sim/terminals/([^/]+)/status)", [&sim, m](auto& r, auto&, auto& b) { return sim.setTerminalStatus(m(r, 1), b); });
  ctl("/__sim/sessions/expire", [&sim](auto&, auto&, auto& b) { return sim.expireSessions(b); });
  ctl("/__sim/fiscal", [&sim](auto&, auto&, auto& b) { return sim.setFiscalOutcome(b); });
  svr.Get("/__sim/state", wrap(sim, true, [&sim](auto&, auto&, auto&) { return sim.state(); }));
}

}  // namespace erpsim
