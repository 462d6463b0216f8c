/*
 * Saves the web view's cookies as one JSON array in a single database row and reads them back.
 * Saving filters out cookies without an expiry. Loading rebuilds each cookie through JsonFields,
 * so one malformed record fails the whole load, and then drops the expired ones from the result
 * without touching the stored row.
 */
#include "store/cookie_jar.hpp"

#include <utility>

#include "store/json_fields.hpp"

namespace tavrin {
namespace {

// Dereferences `expires`, so the caller must pass a cookie that has one; save_cookie_jar checks
// that first.
json to_json(const platform::WebCookie& c) {
  return json{{"name", c.name},     {"value", c.value},   {"domain", c.domain},      {"path", c.path},
              {"expires", *c.expires}, {"secure", c.secure}, {"httpOnly", c.http_only}, {"sameSite", c.same_site}};
}

}  // namespace

Result<void> save_cookie_jar(LocalDatabase& db, const platform::CookieJar& jar) {
  json kept = json::array();
  for (const auto& cookie : jar) {
    if (cookie.expires) kept.push_back(to_json(cookie));
  }
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(),
      "INSERT INTO web_cookie_jar (singleton, cookies_json, updated_at) VALUES (1, ?1, CURRENT_TIMESTAMP) "
      "ON CONFLICT (singleton) DO UPDATE SET cookies_json = excluded.cookies_json, updated_at = CURRENT_TIMESTAMP"));
  st.bind(1, kept.dump());
  return st.run();
}

Result<platform::CookieJar> cookie_jar(LocalDatabase& db, std::int64_t now_unix_seconds) {
  TAVRIN_TRY_ASSIGN(auto st, sql::Statement::prepare(
      db.handle(), "SELECT cookies_json FROM web_cookie_jar WHERE singleton = 1"));
  TAVRIN_TRY_ASSIGN(auto row, st.step());
  platform::CookieJar jar;
  if (!row) return jar;
  const json stored = json::parse(st.text(0), nullptr, /*allow_exceptions=*/false);
  if (!stored.is_array()) return fail("Cookies guardados ilegíveis");
  for (const auto& item : stored) {
    JsonFields f(item);
    platform::WebCookie c;
    c.name = f.text("name");
    c.value = f.text("value");
    c.domain = f.text("domain");
    c.path = f.text("path");
    c.expires = f.integer("expires");
    c.secure = f.boolean("secure");
    c.http_only = f.boolean("httpOnly");
    c.same_site = f.text("sameSite");
    // Checked before the expiry: a failed integer read yields 0, which would otherwise pass for a
    // long expired cookie.
    if (!f.ok()) return fail("Cookies guardados ilegíveis: " + f.error());
    // With now at 1000, an expiry of 1000 is dropped and 1001 is kept.
    if (*c.expires > now_unix_seconds) jar.push_back(std::move(c));
  }
  return jar;
}

}  // namespace tavrin
