// Black-box tests of the ERP stand-in over HTTP: the session cookie flow, CORS, the offline
// snapshot, sync ordering, idempotent finalisation, the DANFC-e documents, the fault switches and
// the route table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "pin_hash.hpp"

// Starts one server process on a free loopback port, sends it real HTTP requests and checks
// statuses, headers and JSON bodies. Requests normally go through the fixture's call helper, which
// adds the device header and the bearer token stored by login; one test writes raw bytes to a
// socket instead, to control when a body arrives. openCash and then saleWithItem build the usual
// starting state, in that order, because a sale names the cash session it belongs to. Process id
// and port are static and shared by the suite, while the token belongs to the fixture object and
// starts empty in each test. The /__sim paths steer the server: faults, expired sessions, fiscal
// outcome, lost sync results.
extern char** environ;

namespace {

using json = nlohmann::json;
// Sent by call as the x-device-id header and reused as deviceId in registrations and sync events,
// so that the terminal binding, the requests and the events all speak for the same device.
constexpr const char* kDevice = "0123456789abcdef0123456789abcdef";

// Lets the kernel choose the port: binds a socket to loopback, reads back the number it was given,
// then closes the socket so that the server process can bind that number itself.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zero initialisation matters: sin_port stays 0, which asks bind for an unused ephemeral
  // port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  // bind does not write the chosen port into addr, so it has to be read back; without this call
  // the function would return 0.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Reads the demo data from the path compiled in as ERP_SIM_DATA. Tests take PINs and promotions
// from here instead of repeating them, so they follow changes to the data. A file that cannot be
// read or parsed makes json::parse throw, which fails the calling test.
json demoData() {
  std::ifstream in(ERP_SIM_DATA);
  return json::parse(in);
}

// Holds one answer. Status 0 means that no HTTP answer arrived at all, for example on a refused
// connection or a timeout. The body stays null when the answer had none.
struct Reply {
  int status = 0;
  json body;
  httplib::Headers headers;
};

// One running erp-sim process for the whole suite; every test starts from /__sim/reset.
class ErpSim : public ::testing::Test {
 protected:
  // Runs once before the first test: picks the port, spawns the server with it, then polls the
  // health route until it answers 200. The ASSERT and FAIL macros need a void function, as they
  // return from it on failure.
  static void SetUpTestSuite() {
    port_ = freePort();
    const std::string portText = std::to_string(port_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected, so the server's standard output is discarded while its
    // standard error still reaches the test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawn wants an array of non-const char pointers ending in nullptr, hence the casts.
    // The port argument points into portText, which therefore has to stay alive until the spawn
    // call has returned.
    char* argv[] = {const_cast<char*>(ERP_SIM_BIN), const_cast<char*>("--port"), const_cast<char*>(portText.c_str()), nullptr};
    // ERP_SIM_BIN is used as a path as it stands, without a PATH search, and the child inherits
    // this process's environment through environ.
    ASSERT_EQ(posix_spawn(&pid_, ERP_SIM_BIN, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    httplib::Client probe("127.0.0.1", port_);
    // 200 rounds with a pause of 50 ms give the server about 10 seconds to come up. Until it
    // listens, the result converts to false and the loop simply tries again.
    for (int i = 0; i < 200; ++i) {
      if (auto r = probe.Get("/api/health"); r && r->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "erp-sim did not answer /api/health";
  }
  static void TearDownTestSuite() {
    // pid_ is still 0 if nothing was spawned, and kill with pid 0 would signal the whole process
    // group, the test runner included. waitpid then collects the ended child so that it does not
    // remain as a zombie.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // A fatal failure here makes gtest skip the test body, so no test runs on state left behind by
  // the previous one. The token is still empty at this point, so the reset is sent without
  // authorisation.
  void SetUp() override { ASSERT_EQ(call("POST", "/__sim/reset", json::object()).status, 200); }

  // Sends one request on a fresh client and turns the result into a Reply. Nothing carries over
  // between calls except token_: a cookie returned by the server is not kept, so a test that needs
  // it passes it in headers. A method name that is not listed falls through to POST, and GET,
  // DELETE and OPTIONS ignore the body argument.
  Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
             httplib::Headers headers = {}) {
    httplib::Client cli("127.0.0.1", port_);
    // A slow answer gets up to 30 seconds before the call gives up and reports status 0.
    cli.set_read_timeout(30, 0);
    // Turns off Nagle's algorithm, so that small writes go out at once instead of waiting for an
    // acknowledgement.
    cli.set_tcp_nodelay(true);
    // With an empty token no Authorization header is sent at all, which is how a test acts as a
    // client that is not logged in.
    if (!token_.empty()) headers.emplace("Authorization", "Bearer " + token_);
    headers.emplace("x-device-id", kDevice);
    // A null body becomes empty text, while an empty JSON object is sent as the two characters {}.
    // Tests choose between them on purpose: logout is sent without a body, refresh with an empty
    // object.
    const std::string text = body.is_null() ? std::string() : body.dump();
    httplib::Result r = method == "GET"      ? cli.Get(path.c_str(), headers)
                        : method == "DELETE" ? cli.Delete(path.c_str(), headers)
                        : method == "PATCH"  ? cli.Patch(path.c_str(), headers, text, "application/json")
                        : method == "PUT"    ? cli.Put(path.c_str(), headers, text, "application/json")
                        : method == "OPTIONS" ? cli.Options(path.c_str(), headers)
                                              : cli.Post(path.c_str(), headers, text, "application/json");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.headers = r->headers;
    // Parsing runs with exceptions off: a body that is not JSON becomes a discarded value instead
    // of throwing, so the caller's own expectations report the problem together with the status.
    if (!r->body.empty()) out.body = json::parse(r->body, nullptr, false);
    return out;
  }

  // Logs in and keeps the access token; returns the session cookie pair "name=value".
  std::string login(const std::string& email = "operador@aurora.demo", const std::string& password = "caixa-demo-2026") {
    Reply r = call("POST", "/api/auth/login", {{"email", email}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.body;
    // A second login in the same test overwrites the token, so later calls act as the new user;
    // the device reset test relies on this to go from cashier to manager.
    token_ = r.body.value("accessToken", "");
    const std::string setCookie = r.headers.find("Set-Cookie")->second;
    // Cuts at the first semicolon, dropping attributes such as HttpOnly and SameSite. What is left
    // is the form a request's Cookie header expects.
    return setCookie.substr(0, setCookie.find(';'));
  }

  // Logged in, terminal trm-centro-01 bound to this device and a cash session open on it.
  std::string openCash() {
    login();
    EXPECT_EQ(call("POST", "/api/terminals/trm-centro-01/register-device",
                   {{"deviceId", kDevice}, {"installationId", "inst"}, {"deviceName", "test"}, {"appVersion", "0.1.23"}})
                  .status,
              200);
    // The opening amount of 100 counts towards what the drawer should hold. The cash closing test
    // builds its expected figure on it, so a change here has to be made there too.
    Reply r = call("POST", "/api/pos/cash-sessions/open",
                   {{"terminalId", "trm-centro-01"}, {"warehouseId", "wh-centro-loja"}, {"openingAmount", 100}, {"idempotencyKey", "open-1"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body.value("id", "");
  }

  // A draft sale with `qty` units of the first demo product (no promotion on it).
  json saleWithItem(const std::string& cashId, const std::string& saleId, int qty = 2, const std::string& productId = "prd-00102") {
    // The idempotency key is derived from the sale id, so two sales made in one test get different
    // keys and the second is not taken for a repeat of the first.
    EXPECT_EQ(call("POST", "/api/pos/sales",
                   {{"id", saleId}, {"terminalId", "trm-centro-01"}, {"cashSessionId", cashId}, {"idempotencyKey", "create-" + saleId}})
                  .status,
              200);
    // The unit is fixed to "un", so products sold by weight need their own request. The answer is
    // the whole sale after the item was added, which is why callers can read total and item ids
    // straight from the returned value.
    Reply r = call("POST", "/api/pos/sales/" + saleId + "/items", {{"productId", productId}, {"unitId", "un"}, {"quantity", qty}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }

  // Builds a list holding one cash payment tendered exactly, so there is no change to give. It
  // takes text because the server reports money as decimal strings, and sends it as a number. The
  // key comes from the amount: "13.98" gives "pay-13.98".
  static json cashPayment(const std::string& amount) {
    return json::array({{{"method", "CASH"}, {"amount", std::stod(amount)}, {"tenderedAmount", std::stod(amount)},
                         {"metadata", json::object()}, {"idempotencyKey", "pay-" + amount}}});
  }

  // Builds a sync event around the given payload, with the demo tenant, terminal and cashier
  // filled in. The aggregate type is CashSession, so tests that send a sale overwrite it
  // afterwards. Sequences start at 1 in every test, because the reset in SetUp also puts the
  // server's count back.
  static json event(const std::string& id, long long sequence, const std::string& type, const json& payload) {
    return {{"eventId", id}, {"aggregateId", id}, {"aggregateType", "CashSession"}, {"eventType", type}, {"payload", payload},
            {"tenantId", "ten-aurora"}, {"companyId", "cmp-aurora"}, {"businessUnitId", "bu-centro"},
            {"terminalId", "trm-centro-01"}, {"userId", "usr-operador"}, {"deviceId", kDevice}, {"sequence", sequence},
            {"occurredAt", "2026-12-15T10:00:00.000Z"}, {"createdAt", "2026-12-15T10:00:00.000Z"}, {"idempotencyKey", "key-" + id}};
  }

  // Finds one event's result by its id, so the checks do not depend on the order of the results.
  // An event without a result gives null, which has no status and so cannot match an expected one.
  static json resultOf(const Reply& r, const std::string& eventId) {
    for (const json& x : r.body["results"])
      if (x["eventId"] == eventId) return x;
    return nullptr;
  }

  // Static, because gtest builds a new fixture object for each test while the process and its port
  // have to outlive them all. Zero stands for "not started" and is what TearDownTestSuite checks.
  static inline pid_t pid_ = 0;
  static inline int port_ = 0;
  std::string token_;
};

TEST_F(ErpSim, SessionCookieRenewsTokenWithEmptyBodyAndEndsAtLogout) {
  Reply bad = call("POST", "/api/auth/login", {{"email", "operador@aurora.demo"}, {"password", "errada"}});
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(bad.body["message"], "E-mail ou senha inválidos");

  // Uses call rather than login because the test needs the Origin header and the raw answer. As a
  // result token_ stays empty here.
  Reply r = call("POST", "/api/auth/login", {{"email", "operador@aurora.demo"}, {"password", "caixa-demo-2026"}},
                 {{"Origin", "pdv://app"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["user"]["tenantId"], "ten-aurora");
  EXPECT_FALSE(r.body["sessionExpiresAt"].get<std::string>().empty());
  const std::string setCookie = r.headers.find("Set-Cookie")->second;
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(setCookie.find("SameSite=Lax"), std::string::npos);
  // The origin has to come back literally: browsers refuse a wildcard origin on requests that
  // carry credentials, and the session cookie is a credential.
  EXPECT_EQ(r.headers.find("Access-Control-Allow-Origin")->second, "pdv://app");
  EXPECT_EQ(r.headers.find("Access-Control-Allow-Credentials")->second, "true");
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));

  // From here on the test stands on the cookie alone: without a bearer token the companies route
  // answers 401, and a refresh without the cookie is refused as well.
  token_.clear();
  EXPECT_EQ(call("GET", "/api/companies").status, 401);
  Reply noCookie = call("POST", "/api/auth/refresh", json::object());
  EXPECT_EQ(noCookie.status, 401);
  EXPECT_TRUE(noCookie.body["message"].is_string());

  Reply renewed = call("POST", "/api/auth/refresh", json::object(), {{"Cookie", cookie}});
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  token_ = renewed.body["accessToken"];
  // The refresh has to issue a new token, not hand back the one from the login.
  EXPECT_NE(token_, r.body["accessToken"]);
  EXPECT_EQ(call("GET", "/api/companies").status, 200);

  // Expired access tokens answer 401 while the cookie session still renews them.
  call("POST", "/__sim/sessions/expire", {{"scope", "access"}});
  EXPECT_EQ(call("GET", "/api/companies").status, 401);
  Reply again = call("POST", "/api/auth/refresh", json::object(), {{"Cookie", cookie}});
  ASSERT_EQ(again.status, 200);
  token_ = again.body["accessToken"];

  // Logout gets both the bearer token and the cookie. The next two checks show that it ends both:
  // the access token stops working, and the cookie can no longer obtain a new one.
  EXPECT_EQ(call("POST", "/api/auth/logout", nullptr, {{"Cookie", cookie}}).status, 204);
  EXPECT_EQ(call("GET", "/api/companies").status, 401);
  EXPECT_EQ(call("POST", "/api/auth/refresh", json::object(), {{"Cookie", cookie}}).status, 401);
}

// Every path the terminal and the tests call reaches its operation (ids that do not exist are
// answered by the operation, not by the router's "Rota não encontrada"), and only with its method.
TEST_F(ErpSim, EveryEndpointIsRoutedWithItsMethod) {
  login();
  // Each row says whether the router should know this pair of method and path. Only routing is
  // tested, so an operation that refuses the made-up ids or the empty body still counts as routed.
  const struct {
    const char* method;
    const char* path;
    bool routed;
  } cases[] = {
      {"GET", "/health", true},
      {"GET", "/api/health", true},
      {"POST", "/api/auth/login", true},
      {"POST", "/api/auth/refresh", true},
      {"GET", "/api/companies", true},
      {"GET", "/api/business-units", true},
      {"POST", "/api/context/select", true},
      {"POST", "/api/terminals/trm-x/register-device", true},
      {"POST", "/api/terminals/device-reset", true},
      {"GET", "/api/sync/bootstrap/trm-x", true},
      {"POST", "/api/sync/events", true},
      {"POST", "/api/sync/events/ev-x/reprocess", true},
      {"GET", "/api/pos/context/trm-x", true},
      {"GET", "/api/pos/cash-sessions/current/trm-x", true},
      {"GET", "/api/pos/cash-sessions?businessUnitId=bu-x", true},
      {"POST", "/api/pos/cash-sessions/open", true},
      {"POST", "/api/pos/cash-sessions/cs-x/supply", true},
      {"POST", "/api/pos/cash-sessions/cs-x/withdrawal", true},
      {"POST", "/api/pos/cash-sessions/cs-x/close", true},
      {"POST", "/api/pos/cash-sessions/cs-x/switch-operator", true},
      {"GET", "/api/pos/products/search?query=arroz", true},
      {"GET", "/api/pos/customers?query=a", true},
      {"POST", "/api/pos/customers", true},
      {"GET", "/api/pos/sellers/bu-x", true},
      {"POST", "/api/pos/sales", true},
      {"GET", "/api/pos/sales?businessUnitId=bu-x", true},
      {"GET", "/api/pos/sales/s-x", true},
      {"POST", "/api/pos/sales/s-x/items", true},
      {"PATCH", "/api/pos/sales/s-x/items/i-x", true},
      {"DELETE", "/api/pos/sales/s-x/items/i-x", true},
      {"PATCH", "/api/pos/sales/s-x/customer", true},
      {"PUT", "/api/pos/sales/s-x/sellers", true},
      {"POST", "/api/pos/sales/s-x/discount-authorizations", true},
      {"POST", "/api/pos/sales/s-x/discounts", true},
      {"POST", "/api/pos/sales/s-x/suspend", true},
      {"POST", "/api/pos/sales/s-x/recover", true},
      {"POST", "/api/pos/sales/s-x/pre-sale", true},
      {"POST", "/api/pos/sales/s-x/finalize", true},
      {"POST", "/api/pos/sales/s-x/cancel", true},
      {"POST", "/api/pos/sales/s-x/returns", true},
      {"GET", "/api/pos/sales/s-x/receipt", true},
      {"POST", "/__sim/faults", true},
      {"POST", "/__sim/faults/clear", true},
      {"POST", "/__sim/sync/drop-results", true},
      {"POST", "/__sim/sync/force", true},
      {"POST", "/__sim/devices/dev-x/sequence", true},
      {"POST", "/__sim/terminals/trm-x/remove", true},
      {"POST", "/__sim/terminals/trm-x/rebind", true},
      {"POST", "/__sim/terminals/trm-x/status", true},
      {"POST", "/__sim/fiscal", true},
      {"GET", "/__sim/state", true},
      {"POST", "/__sim/reset", true},
      // The wrong method, a path one segment short or long, the API prefix on a control switch.
      {"POST", "/api/companies", false},
      {"GET", "/api/pos/sales/s-x/items", false},
      {"PUT", "/api/pos/sales/s-x/customer", false},
      {"GET", "/api/pos/cash-sessions/current", false},
      {"POST", "/api/pos/sales/s-x/finalize/now", false},
      {"POST", "/api/__sim/reset", false},
      {"GET", "/__sim/reset", false},
      // Last: they end the session the rows above use.
      {"POST", "/__sim/sessions/expire", true},
      {"POST", "/api/auth/logout", true},
  };
  for (const auto& c : cases) {
    Reply r = call(c.method, c.path, json::object());
    ASSERT_NE(r.status, 0) << c.method << " " << c.path;
    // Tells the router's own 404 from one given by an operation by its message; a 404 with any
    // other text counts as routed. The is_object check comes first because value() throws on
    // anything but an object, such as the null body of an empty answer.
    const bool router404 = r.status == 404 && r.body.is_object() && r.body.value("message", "") == "Rota não encontrada";
    EXPECT_EQ(!router404, c.routed) << c.method << " " << c.path << " -> " << r.status << " " << r.body;
  }
}

TEST_F(ErpSim, ExpiredSessionRefusesRefresh) {
  const std::string cookie = login();
  // Scope "all" ends the cookie session too, unlike scope "access" in the session test, after
  // which the same cookie could still renew the token.
  call("POST", "/__sim/sessions/expire", {{"scope", "all"}});
  EXPECT_EQ(call("POST", "/api/auth/refresh", json::object(), {{"Cookie", cookie}}).status, 401);
}

TEST_F(ErpSim, CorsAdmitsOnlyTheInterfaceOrigins) {
  const struct {
    const char* origin;
    bool allowed;
  } cases[] = {{"pdv://app", true},           {"http://localhost:5173", true}, {"http://127.0.0.1:8080", true},
               {"http://localhost", true},     {"http://evil.example", false},  {"https://localhost:5173", false},
               {"http://localhost.evil.com", false}, {"pdv://app.evil", false}};
  for (const auto& c : cases) {
    // Imitates the preflight a browser sends before a cross-origin POST, naming the method and
    // headers it intends to use.
    Reply pre = call("OPTIONS", "/api/auth/refresh", nullptr,
                     {{"Origin", c.origin}, {"Access-Control-Request-Method", "POST"},
                      {"Access-Control-Request-Headers", "content-type,x-device-id"}});
    EXPECT_EQ(pre.status, c.allowed ? 204 : 403) << c.origin;
    auto acao = pre.headers.find("Access-Control-Allow-Origin");
    if (c.allowed) {
      ASSERT_NE(acao, pre.headers.end()) << c.origin;
      EXPECT_EQ(acao->second, c.origin);
      EXPECT_EQ(pre.headers.find("Access-Control-Allow-Credentials")->second, "true");
    } else {
      // A refused origin must get no allow header at all, since that header's absence is what
      // makes the browser block the call.
      EXPECT_EQ(acao, pre.headers.end()) << c.origin;
    }
  }
}

TEST_F(ErpSim, SnapshotCarriesWhatTheTerminalReads) {
  login();
  Reply units = call("GET", "/api/business-units");
  ASSERT_EQ(units.status, 200);
  // Collects each terminal as status plus binding, for example "ACTIVE:free" when its deviceId is
  // empty. The demo data has to offer all three combinations checked below; how many terminals
  // there are does not matter.
  std::set<std::string> states;
  for (const json& bu : units.body)
    for (const json& t : bu["terminals"])
      states.insert(t["status"].get<std::string>() + (t["deviceId"].get<std::string>().empty() ? ":free" : ":bound"));
  EXPECT_TRUE(states.count("ACTIVE:free") && states.count("ACTIVE:bound") && states.count("INACTIVE:free"));

  EXPECT_EQ(call("POST", "/api/terminals/trm-centro-01/register-device", {{"deviceId", kDevice}}).status, 200);
  Reply r = call("GET", "/api/sync/bootstrap/trm-centro-01");
  ASSERT_EQ(r.status, 200);
  const json& s = r.body;
  for (const char* key : {"schemaVersion", "generatedAt", "tenantId", "companyId", "businessUnitId", "terminalId", "products",
                          "policy", "permissions", "customers", "users", "discountApprovers", "inventory", "context", "currentCash"})
    EXPECT_TRUE(s.contains(key)) << key;
  for (const char* key : {"enabled", "allowCashOpen", "allowCashMovements", "allowedPaymentMethods", "maxOfflineHours", "maxOfflineDiscountPct"})
    EXPECT_TRUE(s["policy"].contains(key)) << key;
  for (const char* key : {"printerProfileManaged", "printerMode", "printerName", "printerWidth", "autoPrintNonFiscal", "autoPrintFiscal", "printCopies"})
    EXPECT_TRUE(s["context"]["terminal"].contains(key)) << key;
  EXPECT_FALSE(s["context"]["salesChannels"].empty());
  EXPECT_FALSE(s["context"]["warehouses"].empty());
  EXPECT_GE(s["products"].size(), 200u);

  // Ids and SKUs unique (the store refuses duplicates), every barcode a valid EAN-13.
  std::set<std::string> ids, skus, codes;
  // Each flag turns true as soon as one product has the feature. The checks after the loop make
  // sure that the demo catalogue still contains both kinds.
  bool priceOverride = false, variants = false;
  for (const json& p : s["products"]) {
    // insert reports false for a value that is already in the set, so filling the set is itself
    // the uniqueness check.
    EXPECT_TRUE(ids.insert(p["id"]).second);
    EXPECT_TRUE(skus.insert(p["sku"]).second);
    EXPECT_TRUE(p.contains("offlinePrice"));
    priceOverride = priceOverride || p["allowPosPriceOverride"].get<bool>();
    variants = variants || !p["variants"].empty();
    // Pools the product's own barcodes with those of its variants. The set of codes lives outside
    // the product loop, so a code shared by two products fails as well as one repeated within a
    // product.
    std::vector<json> all(p["barcodes"].begin(), p["barcodes"].end());
    for (const json& v : p["variants"]) all.insert(all.end(), v["barcodes"].begin(), v["barcodes"].end());
    for (const json& b : all) {
      const std::string code = b["code"];
      // Fatal, because the checksum below indexes the first 13 characters.
      ASSERT_EQ(code.size(), 13u) << code;
      int sum = 0;
      // EAN-13 weights the first twelve digits 1, 3, 1, 3 and so on. For 123456789012 the sum is
      // 26 + 3 * 22 = 92, so the check digit is 10 - 2 = 8. The outer modulo turns 10 into 0 when
      // the sum is a multiple of ten.
      for (int i = 0; i < 12; ++i) sum += (code[i] - '0') * (i % 2 ? 3 : 1);
      EXPECT_EQ((10 - sum % 10) % 10, code[12] - '0') << code;
      EXPECT_TRUE(codes.insert(code).second) << code;
    }
  }
  EXPECT_TRUE(priceOverride);
  EXPECT_TRUE(variants);

  // Manager PIN hashes are the six-field scrypt format and match the demo PINs of the data file.
  const json data = demoData();
  // Fatal, because the loop walks both lists by the same index; it also expects the snapshot to
  // keep the order of the data file.
  ASSERT_EQ(s["discountApprovers"].size(), data["discountApprovers"].size());
  for (std::size_t i = 0; i < data["discountApprovers"].size(); ++i) {
    const std::string hash = s["discountApprovers"][i]["pinHash"];
    // rfind with position 0 can match only at the start, which makes it a "begins with" test. The
    // same idiom is used for names and HTTP status lines further down.
    EXPECT_EQ(hash.rfind("scrypt$16384$8$1$", 0), 0u);
    EXPECT_TRUE(erpsim::verifyPin(data["discountApprovers"][i]["pin"].get<std::string>(), hash));
    EXPECT_FALSE(erpsim::verifyPin("00000000", hash));
  }

  Reply other = call("GET", "/api/sync/bootstrap/trm-centro-03");  // bound to another device
  EXPECT_EQ(other.status, 409);
  // A terminal that was removed must answer 404, where one bound to another device answers 409, so
  // a client can tell the two cases apart.
  call("POST", "/__sim/terminals/trm-centro-01/remove", json::object());
  Reply removed = call("GET", "/api/sync/bootstrap/trm-centro-01");
  EXPECT_EQ(removed.status, 404);
  EXPECT_EQ(removed.body["message"], "Terminal não encontrado");
}

TEST_F(ErpSim, SyncAppliesEventsInSequenceAndHoldsBackAfterAGap) {
  login();
  const json open = event("e1", 1, "CASH_OPENED", {{"cashSessionId", "cash-off"}, {"warehouseId", "wh-centro-loja"}, {"openingAmount", 50}});
  const json supply2 = event("e2", 2, "CASH_SUPPLY_RECORDED", {{"cashSessionId", "cash-off"}, {"amount", 20}, {"reason", "troco"}});
  const json supply3 = event("e3", 3, "CASH_SUPPLY_RECORDED", {{"cashSessionId", "cash-off"}, {"amount", 5}, {"reason", ""}});

  // Event 2 is left out on purpose: event 1 is applied and event 3 has to be held back rather than
  // applied over the gap.
  Reply first = call("POST", "/api/sync/events", {{"events", {open, supply3}}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(resultOf(first, "e1")["status"], "APPLIED");
  const json gap = resultOf(first, "e3");
  EXPECT_EQ(gap["status"], "CONFLICT");
  EXPECT_EQ(gap["conflictCode"], "OUT_OF_ORDER");
  EXPECT_EQ(gap["retryable"], false);

  // Sending everything again fills the gap. Event 1 is recognised and not applied twice, and event
  // 3 now goes through, so the earlier conflict did not use up its id or its place.
  Reply second = call("POST", "/api/sync/events", {{"events", {open, supply2, supply3}}});
  EXPECT_EQ(resultOf(second, "e1")["status"], "DUPLICATE");
  EXPECT_EQ(resultOf(second, "e2")["status"], "APPLIED");
  EXPECT_EQ(resultOf(second, "e3")["status"], "APPLIED");

  // An invalid event is rejected with a message and settles its place in the sequence.
  const json bogus = event("e4", 4, "CASH_SUPPLY_RECORDED", {{"cashSessionId", "nao-existe"}, {"amount", 1}});
  const json supply5 = event("e5", 5, "CASH_WITHDRAWAL_RECORDED", {{"cashSessionId", "cash-off"}, {"amount", 10}});
  Reply third = call("POST", "/api/sync/events", {{"events", {bogus, supply5}}});
  EXPECT_EQ(resultOf(third, "e4")["status"], "REJECTED");
  EXPECT_TRUE(resultOf(third, "e4")["message"].is_string());
  EXPECT_EQ(resultOf(third, "e5")["status"], "APPLIED");

  // The offline cash session now shows on the ERP with its movements: 50 + 20 + 5 - 10.
  Reply current = call("GET", "/api/pos/cash-sessions/current/trm-centro-01");
  EXPECT_EQ(current.body["id"], "cash-off");
  EXPECT_EQ(current.body["expectedAmount"], "65.00");

  // An offline sale with an NFC-e asked for is applied, lands in the history and gets its NFC-e.
  json sale = event("e6", 6, "SALE_COMPLETED",
                    {{"saleId", "sale-off-1"}, {"cashSessionId", "cash-off"}, {"sellerIds", json::array()}, {"number", "OFF-ABC"},
                     {"currency", "BRL"}, {"originalSubtotal", 13.98}, {"promotionDiscount", 0}, {"manualDiscount", 0}, {"total", 13.98},
                     {"priceCapturedAt", "2026-12-15T09:00:00.000Z"},
                     {"items", {{{"id", "it-1"}, {"productId", "prd-00102"}, {"unitId", "un"}, {"warehouseId", "wh-centro-loja"},
                                 {"sku", "AUR-00102"}, {"name", "Arroz"}, {"quantity", 2}, {"originalUnitPrice", 6.99},
                                 {"unitPrice", 6.99}, {"originalTotal", 13.98}, {"discountTotal", 0}, {"finalTotal", 13.98}}}},
                     {"payments", {{{"method", "CASH"}, {"amount", 13.98}, {"tenderedAmount", 20}, {"metadata", json::object()}, {"idempotencyKey", "p-off"}}}},
                     {"issueFiscal", true}});
  // Replaces the CashSession default set by the event helper, since this event is about a sale.
  sale["aggregateType"] = "Sale";
  Reply fourth = call("POST", "/api/sync/events", {{"events", {sale}}});
  EXPECT_EQ(resultOf(fourth, "e6")["status"], "APPLIED") << fourth.body;
  Reply history = call("GET", "/api/pos/sales?businessUnitId=bu-centro");
  ASSERT_EQ(history.body.size(), 1u);
  EXPECT_EQ(history.body[0]["number"], "OFF-ABC");
  // No outcome was set in this test, so AUTHORIZED is what the server gives by default after a
  // reset when the sale asks for a fiscal document.
  EXPECT_EQ(history.body[0]["fiscalRequest"]["status"], "AUTHORIZED");
  // 65.00 + 13.98 = 78.98: the amount of the payment enters the drawer, not the 20 that was
  // tendered.
  EXPECT_EQ(call("GET", "/api/pos/cash-sessions/current/trm-centro-01").body["expectedAmount"], "78.98");
}

// Promotions are the ERP's percentage of the line's original total, rounded to cents with halves up, and
// nothing under their minimum quantity; the snapshot carries them, and an offline sale whose line names a
// promotion must carry it as the ERP computes it at the line's quantity.
TEST_F(ErpSim, PromotionsArePricedExactlyAndCheckedOnOfflineSales) {
  const std::string cash = openCash();
  Reply snapshot = call("GET", "/api/sync/bootstrap/trm-centro-01");
  ASSERT_EQ(snapshot.status, 200);
  const json data = demoData();
  // Starts as an empty array rather than null, so that a data file without promotions would still
  // equal an empty list. The loop copies exactly five fields, and since the comparison is exact,
  // an extra, missing or reordered entry in the snapshot fails.
  json promotions = json::array();
  for (const json& promo : data["promotions"])
    promotions.push_back({{"id", promo["id"]}, {"name", promo["name"]}, {"productId", promo["productId"]},
                          {"percentage", promo["percentage"]}, {"minQuantity", promo["minQuantity"]}});
  EXPECT_EQ(snapshot.body["promotions"], promotions);

  // Online: 15 % of 49,90 is 748,5 cents, a half that rounds up.
  ASSERT_EQ(call("POST", "/api/pos/sales", {{"id", "sale-on"}, {"terminalId", "trm-centro-01"}, {"cashSessionId", cash}, {"idempotencyKey", "c-on"}}).status, 200);
  Reply priced = call("POST", "/api/pos/sales/sale-on/items", {{"productId", "prd-00194"}, {"unitId", "un"}, {"quantity", 10}});
  ASSERT_EQ(priced.status, 200) << priced.body;
  EXPECT_EQ(priced.body["items"][0]["discountTotal"], "7.49");
  EXPECT_EQ(priced.body["items"][0]["promotionId"], "promo-refri");

  // A sale line as the terminal would claim it, with price and discount in reais. An empty
  // promotionId means that the line names no promotion.
  struct Line {
    const char *productId, *name, *promotionId;
    double price, quantity, discount;
  };
  // promotionDiscount is what the sale claims as a whole. It is separate from the discounts on the
  // lines so that a case can make the two disagree.
  struct Case {
    const char* what;
    std::vector<Line> lines;
    double promotionDiscount;
    const char* refusal;  // nullptr: applied
  };
  // Rounding per unit goes wrong here: 20 % of 2,49 is 0,498, rounded to 0,50, times three gives
  // 1,50. On the line total it is 20 % of 7,47 = 1,494, which rounds to 1,49.
  const Line soapAsScaled{"prd-00267", "Sabonete em Barra Bom Dia 85 g", "promo-sabonete", 2.49, 3, 1.50};
  const Line soap{"prd-00267", "Sabonete em Barra Bom Dia 85 g", "promo-sabonete", 2.49, 3, 1.49};
  // The arithmetic is right, as 15 % of 9,98 is 1,497 and rounds to 1,50, so the only thing wrong
  // with this line is that two units are under the minimum.
  const Line colaUnderMinimum{"prd-00194", "Refrigerante Cola Bom Dia 350 ml", "promo-refri", 4.99, 2, 1.50};
  const Line cola{"prd-00194", "Refrigerante Cola Bom Dia 350 ml", "", 4.99, 2, 0};
  const Line rice{"prd-00102", "Arroz", "", 6.99, 1, 0};
  const std::vector<Case> cases = {
      {"three soaps at 0,50 each", {soapAsScaled}, 1.50, "Promoção de Sabonete em Barra Bom Dia 85 g inconsistente: o ERP calcula R$ 1,49 para 3 un., a venda traz R$ 1,50"},
      {"two colas, under the minimum of three", {colaUnderMinimum}, 1.50, "Promoção de Refrigerante Cola Bom Dia 350 ml inconsistente: o ERP calcula R$ 0,00 para 2 un., a venda traz R$ 1,50"},
      {"a promotion on no line", {rice}, 0.50, "Totais da venda inconsistentes com os itens e descontos"},
      {"a promotion of another product", {{"prd-00102", "Arroz", "promo-sabonete", 6.99, 1, 0}}, 0, "Promoção promo-sabonete não se aplica a Arroz"},
      {"three soaps at 20 % and two colas without", {soap, cola}, 1.49, nullptr},
  };
  // Runs on across the cases. A rejected event settles its place in the sequence, so the next case
  // takes the next number without leaving a gap.
  long long sequence = 0;
  for (const Case& c : cases) {
    json items = json::array();
    long long subtotal = 0;
    for (const Line& l : c.lines) {
      // Works in whole cents, because 2.49 * 100 need not be exactly 249 in binary and llround
      // puts it there; three soaps then charge 747 cents. The cast drops any fraction of the
      // quantity, so the cases have to use whole units.
      const long long charged = std::llround(l.price * 100) * static_cast<long long>(l.quantity);
      subtotal += charged;
      json item = {{"id", std::string("it-") + l.productId}, {"productId", l.productId}, {"unitId", "un"}, {"warehouseId", "wh-centro-loja"},
                   {"name", l.name}, {"quantity", l.quantity}, {"originalUnitPrice", l.price}, {"unitPrice", l.price},
                   {"originalTotal", charged / 100.0}, {"discountTotal", l.discount}, {"finalTotal", (charged - std::llround(l.discount * 100)) / 100.0}};
      // Tests the first character: an empty id is sent as JSON null, not as an empty string.
      item["promotionId"] = *l.promotionId ? json(l.promotionId) : json(nullptr);
      items.push_back(item);
    }
    // For the accepted case: 747 + 998 - 149 = 1596 cents, which is the 15.96 checked below.
    const double total = (subtotal - std::llround(c.promotionDiscount * 100)) / 100.0;
    const std::string id = "promo-" + std::to_string(++sequence);
    json sale = event(id, sequence, "SALE_COMPLETED",
                      {{"saleId", "sale-" + id}, {"cashSessionId", cash}, {"sellerIds", json::array()}, {"number", "OFF-" + id},
                       {"currency", "BRL"}, {"originalSubtotal", subtotal / 100.0}, {"promotionDiscount", c.promotionDiscount},
                       {"manualDiscount", 0}, {"total", total}, {"items", items},
                       {"payments", {{{"method", "CASH"}, {"amount", total}, {"tenderedAmount", total}, {"metadata", json::object()}, {"idempotencyKey", "pay-" + id}}}},
                       {"issueFiscal", false}});
    sale["aggregateType"] = "Sale";
    Reply r = call("POST", "/api/sync/events", {{"events", {sale}}});
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    const json result = resultOf(r, id);
    if (c.refusal) {
      EXPECT_EQ(result["status"], "REJECTED") << c.what << ": " << r.body;
      EXPECT_EQ(result["message"], c.refusal) << c.what;
      // A rejected sale must leave nothing behind, so asking for it gives 404.
      EXPECT_EQ(call("GET", "/api/pos/sales/sale-" + id).status, 404) << c.what;
      continue;
    }
    ASSERT_EQ(result["status"], "APPLIED") << c.what << ": " << r.body;
    Reply stored = call("GET", "/api/pos/sales/sale-" + id);
    // The figures are written out because just one case gets this far: three soaps with their
    // promotion (7,47 - 1,49 = 5,98) and two colas without one. A second accepted case would need
    // its own expected values.
    EXPECT_EQ(stored.body["promotionDiscount"], "1.49");
    EXPECT_EQ(stored.body["total"], "15.96");
    EXPECT_EQ(stored.body["items"][0]["discountTotal"], "1.49");
    EXPECT_EQ(stored.body["items"][0]["finalTotal"], "5.98");
    EXPECT_EQ(stored.body["items"][0]["promotionId"], "promo-sabonete");
    EXPECT_EQ(stored.body["items"][1]["promotionId"], nullptr);
  }
}

TEST_F(ErpSim, FinalisationIsIdempotentAndChecksPayments) {
  const std::string cash = openCash();
  const json draft = saleWithItem(cash, "sale-1");
  const std::string total = draft["total"];

  // Paying 1.00 does not cover the sale. The refusal has to leave it a draft, so that it can still
  // be finalised below.
  Reply shortPaid = call("POST", "/api/pos/sales/sale-1/finalize",
                         {{"idempotencyKey", "fin-0"}, {"payments", cashPayment("1.00")}, {"issueFiscal", false}});
  EXPECT_EQ(shortPaid.status, 422);
  EXPECT_EQ(call("GET", "/api/pos/sales/sale-1").body["status"], "DRAFT");

  Reply signedNoCustomer = call("POST", "/api/pos/sales/sale-1/finalize",
                                {{"idempotencyKey", "fin-s"},
                                 {"payments", {{{"method", "SIGNED_ACCOUNT"}, {"amount", std::stod(total)}, {"metadata", json::object()}, {"idempotencyKey", "p"}}}},
                                 {"issueFiscal", false}});
  EXPECT_EQ(signedNoCustomer.status, 422);
  EXPECT_EQ(signedNoCustomer.body["message"], "Conta assinada exige selecionar um cliente vinculado a usuário ativo.");

  // Kept in a variable so that the repeat sends exactly the same content under the same key. The
  // server then returns the stored answer, which is compared as a whole.
  const json body = {{"idempotencyKey", "fin-1"}, {"payments", cashPayment(total)}, {"issueFiscal", false}};
  Reply first = call("POST", "/api/pos/sales/sale-1/finalize", body);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["status"], "FINALIZED");
  Reply repeat = call("POST", "/api/pos/sales/sale-1/finalize", body);
  EXPECT_EQ(repeat.status, 200);
  EXPECT_EQ(repeat.body, first.body);
  // A new key is a new request, and the sale is already finalised, so this is a 409 and not a
  // replay.
  Reply otherKey = call("POST", "/api/pos/sales/sale-1/finalize", {{"idempotencyKey", "fin-2"}, {"payments", cashPayment(total)}});
  EXPECT_EQ(otherKey.status, 409);
  EXPECT_EQ(call("GET", "/api/pos/sales?businessUnitId=bu-centro&status=FINALIZED").body.size(), 1u);
}

TEST_F(ErpSim, ProductSearchMatchesNamesInTheCodeFormTheTerminalSends) {
  // The terminal sends the code form of the typed text: whitespace removed.
  login();
  // The same name with its space, with the space removed, and in lower case; %C3%A1 is "á" in
  // UTF-8, percent-encoded.
  for (const char* query : {"Camiseta%20B%C3%A1sica", "CamisetaB%C3%A1sica", "camisetab%C3%A1sica"}) {
    Reply found = call("GET", std::string("/api/pos/products/search?query=") + query + "&businessUnitId=bu-centro");
    ASSERT_EQ(found.status, 200) << query;
    ASSERT_FALSE(found.body.empty()) << query;
    // The expected prefix stops before the accented letter, so the comparison does not depend on
    // how that letter is encoded.
    EXPECT_EQ(found.body[0]["name"].get<std::string>().rfind("Camiseta B", 0), 0u) << query;
  }
}

TEST_F(ErpSim, ProductSearchIgnoresAccentsAndCase) {
  // Typed without accents, with accents, or in capitals: the same products, by name only.
  login();
  // Each query is paired with the start of the product name that every result must have. A product
  // matched through some other field would break that prefix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cafe", "Café Torrado"},
      {"CAF%C3%89", "Café Torrado"},  // "CAFÉ"
      {"acucar", "Açúcar Refinado"},
      {"feijaopreto", "Feijão Preto"},
      {"bolodefuba", "Bolo de Fubá"},
  };
  for (const auto& [query, prefix] : cases) {
    Reply found = call("GET", "/api/pos/products/search?query=" + query + "&businessUnitId=bu-centro");
    ASSERT_EQ(found.status, 200) << query;
    ASSERT_FALSE(found.body.empty()) << query;
    for (const json& product : found.body)
      EXPECT_EQ(product["name"].get<std::string>().rfind(prefix, 0), 0u) << query << " found " << product["name"];
  }
  // A longer word that merely begins with "cafe" finds nothing: the whole query has to occur in
  // the name.
  EXPECT_TRUE(call("GET", "/api/pos/products/search?query=cafezinho&businessUnitId=bu-centro").body.empty());
}

TEST_F(ErpSim, SignedAccountUsesTheCustomerLimit) {
  const std::string cash = openCash();
  const std::string total = saleWithItem(cash, "sale-sa")["total"];
  // The same request, key included, is sent twice below: refused for the first customer, accepted
  // for the second. So a refused finalisation must not tie up its key.
  const json pay = {{"idempotencyKey", "fin-sa"},
                    {"payments", {{{"method", "SIGNED_ACCOUNT"}, {"amount", std::stod(total)}, {"metadata", json::object()}, {"idempotencyKey", "p"}}}}};
  // cli-0002 has an inactive limit; cli-0001 an active one of 500.00.
  ASSERT_EQ(call("PATCH", "/api/pos/sales/sale-sa/customer", {{"customerId", "cli-0002"}}).status, 200);
  EXPECT_EQ(call("POST", "/api/pos/sales/sale-sa/finalize", pay).body["message"],
            "Conta assinada não liberada ou com limite disponível insuficiente.");
  ASSERT_EQ(call("PATCH", "/api/pos/sales/sale-sa/customer", {{"customerId", "cli-0001"}}).status, 200);
  ASSERT_EQ(call("POST", "/api/pos/sales/sale-sa/finalize", pay).status, 200);
  // Looping directly over the body of the returned Reply is valid, because binding a member of a
  // temporary keeps the whole temporary alive for the loop.
  for (const json& c : call("GET", "/api/pos/customers?query=").body)
    if (c["id"] == "cli-0001") {
      const double left = std::stod(c["creditLimits"][0]["availableAmount"].get<std::string>());
      // Signing for the sale lowers the available limit by its total. The small tolerance absorbs
      // the error of subtracting doubles.
      EXPECT_NEAR(left, 500.0 - std::stod(total), 0.001);
    }
}

// Shifts six bits per character into val and writes a byte whenever eight are ready. bits starts
// at -8 and reaches 0 or more when a byte is complete. For "TQ==", T is 19 and Q is 16: val = 19 *
// 64 + 16 = 1232, bits = 4, and 1232 >> 4 = 77, the letter M. Padding then ends the loop and the
// leftover bits are dropped.
std::string decodeBase64(const std::string& b64) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (unsigned char c : b64) {
    // strchr also finds the string's terminator, so a zero byte would look like a valid character
    // if it were not excluded here.
    const char* at = c ? std::strchr(table, c) : nullptr;
    // Stops at padding or at the first character outside the alphabet, and returns what was
    // decoded up to there.
    if (c == '=' || !at) break;
    val = (val << 6) + static_cast<int>(at - table);
    bits += 6;
    if (bits >= 0) {
      out.push_back(char((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// Reads four bytes from offset at as a big-endian number: 00 00 02 80 gives 640. In a PNG the
// width is at offset 16 and the height at 20, after the 8-byte signature and the length and type
// of the IHDR chunk. The casts to uint8_t keep a byte of 0x80 or above from being sign-extended.
// The string has to reach at + 3.
uint32_t pngDimension(const std::string& png, std::size_t at) {
  return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) | (uint32_t(uint8_t(png[at + 2])) << 8) |
         uint32_t(uint8_t(png[at + 3]));
}

TEST_F(ErpSim, FiscalReceiptIsARealPdfAndA640PixelPng) {
  const std::string cash = openCash();
  const std::string total = saleWithItem(cash, "sale-f")["total"];
  Reply fin = call("POST", "/api/pos/sales/sale-f/finalize", {{"idempotencyKey", "fin-f"}, {"payments", cashPayment(total)}, {"issueFiscal", true}});
  ASSERT_EQ(fin.status, 200);
  EXPECT_EQ(fin.body["fiscalRequest"]["status"], "AUTHORIZED");
  EXPECT_EQ(fin.body["fiscalRequest"]["requested"], true);

  Reply receipt = call("GET", "/api/pos/sales/sale-f/receipt");
  ASSERT_EQ(receipt.status, 200);
  EXPECT_EQ(receipt.body["fiscal"], true);
  const json& g = receipt.body["graphic"];
  EXPECT_EQ(g["kind"], "DANFCE_80MM");
  const std::string pdf = decodeBase64(g["pdfBase64"]);
  const std::string png = decodeBase64(g["pngBase64"]);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // Fatal, because reading the height touches bytes 20 to 23.
  ASSERT_GE(png.size(), 24u);
  // Compares the PNG signature byte for byte; the explicit length of 8 makes the expected string
  // cover exactly those bytes.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_GE(pngDimension(png, 16), 600u);
  EXPECT_LE(pngDimension(png, 16), 650u);
  EXPECT_GE(pngDimension(png, 20), 1u);
  EXPECT_LE(pngDimension(png, 20), 7800u);
  EXPECT_TRUE(receipt.body["qrCode"].is_string());
}

TEST_F(ErpSim, FiscalOutcomeSwitchAndNonFiscalReceipt) {
  const std::string cash = openCash();
  // Set before the sale is finalised, because the answer to the finalisation already carries the
  // outcome.
  call("POST", "/__sim/fiscal", {{"outcome", "PENDING"}});
  const std::string total = saleWithItem(cash, "sale-p")["total"];
  Reply fin = call("POST", "/api/pos/sales/sale-p/finalize", {{"idempotencyKey", "fin-p"}, {"payments", cashPayment(total)}, {"issueFiscal", true}});
  EXPECT_EQ(fin.body["fiscalRequest"]["status"], "PENDING");
  Reply pending = call("GET", "/api/pos/sales/sale-p/receipt");
  EXPECT_EQ(pending.body["fiscal"], false);
  // Without an authorised document there is no image to print, but the receipt still brings its
  // text lines, so the sale can be printed as a non-fiscal one.
  EXPECT_FALSE(pending.body.contains("graphic"));
  EXPECT_FALSE(pending.body["lines"].empty());

  // Changes the outcome for later sales and, through applyToPending, settles the request still
  // waiting. The answer counts what it settled: just this one sale.
  Reply settle = call("POST", "/__sim/fiscal", {{"outcome", "AUTHORIZED"}, {"applyToPending", true}});
  EXPECT_EQ(settle.body["settledPending"], 1);
  EXPECT_TRUE(call("GET", "/api/pos/sales/sale-p/receipt").body.contains("graphic"));
}

TEST_F(ErpSim, FaultSwitchesFailDelayDropAndForce) {
  login();
  // Fault paths are written without the /api prefix. A count of 2 makes the next two calls fail,
  // and the third shows that the rule is then gone.
  call("POST", "/__sim/faults", {{"path", "/health"}, {"count", 2}, {"status", 503}, {"message", "fora do ar"}});
  EXPECT_EQ(call("GET", "/api/health").status, 503);
  Reply second = call("GET", "/api/health");
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body["message"], "fora do ar");
  EXPECT_EQ(call("GET", "/api/health").status, 200);
  // Routes that write their own answer (the session cookie) fail the same way, without running.
  call("POST", "/__sim/faults", {{"path", "/auth/login"}, {"status", 503}});
  Reply refused = call("POST", "/api/auth/login", {{"email", "operador@aurora.demo"}, {"password", "caixa-demo-2026"}});
  EXPECT_EQ(refused.status, 503);
  // Had the login run in spite of the fault, its answer would have carried the session cookie.
  EXPECT_EQ(refused.headers.count("Set-Cookie"), 0u);

  // A rule with a delay and no status only slows the request down; it is still served normally.
  call("POST", "/__sim/faults", {{"path", "/companies"}, {"delayMs", 300}});
  // The monotonic clock cannot be set back during the wait, so the measured time is reliable as a
  // lower bound.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("GET", "/api/companies").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  const json open = event("d1", 1, "CASH_OPENED", {{"cashSessionId", "cash-d"}, {"warehouseId", "wh-centro-loja"}, {"openingAmount", 0}});
  call("POST", "/__sim/sync/drop-results", json::object());
  // The event is processed but its result is missing from the answer, as if it had been lost on
  // the way. Sending it again gives DUPLICATE, which proves that it had been applied.
  Reply dropped = call("POST", "/api/sync/events", {{"events", {open}}});
  EXPECT_TRUE(dropped.body["results"].empty());
  EXPECT_EQ(resultOf(call("POST", "/api/sync/events", {{"events", {open}}}), "d1")["status"], "DUPLICATE");

  const json next = event("d2", 2, "CASH_SUPPLY_RECORDED", {{"cashSessionId", "cash-d"}, {"amount", 1}});
  // The forced status replaces processing for one delivery. The second delivery is applied rather
  // than reported as a duplicate, so event 2 kept its place in the sequence meanwhile.
  call("POST", "/__sim/sync/force", {{"eventId", "d2"}, {"status", "RETRY"}, {"message", "tente depois"}});
  const json forced = resultOf(call("POST", "/api/sync/events", {{"events", {next}}}), "d2");
  EXPECT_EQ(forced["status"], "RETRY");
  EXPECT_EQ(forced["retryable"], true);
  EXPECT_EQ(resultOf(call("POST", "/api/sync/events", {{"events", {next}}}), "d2")["status"], "APPLIED");
}

// A browser keeps its connection open and may send a POST's body after its headers. A fault answered before the
// body was read left the body on the connection, where it was read as the next request: the browser's next
// call (here a CORS preflight) got a bare 400 without its CORS headers and failed as "Failed to fetch".
TEST_F(ErpSim, FaultedPostLeavesTheKeptConnectionUsable) {
  call("POST", "/__sim/faults", {{"path", "/sync/events"}, {"status", 503}, {"message", "Sincronização indisponível"}});
  // A raw socket gives the test control that call does not: it can send the headers and the body
  // at different times and use the same connection for the next request.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // After 5 seconds without data recv fails, so a server that stays silent ends in a failed
  // expectation instead of a hanging test.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // The leading :: is needed because the lambda has the same name as the socket function. A failed
  // ASSERT in here leaves the lambda only, not the test.
  const auto send = [fd](const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size())); };
  // One whole answer: its head, then as many bytes as its Content-Length says.
  const auto receive = [fd] {
    std::string text;
    char buffer[4096];
    for (;;) {
      // The answer is complete once the blank line that ends the head has arrived together with
      // the announced number of body bytes. Both are searched again after each read, since an
      // answer can arrive in pieces.
      const size_t head = text.find("\r\n\r\n");
      if (head != std::string::npos) {
        const size_t length = text.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". A match beyond the end of the head would be body
        // text and is ignored; without the header the body counts as empty, as in the 204 below.
        const size_t size = length == std::string::npos || length > head ? 0 : std::stoul(text.substr(length + 16));
        if (text.size() >= head + 4 + size) return text;
      }
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // On a closed connection or a timeout, returns whatever has arrived so far, and the caller's
      // expectations print it.
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  };
  const std::string origin = "Origin: http://127.0.0.1:5173\r\n";
  const std::string body = R"({"events":[]})";
  // Only the head goes out here; its Content-Length announces 13 bytes that are still to come.
  send("POST /api/sync/events HTTP/1.1\r\nHost: x\r\n" + origin + "Content-Type: application/json\r\nContent-Length: " +
       std::to_string(body.size()) + "\r\n\r\n");
  // Leaves the server time to act on the head alone, so that the body really arrives separately.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send(body);
  const std::string failed = receive();
  EXPECT_EQ(failed.rfind("HTTP/1.1 503", 0), 0u) << failed;
  EXPECT_NE(failed.find("Sincronização indisponível"), std::string::npos) << failed;

  // Goes out on the same connection. It is understood only if the server consumed the earlier body
  // completely, so that this line is the first thing it reads next.
  send("OPTIONS /api/sync/events/e1/reprocess HTTP/1.1\r\nHost: x\r\n" + origin +
       "Access-Control-Request-Method: POST\r\n\r\n");
  const std::string preflight = receive();
  EXPECT_EQ(preflight.rfind("HTTP/1.1 204", 0), 0u) << preflight;
  EXPECT_NE(preflight.find("Access-Control-Allow-Origin: http://127.0.0.1:5173"), std::string::npos) << preflight;
  close(fd);
}

// A dropped answer: the request is served and its effects stay, the caller gets the gateway's error instead;
// the same request again (same key) answers what was stored and creates nothing twice.
TEST_F(ErpSim, DroppedAnswerKeepsTheEffectAndTheRetryAnswersTheStoredOne) {
  const std::string cash = openCash();
  saleWithItem(cash, "sale-x", 2);
  // The later refund is store credit, which is booked to the customer of the sale, so one is
  // attached before finalising.
  ASSERT_EQ(call("PATCH", "/api/pos/sales/sale-x/customer", {{"customerId", "cli-0001"}}).status, 200);
  const json sale = call("GET", "/api/pos/sales/sale-x").body;
  ASSERT_EQ(call("POST", "/api/pos/sales/sale-x/finalize",
                 {{"idempotencyKey", "fin-x"}, {"payments", cashPayment(sale["total"])}}).status, 200);

  // The rule is limited to POST on this one path; without a status of its own, a dropped answer
  // comes back as 504.
  ASSERT_EQ(call("POST", "/__sim/faults", {{"path", "/pos/sales/sale-x/returns"}, {"method", "POST"}, {"dropAnswer", true}}).status, 200);
  const json ret = {{"type", "RETURN"}, {"refundMethod", "STORE_CREDIT"}, {"reason", "defeito"},
                    {"items", {{{"saleItemId", sale["items"][0]["id"]}, {"quantity", 1}}}}, {"idempotencyKey", "ret-x"}};
  Reply lost = call("POST", "/api/pos/sales/sale-x/returns", ret);
  EXPECT_EQ(lost.status, 504);
  EXPECT_EQ(lost.body["message"], "Resposta perdida (simulada pelo ERP local)");
  // The caller was told of an error, yet the return exists. This is the state in which a real
  // client would try again.
  ASSERT_EQ(call("GET", "/api/pos/sales/sale-x").body["returns"].size(), 1u);
  Reply again = call("POST", "/api/pos/sales/sale-x/returns", ret);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body["status"], "COMPLETED");
  EXPECT_EQ(call("GET", "/api/pos/sales/sale-x").body["returns"].size(), 1u);

  // A refusal is dropped too, with the status and message asked for; the rule is used up by one request.
  saleWithItem(cash, "sale-y", 1);
  ASSERT_EQ(call("POST", "/__sim/faults",
                 {{"path", "/pos/sales/sale-y/cancel"}, {"dropAnswer", true}, {"status", 502}, {"message", "sem resposta"}}).status, 200);
  Reply cancelLost = call("POST", "/api/pos/sales/sale-y/cancel", {{"reason", "desistiu"}, {"idempotencyKey", "can-y"}});
  EXPECT_EQ(cancelLost.status, 502);
  EXPECT_EQ(cancelLost.body["message"], "sem resposta");
  EXPECT_EQ(call("GET", "/api/pos/sales/sale-y").body["status"], "CANCELLED");
  Reply cancelled = call("POST", "/api/pos/sales/sale-y/cancel", {{"reason", "desistiu"}, {"idempotencyKey", "can-y"}});
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body["status"], "CANCELLED");
  // Under a new key this is a second cancellation of a cancelled sale and is refused, while the
  // repeat under the old key above got the stored answer.
  EXPECT_EQ(call("POST", "/api/pos/sales/sale-y/cancel", {{"reason", "de novo"}, {"idempotencyKey", "can-y2"}}).status, 409);

  // A fault rule is checked when it is set up: a dropped answer needs a usable status, and 0 is
  // not one.
  EXPECT_EQ(call("POST", "/__sim/faults", {{"path", "/x"}, {"dropAnswer", true}, {"status", 0}}).status, 422);
}

// A key replays its answer only for the request it was drawn for: the same key with another body is
// refused (422) and changes nothing, so a client that sends a new request under an old key cannot be
// told that the new request was done.
TEST_F(ErpSim, KeyReusedWithAnotherBodyIsRefusedAndChangesNothing) {
  const std::string cash = openCash();
  const json draft = saleWithItem(cash, "sale-k", 2);
  ASSERT_EQ(call("PATCH", "/api/pos/sales/sale-k/customer", {{"customerId", "cli-0001"}}).status, 200);
  const std::string total = call("GET", "/api/pos/sales/sale-k").body["total"];
  saleWithItem(cash, "sale-c", 1);
  const std::string itemId = draft["items"][0]["id"];
  // Pays the same total as the cash payment, so the two finalisation requests differ in how the
  // sale is paid and not in how much.
  const json cardPayment = json::array({{{"method", "CARD_TEF"}, {"amount", std::stod(total)}, {"idempotencyKey", "pay-card"},
                                         {"reference", "nsu-1"}, {"metadata", {{"modalidade", "CREDIT"}}}}});
  // Both return cases share the key "ret-k", so the parameters are the only thing that can tell
  // their requests apart.
  auto ret = [&](const std::string& type, double qty) {
    return json{{"type", type}, {"refundMethod", "STORE_CREDIT"}, {"reason", "defeito"},
                {"items", {{{"saleItemId", itemId}, {"quantity", qty}}}}, {"idempotencyKey", "ret-k"}};
  };

  // first is the request that is accepted; changed carries the same key with different content.
  struct Case {
    const char* what;
    std::string path;
    json first, changed;
  };
  // The order matters, as the cases build on one shared state: the sale has to be finalised before
  // it can be returned, and closing comes last because it ends the cash session that the supply
  // needs.
  const std::vector<Case> cases = {
      {"finalisation: cash, then card under the same key", "/api/pos/sales/sale-k/finalize",
       {{"idempotencyKey", "fin-k"}, {"payments", cashPayment(total)}, {"issueFiscal", false}},
       {{"idempotencyKey", "fin-k"}, {"payments", cardPayment}, {"issueFiscal", false}}},
      {"return: another quantity", "/api/pos/sales/sale-k/returns", ret("RETURN", 1), ret("RETURN", 0.5)},
      {"return: the same items as an exchange", "/api/pos/sales/sale-k/returns", ret("RETURN", 1), ret("EXCHANGE", 1)},
      {"cancellation: another reason", "/api/pos/sales/sale-c/cancel", {{"reason", "desistiu"}, {"idempotencyKey", "can-k"}},
       {{"reason", "sem dinheiro"}, {"idempotencyKey", "can-k"}}},
      {"supply: another amount", "/api/pos/cash-sessions/" + cash + "/supply",
       {{"amount", 10}, {"reason", "troco"}, {"idempotencyKey", "sup-k"}}, {{"amount", 20}, {"reason", "troco"}, {"idempotencyKey", "sup-k"}}},
      {"close: a corrected count", "/api/pos/cash-sessions/" + cash + "/close", {{"countedAmount", 50}, {"idempotencyKey", "close-k"}},
       {{"countedAmount", 55}, {"idempotencyKey", "close-k"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first of the two return cases created the return; the second only sends again under its key.
    Reply first = call("POST", c.path, c.first);
    ASSERT_EQ(first.status, 200) << first.body;
    // The whole simulator state is compared before and after the changed request, so any trace
    // left by the refusal fails, not just one in the sale at hand.
    const json before = call("GET", "/__sim/state").body;
    Reply changed = call("POST", c.path, c.changed);
    EXPECT_EQ(changed.status, 422);
    EXPECT_EQ(changed.body["message"],
              "Chave de idempotência já utilizada com outro conteúdo: uma requisição diferente precisa de uma chave nova");
    EXPECT_EQ(call("GET", "/__sim/state").body, before);
    // The refusal must not damage the stored answer either: the original request still gets
    // exactly its first reply.
    Reply same = call("POST", c.path, c.first);
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.body, first.body);
  }
  // Several return requests were sent under the one key, and together they must have created a
  // single return.
  EXPECT_EQ(call("GET", "/api/pos/sales/sale-k").body["returns"].size(), 1u);
  EXPECT_EQ(call("GET", "/api/pos/sales/sale-k").body["payments"][0]["method"], "CASH");
}

TEST_F(ErpSim, DiscountNeedsTheManagerPinAndCountsWrongTries) {
  const std::string cash = openCash();
  saleWithItem(cash, "sale-d");
  const std::string pin = demoData()["discountApprovers"][0]["pin"];
  // One wrong try leaves four, so five are allowed in all. The correct PIN just after it still
  // works.
  Reply wrong = call("POST", "/api/pos/sales/sale-d/discount-authorizations", {{"pin", "11112222"}, {"value", 10}, {"reason", "x"}});
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.body["message"], "PIN inválido. Restam 4 tentativa(s)");
  Reply ok = call("POST", "/api/pos/sales/sale-d/discount-authorizations", {{"pin", pin}, {"value", 10}, {"reason", "fidelidade"}});
  ASSERT_EQ(ok.status, 200);
  Reply applied = call("POST", "/api/pos/sales/sale-d/discounts",
                       {{"type", "MANUAL_PERCENTAGE"}, {"value", 10}, {"reason", "fidelidade"}, {"authorizationId", ok.body["id"]}});
  ASSERT_EQ(applied.status, 200) << applied.body;
  const double subtotal = std::stod(applied.body["originalSubtotal"].get<std::string>());
  // Expects 10 % of the subtotal, rounded to cents. A subtotal of 13.98, for example, gives
  // round(139.8) / 100 = 1.40.
  EXPECT_NEAR(std::stod(applied.body["manualDiscount"].get<std::string>()), std::round(subtotal * 10) / 100, 0.0001);
  // The authorisation is single-use.
  EXPECT_EQ(call("POST", "/api/pos/sales/sale-d/discounts",
                 {{"type", "MANUAL_PERCENTAGE"}, {"value", 10}, {"reason", "de novo"}, {"authorizationId", ok.body["id"]}})
                .status,
            403);
}

TEST_F(ErpSim, ReturnsOfALineInPartsNeverCreditMoreThanItWasPaid) {
  const std::string cash = openCash();
  saleWithItem(cash, "sale-h", 1, "prd-00103");  // one unit at 7,01
  ASSERT_EQ(call("PATCH", "/api/pos/sales/sale-h/customer", {{"customerId", "cli-0004"}}).status, 200);
  const json sale = call("GET", "/api/pos/sales/sale-h").body;
  ASSERT_EQ(sale["total"], "7.01");
  ASSERT_EQ(call("POST", "/api/pos/sales/sale-h/finalize", {{"idempotencyKey", "fin-h"}, {"payments", cashPayment("7.01")}}).status, 200);
  const std::string itemId = sale["items"][0]["id"];
  // Takes the key as a parameter so that each call is a new return; with a fixed key the second
  // call would just replay the first.
  const auto half = [&](const std::string& key) {
    return call("POST", "/api/pos/sales/sale-h/returns",
                {{"type", "RETURN"}, {"refundMethod", "STORE_CREDIT"}, {"reason", "defeito"},
                 {"items", {{{"saleItemId", itemId}, {"quantity", 0.5}}}}, {"idempotencyKey", key}});
  };
  // 3,505 rounds up for the first half; the second takes what is left, not 3,51 again.
  Reply first = half("half-1");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["amount"], "3.51");
  Reply second = half("half-2");
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.body["amount"], "3.50");
}

TEST_F(ErpSim, MoneyRoundsExactHalfCentsUpOnWeighedLinesAndTheirReturns) {
  const std::string cash = openCash();
  // Banana at 5,99 per kg: the line total is the exact decimal product, halves of a cent going up.
  struct Line {
    const char* quantity;
    const char* total;
  };
  // Quantities are strings so that the exact decimals reach the server. 1.5 * 5.99 = 8.985 and 0.5
  // * 5.99 = 2.995 are exact halves that must go up to 8.99 and 3.00; neither product can be held
  // exactly in binary, so arithmetic on doubles could land on the wrong side. The others are
  // ordinary roundings: 1.05424 gives 1.05 and 14.04655 gives 14.05.
  const std::vector<Line> lines = {{"1.5", "8.99"}, {"0.176", "1.05"}, {"0.5", "3.00"}, {"2.345", "14.05"}};
  int n = 0;
  for (const Line& l : lines) {
    const std::string id = "sale-kg-" + std::to_string(++n);
    ASSERT_EQ(call("POST", "/api/pos/sales", {{"id", id}, {"terminalId", "trm-centro-01"}, {"cashSessionId", cash}, {"idempotencyKey", "create-" + id}}).status, 200);
    Reply r = call("POST", "/api/pos/sales/" + id + "/items", {{"productId", "prd-00406"}, {"unitId", "kg"}, {"quantity", l.quantity}});
    ASSERT_EQ(r.status, 200) << l.quantity << ": " << r.body;
    EXPECT_EQ(r.body["items"][0]["finalTotal"], l.total) << l.quantity;
  }
  // 0,176 kg for 1,05 returned in two halves: 52,5 cents is a half that goes up, the second takes the rest.
  const std::string id = "sale-kg-2";
  ASSERT_EQ(call("PATCH", "/api/pos/sales/" + id + "/customer", {{"customerId", "cli-0004"}}).status, 200);
  ASSERT_EQ(call("POST", "/api/pos/sales/" + id + "/finalize", {{"idempotencyKey", "fin-kg"}, {"payments", cashPayment("1.05")}}).status, 200);
  const std::string itemId = call("GET", "/api/pos/sales/" + id).body["items"][0]["id"];
  const auto half = [&](const std::string& key) {
    return call("POST", "/api/pos/sales/" + id + "/returns",
                {{"type", "RETURN"}, {"refundMethod", "STORE_CREDIT"}, {"reason", "passou do ponto"},
                 {"items", {{{"saleItemId", itemId}, {"quantity", "0.088"}}}}, {"idempotencyKey", key}});
  };
  Reply first = half("kg-1");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["amount"], "0.53");
  Reply second = half("kg-2");
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.body["amount"], "0.52");
  EXPECT_EQ(half("kg-3").status, 422);  // nothing left to return
}

TEST_F(ErpSim, DeviceResetNeedsTheResetPermission) {
  const json body = {{"deviceId", "dev-reset"}, {"reason", "Troca de loja"}, {"previousTerminalId", nullptr}};
  login();  // the cashier: no terminal.reset
  Reply refused = call("POST", "/api/terminals/device-reset", body);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["message"], "Usuário sem permissão para resetar o dispositivo");
  // Replaces the cashier's token, so the same body is now sent with the manager's rights.
  login("gerente@aurora.demo", "gerente-demo-2026");
  Reply granted = call("POST", "/api/terminals/device-reset", body);
  ASSERT_EQ(granted.status, 200) << granted.body;
  EXPECT_EQ(granted.body["authorized"], true);
  EXPECT_EQ(granted.body["deviceId"], "dev-reset");
}

TEST_F(ErpSim, CashCloseReportsDifferenceAndReturnsRespectReturnableQuantities) {
  const std::string cash = openCash();
  saleWithItem(cash, "sale-r", 2);
  ASSERT_EQ(call("PATCH", "/api/pos/sales/sale-r/customer", {{"customerId", "cli-0004"}}).status, 200);
  const json sale = call("GET", "/api/pos/sales/sale-r").body;
  const std::string total = sale["total"];
  ASSERT_EQ(call("POST", "/api/pos/sales/sale-r/finalize", {{"idempotencyKey", "fin-r"}, {"payments", cashPayment(total)}}).status, 200);

  const std::string itemId = sale["items"][0]["id"];
  // Returns one and a half of the two units, leaving half a unit. Asking for a whole one below
  // therefore exceeds what can still be returned.
  const json ret = {{"type", "RETURN"}, {"refundMethod", "STORE_CREDIT"}, {"reason", "defeito"},
                    {"items", {{{"saleItemId", itemId}, {"quantity", 1.5}}}}, {"idempotencyKey", "ret-1"}};
  ASSERT_EQ(call("POST", "/api/pos/sales/sale-r/returns", ret).status, 200);
  EXPECT_EQ(call("POST", "/api/pos/sales/sale-r/returns", ret).status, 200);  // same key: nothing new
  const json after = call("GET", "/api/pos/sales/sale-r").body;
  ASSERT_EQ(after["returns"].size(), 1u);
  EXPECT_EQ(after["returns"][0]["status"], "COMPLETED");
  Reply tooMany = call("POST", "/api/pos/sales/sale-r/returns",
                       {{"type", "RETURN"}, {"refundMethod", "STORE_CREDIT"}, {"reason", "defeito"},
                        {"items", {{{"saleItemId", itemId}, {"quantity", 1}}}}, {"idempotencyKey", "ret-2"}});
  EXPECT_EQ(tooMany.status, 422);
  for (const json& c : call("GET", "/api/pos/customers?query=").body) {
    if (c["id"] == "cli-0004") {
      // The customer starts with 50 of store credit and gains three quarters of the total, as 1.5
      // of 2 units came back. The tolerance of just over a cent allows for the rounding of that
      // share.
      EXPECT_NEAR(std::stod(c["storeCreditBalance"].get<std::string>()), 50.0 + std::stod(total) * 0.75, 0.011);
    }
  }

  // 100 opening + sale + 10 supply - 5 withdrawal, counted one real short.
  ASSERT_EQ(call("POST", "/api/pos/cash-sessions/" + cash + "/supply", {{"amount", 10}, {"reason", "troco"}, {"idempotencyKey", "sup"}}).status, 200);
  ASSERT_EQ(call("POST", "/api/pos/cash-sessions/" + cash + "/withdrawal", {{"amount", 5}, {"idempotencyKey", "wd"}}).status, 200);
  // One real less than the drawer should hold, so the difference, counted minus expected, is
  // -1.00. The return does not appear in the sum because it was refunded as store credit and took
  // no cash out.
  const double counted = 100 + std::stod(total) + 10 - 5 - 1;
  Reply closed = call("POST", "/api/pos/cash-sessions/" + cash + "/close", {{"countedAmount", counted}, {"idempotencyKey", "close"}});
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.body["status"], "CLOSED");
  EXPECT_EQ(closed.body["differenceAmount"], "-1.00");
  // Once the session is closed the terminal has no current one, so the answer carries no session
  // id.
  EXPECT_FALSE(call("GET", "/api/pos/cash-sessions/current/trm-centro-01").body.contains("id"));
}

TEST_F(ErpSim, LongFiscalReceiptStaysWithinThePrintableHeight) {
  const std::string cash = openCash();
  ASSERT_EQ(call("POST", "/api/pos/sales", {{"id", "sale-long"}, {"terminalId", "trm-centro-01"}, {"cashSessionId", cash}, {"idempotencyKey", "c-long"}}).status, 200);
  const json products = call("GET", "/api/sync/bootstrap/trm-centro-01").body["products"];
  json sale;
  int added = 0;
  for (const json& p : products) {
    // Passes over products that allow a price override and stops adding after 220 lines; the rest
    // of the loop then does nothing.
    if (p["allowPosPriceOverride"].get<bool>() || added == 220) continue;
    Reply r = call("POST", "/api/pos/sales/sale-long/items", {{"productId", p["id"]}, {"unitId", p["baseUnitId"]}, {"quantity", 1}});
    ASSERT_EQ(r.status, 200) << r.body;
    // Each answer is the sale so far, so after the loop this holds the total of all added lines.
    sale = r.body;
    ++added;
  }
  const std::string total = sale["total"];
  ASSERT_EQ(call("POST", "/api/pos/sales/sale-long/finalize", {{"idempotencyKey", "f-long"}, {"payments", cashPayment(total)}, {"issueFiscal", true}}).status, 200);
  Reply receipt = call("GET", "/api/pos/sales/sale-long/receipt");
  ASSERT_EQ(receipt.status, 200) << receipt.body;
  const std::string png = decodeBase64(receipt.body["graphic"]["pngBase64"]);
  // A long receipt may grow only in height: the width stays at 640 pixels, and the height has to
  // respect the same limit as the short receipt.
  EXPECT_EQ(pngDimension(png, 16), 640u);
  EXPECT_LE(pngDimension(png, 20), 7800u);
}

TEST_F(ErpSim, CustomerRegistrationChecksDocuments) {
  login();
  // Rows run in order on the same server state: the second repeats the document of the first and
  // is refused for that reason alone. 111.111.111-11 satisfies the CPF check digit arithmetic, so
  // it must be refused for repeating one digit. The last row shows that an individual can be
  // registered without a document. A null message marks a row that is accepted.
  const struct {
    const char* personType;
    const char* document;
    const char* legalName;
    int status;
    const char* message;
  } cases[] = {
      {"INDIVIDUAL", "529.982.247-25", "", 200, nullptr},
      {"INDIVIDUAL", "529.982.247-25", "", 409, "Já existe um cliente com este documento"},
      {"INDIVIDUAL", "529.982.247-24", "", 422, "CPF inválido"},
      {"INDIVIDUAL", "111.111.111-11", "", 422, "CPF inválido"},
      {"BUSINESS", "11.444.777/0001-61", "Loja Exemplo Ltda", 200, nullptr},
      {"BUSINESS", "11.444.777/0001-62", "Loja Exemplo Ltda", 422, "CNPJ inválido"},
      {"BUSINESS", "", "", 422, "Informe a razão social"},
      {"INDIVIDUAL", "", "", 200, nullptr},
  };
  for (const auto& c : cases) {
    json body = {{"companyId", "cmp-aurora"}, {"personType", c.personType}, {"name", "Cliente Teste"}};
    // An empty text means that the field is left out of the request, not sent as an empty string.
    if (*c.document) body["document"] = c.document;
    if (*c.legalName) body["legalName"] = c.legalName;
    Reply r = call("POST", "/api/pos/customers", body);
    EXPECT_EQ(r.status, c.status) << c.document << " " << r.body;
    if (c.message) {
      const json& m = r.body["message"];
      // The message may be a single string or a list of strings, so the expected text is either
      // compared directly or looked for in the list.
      const bool found = m.is_string() ? m == c.message : std::find(m.begin(), m.end(), json(c.message)) != m.end();
      EXPECT_TRUE(found) << r.body;
    } else {
      EXPECT_FALSE(r.body["id"].get<std::string>().empty());
    }
  }
}

}  // namespace
