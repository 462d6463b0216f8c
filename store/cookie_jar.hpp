#pragma once
// The web view's cookie jar (the ERP session cookie among them), kept in the encrypted store so that
// no file on disk holds a session in clear. One record, replaced whole on every change. Only cookies
// with an expiry are kept: a cookie that ends with the session does not outlive the process.
#include "platform/cookie_jar.hpp"
#include "store/database.hpp"

namespace tavrin {

// Replaces the stored jar with the persistent cookies of `jar` (an empty jar clears it).
Result<void> save_cookie_jar(LocalDatabase& db, const platform::CookieJar& jar);
// The stored jar without the cookies that expired by `now_unix_seconds`; empty when none was kept.
Result<platform::CookieJar> cookie_jar(LocalDatabase& db, std::int64_t now_unix_seconds);

}  // namespace tavrin
