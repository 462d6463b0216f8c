// libFuzzer target over the relay's checks, the URL parser and the strict Base64 decoder.
// The first byte picks the function; the rest is its input. Besides "no crash, no sanitizer
// report" it checks properties that must always hold:
//   - Base64: whatever decodes re-encodes to exactly the same text (canonical form only);
//   - endpoint rule: an accepted endpoint is accepted again unchanged, and names this computer;
//   - operations: an allowed operation has the method GET or POST;
//   - URL: the serialisation of a parsed URL parses to the same serialisation.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "host/fiscal_print.hpp"
#include "host/tef_relay.hpp"
#include "platform/url.hpp"
#include "tests/support/base64.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace tavrin;
  switch (data[0] % 5) {
    case 0: {
      const auto decoded = decode_base64(input, Base64Form::StandardPadded);
      if (decoded) require(tavrin::testing::base64(*decoded) == input);
      break;
    }
    case 1: {
      // Fields separated by NUL: printer name, PDF text, PNG text.
      const auto a = input.find('\0'), b = a == std::string_view::npos ? a : input.find('\0', a + 1);
      if (b == std::string_view::npos) break;
      const auto job = host::check_fiscal_document(input.substr(0, a), input.substr(a + 1, b - a - 1), input.substr(b + 1));
      if (job) require(job->pdf.rfind("%PDF-", 0) == 0 && job->page_length_mm >= 5 && job->page_length_mm <= 1044);
      break;
    }
    case 2: {
      const auto endpoint = platform::normalize_local_tef_endpoint(input);
      if (endpoint) {
        const auto again = platform::normalize_local_tef_endpoint(*endpoint);
        require(again.ok() && *again == *endpoint);
        const auto url = platform::parse_url(*endpoint);
        require(url && (url->host == "localhost" || url->host == "127.0.0.1" || url->host == "[::1]"));
      }
      break;
    }
    case 3: {
      // Fields separated by NUL: method, path, payload (absent when there is no second NUL).
      const auto a = input.find('\0');
      if (a == std::string_view::npos) break;
      const auto b = input.find('\0', a + 1);
      const auto path = input.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
      std::optional<std::string> payload;
      if (b != std::string_view::npos) payload = std::string(input.substr(b + 1));
      if (host::local_tef_operation_allowed(input.substr(0, a), path, payload)) {
        std::string method = tavrin::trim_whitespace(input.substr(0, a));
        for (char& c : method) c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
        require(method == "GET" || method == "POST");
        const auto refused = host::local_tef_request({"https://x", std::string(path), std::string(input.substr(0, a)),
                                                      std::nullopt, payload, 1});
        require(!refused.ok() && refused.error() == platform::kTefEndpointNotHttp);
      }
      break;
    }
    case 4: {
      const auto url = platform::parse_url(input);
      if (url && url->special()) {
        const auto again = platform::parse_url(url->href());
        require(again && again->href() == url->href());
      }
      break;
    }
  }
  return 0;
}
