/*
 * Creates the native bridge's secret from kernel random bytes and checks incoming messages against
 * that secret and the application's origin.
 */
#include "platform/bridge_gate.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tavrin::platform {

Result<std::string> new_bridge_secret() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // May deliver fewer bytes than asked, so the loop continues from got; an interrupted call is
    // retried with got unchanged.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("não foi possível gerar o segredo da ponte nativa: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof bytes);
  // High half first: 0xA7 becomes "a7".
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

bool bridge_message_allowed(std::string_view top_level_uri, std::string_view origin, std::string_view sent_secret,
                            std::string_view secret) {
  // An empty secret would otherwise match an empty one sent; equal sizes keep the loop's index
  // valid in both.
  if (secret.empty() || sent_secret.size() != secret.size()) return false;
  unsigned char differ = 0;  // every byte compared, whatever the first difference
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(sent_secret[i] ^ secret[i]);
  if (differ != 0) return false;
  // The strict size test makes the index after the origin valid.
  return top_level_uri.size() > origin.size() && top_level_uri.substr(0, origin.size()) == origin &&
         top_level_uri[origin.size()] == '/';
}

}  // namespace tavrin::platform
