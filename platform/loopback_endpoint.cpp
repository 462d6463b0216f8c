#include "platform/loopback_endpoint.hpp"

#include "base/text.hpp"
#include "platform/url.hpp"

namespace tavrin::platform {

Result<std::string> normalize_local_tef_endpoint(std::string_view endpoint) {
  const auto url = parse_url(trim_whitespace(endpoint));
  if (!url) return fail(kTefEndpointInvalid);
  if (url->scheme != "http") return fail(kTefEndpointNotHttp);
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment || url->port == 0)
    return fail(kTefEndpointInvalid);
  if (url->host != "localhost" && url->host != "127.0.0.1" && url->host != "[::1]") return fail(kTefEndpointNotLocal);
  std::string href = url->href();
  while (!href.empty() && href.back() == '/') href.pop_back();
  return href;
}

}  // namespace tavrin::platform
