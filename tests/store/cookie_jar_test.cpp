/*
 * Saves cookie jars into an on-disk store and reads them back at chosen times, checking which
 * cookies return. The reading time is an argument, so expiry is judged against kNow and not the
 * machine's clock. A damaged row is planted through SQL to check that reading fails as a whole.
 */
#include "store/cookie_jar.hpp"

#include "tests/support/store_fixture.hpp"

namespace tavrin {
namespace {
using namespace tavrin::testing;
using platform::CookieJar;
using platform::WebCookie;

constexpr std::int64_t kNow = 1'800'000'000;

WebCookie session_cookie(std::string value, std::optional<std::int64_t> expires) {
  return WebCookie{"tavrin_session", std::move(value), "127.0.0.1", "/api", expires, false, true, "Lax"};
}

TEST(CookieJar, KeepsPersistentCookiesUnderTheStoreKeyAcrossARestart) {
  TempDir dir;
  const auto path = dir / "s.sqlite3";
  const std::string secret = "c0ffee-session-value-9f2b";
  {
    auto db = open_or_die(path);
    auto none = cookie_jar(db, kNow);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(none->empty()) << "a new store holds no cookie";
    WebCookie other{"theme", "dark", "erp.example.com.br", "/", kNow + 60, true, false, "Strict"};
    // The third cookie has no expiry. It is saved with the others but is absent from the list
    // expected after the store is reopened.
    ASSERT_TRUE(save_cookie_jar(db, {session_cookie(secret, kNow + 3600), other,
                                     session_cookie("ends-with-the-process", std::nullopt)}).ok());
  }
  auto db = open_or_die(path);
  auto jar = cookie_jar(db, kNow);
  ASSERT_TRUE(jar.ok()) << jar.error();
  EXPECT_EQ(*jar, (CookieJar{session_cookie(secret, kNow + 3600),
                             WebCookie{"theme", "dark", "erp.example.com.br", "/", kNow + 60, true, false, "Strict"}}));

  // Expired by the time of reading: not handed back.
  auto later = cookie_jar(db, kNow + 60);
  ASSERT_TRUE(later.ok());
  // The theme cookie expires at kNow + 60, exactly the reading time, so the boundary itself counts
  // as expired.
  EXPECT_EQ(*later, CookieJar{session_cookie(secret, kNow + 3600)});

  // An empty jar (the session ended at the ERP) replaces the kept one.
  ASSERT_TRUE(save_cookie_jar(db, {}).ok());
  EXPECT_TRUE(cookie_jar(db, kNow)->empty());
}

TEST(CookieJar, UnreadableJarIsReportedNotHandedBackHalfRead) {
  TempDir dir;
  auto db = open_or_die(dir / "s.sqlite3");
  // Text that is no JSON, JSON that is no array, and an array whose cookie lacks its other fields.
  for (const char* stored : {"not json", "{}", R"([{"name": "a"}])"}) {
    SCOPED_TRACE(stored);
    // The fixed singleton value 1 makes each pass overwrite the previous row.
    auto st = sql::Statement::prepare(
        db.handle(), "INSERT OR REPLACE INTO web_cookie_jar (singleton, cookies_json) VALUES (1, ?1)");
    ASSERT_TRUE(st.ok());
    st->bind(1, stored);
    ASSERT_TRUE(st->run().ok());
    auto jar = cookie_jar(db, kNow);
    ASSERT_FALSE(jar.ok());
    EXPECT_NE(jar.error().find("Cookies guardados ilegíveis"), std::string::npos) << jar.error();
  }
}

}  // namespace
}  // namespace tavrin
