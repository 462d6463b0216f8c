// Authentication and sessions: users, login, the HttpOnly session cookie that renews access tokens
// with a body-less refresh, logout, and the bearer check every other API call goes through.
#include <openssl/crypto.h>

#include <algorithm>

#include "sim_internal.hpp"

namespace erpsim {
namespace {

// Login matches a user and opens a session under a random id, which travels in the cookie; the
// JSON body carries a bearer token whose entry in tokens_ points back to that session. Refresh
// finds the session from the cookie and issues another token without extending the session, while
// authenticate goes from token to session to caller. These entry points and logout hold mu_ for
// their whole body. The lookup and token helpers here take no lock themselves, so they rely on the
// caller holding it.
const char kCookie[] = "tavrin_erp_session";

bool constantTimeEqual(const std::string& a, const std::string& b) {
  // The size test must come first: CRYPTO_memcmp reads a.size() bytes from both buffers and would
  // run past a shorter b.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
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
    // Comparing the "=" along with the name keeps a longer cookie name with the same beginning
    // from matching. The first match wins.
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

bool secureRequest(const httplib::Request& req) { return req.get_header_value("X-Forwarded-Proto") == "https"; }

void setSessionCookie(const httplib::Request& req, httplib::Response& res, const std::string& value, long long maxAge) {
  std::string cookie = std::string(kCookie) + "=" + value + "; Path=/api; HttpOnly; Max-Age=" + std::to_string(maxAge);
  // Browsers accept SameSite=None only together with Secure, and a Secure cookie needs HTTPS, so
  // plain HTTP gets Lax instead.
  cookie += secureRequest(req) ? "; SameSite=None; Secure" : "; SameSite=Lax";
  res.set_header("Set-Cookie", cookie);
}

}  // namespace

// ---- users -------------------------------------------------------------------------------------

const json* Sim::findUser(const std::string& id) const {
  // The pointer returned refers into data_, so it holds only while the users array is not changed.
  for (const json& u : data_["users"])
    if (str(u, "id") == id) return &u;
  return nullptr;
}

const json& Sim::userById(const std::string& id) const {
  const json* u = findUser(id);
  if (!u) throw ApiError(401, "Usuário não encontrado");
  return *u;
}

std::string Sim::userName(const std::string& id) const {
  if (const json* u = findUser(id)) return str(*u, "name");
  for (const json& a : data_["discountApprovers"])
    if (str(a, "id") == id) return str(a, "name");
  return {};
}

// Builds the user object for responses field by field, so the stored password never reaches the
// client.
json Sim::userJson(const json& user) const {
  json tenant = user.value("noTenant", false) ? json(nullptr) : json(str(data_["tenant"], "id"));
  return {{"id", str(user, "id")}, {"tenantId", tenant}, {"email", str(user, "email")}, {"name", str(user, "name")}};
}

// ---- sessions and tokens -----------------------------------------------------------------------

LoginOutcome Sim::issueToken(const Session& s) {
  const long long accessSeconds = data_["session"].value("accessTokenSeconds", 900);
  const std::string token = randomHex(32);
  const auto now = Clock::now();
  // A token never outlives its session: with 900 s configured but 300 s of session left, it
  // expires after 300 s.
  tokens_[token] = AccessToken{s.id, std::min(now + std::chrono::seconds(accessSeconds), s.expiresAt)};
  LoginOutcome out;
  out.sessionId = s.id;
  out.maxAgeSeconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(s.expiresAt - now).count());
  out.body = {{"accessToken", token}, {"tokenType", "Bearer"}, {"expiresIn", accessSeconds},
              {"user", userJson(userById(s.userId))}, {"sessionExpiresAt", isoTime(s.expiresAt)}};
  return out;
}

LoginOutcome Sim::login(const json& body) {
  std::lock_guard lk(mu_);
  const std::string email = lowerAscii(trim(str(body, "email")));
  const std::string password = str(body, "password");
  if (email.empty() || password.empty()) throw ApiError(400, std::vector<std::string>{"Informe o e-mail", "Informe a senha"});
  for (const json& u : data_["users"]) {
    if (lowerAscii(str(u, "email")) != email) continue;
    // Leaving the loop here gives a wrong password the same 401 as an unknown e-mail.
    if (!constantTimeEqual(str(u, "password"), password)) break;
    Session s;
    s.id = randomHex(32);
    s.userId = str(u, "id");
    s.expiresAt = Clock::now() + std::chrono::seconds(data_["session"].value("sessionSeconds", 43200));
    sessions_[s.id] = s;
    return issueToken(s);
  }
  throw ApiError(401, "E-mail ou senha inválidos");
}

LoginOutcome Sim::refresh(const std::string& sessionId) {
  std::lock_guard lk(mu_);
  auto it = sessions_.find(sessionId);
  if (sessionId.empty() || it == sessions_.end()) throw ApiError(401, "Sessão não encontrada. Entre novamente.");
  if (it->second.expiresAt <= Clock::now()) {
    sessions_.erase(it);
    throw ApiError(401, "Sessão expirada. Entre novamente.");
  }
  // The session's expiry stays as login set it, so the renewed cookie's Max-Age shrinks: a 43200 s
  // session refreshed after an hour gets 39600.
  return issueToken(it->second);
}

void Sim::logout(const std::string& sessionId, const std::string& accessToken) {
  std::lock_guard lk(mu_);
  std::string sid = sessionId;
  if (auto t = tokens_.find(accessToken); t != tokens_.end()) {
    // Without a cookie, the session is found through the bearer token; its id is copied before the
    // erase invalidates t.
    if (sid.empty()) sid = t->second.sessionId;
    tokens_.erase(t);
  }
  sessions_.erase(sid);
  // Drops the session's other tokens too, since each refresh adds one without removing the earlier
  // ones.
  for (auto it = tokens_.begin(); it != tokens_.end();) it = it->second.sessionId == sid ? tokens_.erase(it) : std::next(it);
}

Caller Sim::authenticate(const std::string& accessToken, const std::string& deviceId) {
  std::lock_guard lk(mu_);
  if (accessToken.empty()) throw ApiError(401, "Autenticação necessária");
  auto it = tokens_.find(accessToken);
  if (it == tokens_.end()) throw ApiError(401, "Token de acesso inválido ou expirado");
  if (it->second.expiresAt <= Clock::now()) {
    tokens_.erase(it);
    throw ApiError(401, "Token de acesso expirado");
  }
  auto s = sessions_.find(it->second.sessionId);
  // A token can still be stored after refresh has erased its expired session, so the session is
  // looked up as well.
  if (s == sessions_.end() || s->second.expiresAt <= Clock::now()) throw ApiError(401, "Sessão expirada. Entre novamente.");
  return Caller{s->second.userId, s->second.id, deviceId};
}

// ---- routes ------------------------------------------------------------------------------------

// The session lives in the HttpOnly cookie; refresh needs nothing else.
void registerAuthRoutes(Routes& routes) {
  // The handlers capture this reference, so the Sim must outlive the registered routes.
  Sim& sim = routes.sim;
  routes.rawPost("/api/auth/login", [&sim](const httplib::Request& req, httplib::Response& res) {
    try {
      const LoginOutcome out = sim.login(parseBody(req));
      setSessionCookie(req, res, out.sessionId, out.maxAgeSeconds);
      sendJson(res, 200, out.body);
    } catch (const ApiError& e) {
      sendError(res, e.status, e.message);
    }
  });
  routes.rawPost("/api/auth/refresh", [&sim](const httplib::Request& req, httplib::Response& res) {
    try {
      const LoginOutcome out = sim.refresh(cookieValue(req, kCookie));
      setSessionCookie(req, res, out.sessionId, out.maxAgeSeconds);
      sendJson(res, 200, out.body);
    } catch (const ApiError& e) {
      // An empty value with Max-Age=0 makes the browser delete the cookie, so it stops sending a
      // session that can't be renewed.
      setSessionCookie(req, res, "", 0);
      sendError(res, e.status, e.message);
    }
  });
  routes.rawPost("/api/auth/logout", [&sim](const httplib::Request& req, httplib::Response& res) {
    sim.logout(cookieValue(req, kCookie), bearer(req));
    setSessionCookie(req, res, "", 0);
    // Logout answers 204 even when neither the cookie nor the token is known, so repeating it is
    // harmless.
    res.status = 204;
  });

}

}  // namespace erpsim
