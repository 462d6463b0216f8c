/*
 * Assembles the policy text from a fixed base plus up to two origins.
 */
#include "host/content_policy.hpp"

namespace tavrin::host {

std::string content_security_policy(std::string_view erp_origin, std::string_view configured_origin) {
  // connect-src stays last and without a closing semicolon, so an origin appended below becomes
  // one more source of that directive.
  std::string policy =
      "default-src 'self'; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' asset: data:; "
      "connect-src ipc: http://ipc.localhost http://localhost:* http://127.0.0.1:*";
  if (!erp_origin.empty()) {
    policy += ' ';
    policy += erp_origin;
  }
  if (!configured_origin.empty() && configured_origin != erp_origin) {
    policy += ' ';
    policy += configured_origin;
  }
  return policy;
}

}  // namespace tavrin::host
