#include "host/content_policy.hpp"

namespace tavrin::host {

std::string content_security_policy(std::string_view erp_origin) {
  std::string policy =
      "default-src 'self'; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' asset: data:; "
      "connect-src ipc: http://ipc.localhost http://localhost:* http://127.0.0.1:*";
  if (!erp_origin.empty()) {
    policy += ' ';
    policy += erp_origin;
  }
  return policy;
}

}  // namespace tavrin::host
