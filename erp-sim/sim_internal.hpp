// Inside the ERP stand-in only: the helpers its area files share (text, money and stock keys, the
// terminal context, the generated catalogue) and the route table each area registers its endpoints in.
// One area, one file: auth.cpp, organization.cpp, sync.cpp, cash.cpp, catalog.cpp, customers.cpp,
// sales.cpp, discounts.cpp, returns.cpp, fiscal.cpp, control.cpp (see README.md).
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "sim.hpp"

namespace erpsim {

// ---- text, money and stock (sim.cpp unless noted) ----------------------------------------------

// Without leading and trailing blanks (space, tab, CR, LF).
std::string trim(const std::string& s);
// Lower case for ASCII and the Latin-1 capitals of Portuguese (two-byte UTF-8 À..Þ -> à..þ).
std::string lowerPt(const std::string& text);
// "1.234,56" and "R$ 1.234,56" (pt-BR grouping, always two decimals).
std::string ptNumber(Cents c);
std::string brl(Cents c);
// "2026-12-15T03:04:05.000Z" -> "15/12/2026 03:04:05 UTC".
std::string displayTime(const std::string& iso);
// Operator label of a payment method ("CASH" -> "Dinheiro"); sales.cpp, beside the accepted methods.
std::string methodLabel(const std::string& method);
// The promotion of a line: the promotion's percentage of the line's original total, rounded to cents with
// halves up on integers; nothing below its `minQuantity`. sales.cpp, beside the pricing.
Cents promotionAmount(const json& promotion, Cents originalTotal, double quantity);
// unit price x quantity, rounded to cents.
Cents lineTotal(Cents unit, double quantity);
// Key of Sim's stock map: warehouse:product:variant, "base" for a product without variants.
std::string stockKey(const std::string& warehouse, const std::string& product, const std::string& variant);

// ---- shared by areas ---------------------------------------------------------------------------

// The terminal's context (company, unit, channels, warehouses, payment methods, terminal with its
// printer profile and cash register): GET /pos/context and the snapshot's `context`. organization.cpp.
json contextJson(const json& businessUnit, const json& terminal, const json& company);
// Replaces the demo catalogue by `n` generated products and adds n/20 customers. demo_catalog.cpp.
void applySyntheticCatalogue(json& data, int n);

// ---- routes (server.cpp) -----------------------------------------------------------------------

using Op = std::function<json(const httplib::Request&, const Caller&, const json& body)>;

void sendJson(httplib::Response& res, int status, const json& body);
// The error envelope: {"message": text or [texts], "statusCode": status}.
void sendError(httplib::Response& res, int status, const json& message);
// The request's JSON body ({} when empty); malformed JSON throws ApiError 400.
json parseBody(const httplib::Request& req);
// The bearer token of the Authorization header, or "".
std::string bearer(const httplib::Request& req);
// The i-th captured group of the route pattern (a path segment such as a sale id).
std::string pathParam(const httplib::Request& req, int i);

// Where an area registers its endpoints. API routes parse the body, authenticate the bearer token
// and answer an operation's JSON (204 for null) or the error envelope; control routes do the same
// without login (the loopback check runs before routing).
struct Routes {
  httplib::Server& server;
  Sim& sim;

  void get(const std::string& pattern, Op op);
  void post(const std::string& pattern, Op op);
  void put(const std::string& pattern, Op op);
  void patch(const std::string& pattern, Op op);
  void del(const std::string& pattern, Op op);
  void controlGet(const std::string& pattern, Op op);
  void controlPost(const std::string& pattern, Op op);
  // A route that writes its own answer (cookies, 204 without a body); the fault switches still apply to it.
  void rawPost(const std::string& pattern, httplib::Server::Handler handler);
};

// One per area, called in this order by registerRoutes.
void registerAuthRoutes(Routes& routes);
void registerOrganizationRoutes(Routes& routes);
void registerSyncRoutes(Routes& routes);
void registerCashRoutes(Routes& routes);
void registerCatalogRoutes(Routes& routes);
void registerCustomerRoutes(Routes& routes);
void registerSaleRoutes(Routes& routes);
void registerDiscountRoutes(Routes& routes);
void registerReturnRoutes(Routes& routes);
void registerFiscalRoutes(Routes& routes);
void registerControlRoutes(Routes& routes);

}  // namespace erpsim
