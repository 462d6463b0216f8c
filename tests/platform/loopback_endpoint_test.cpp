// The local integrator's endpoint rule as a table of endpoints and their answers.
#include <gtest/gtest.h>

#include "platform/loopback_endpoint.hpp"

namespace tavrin::platform {
namespace {

TEST(LoopbackEndpoint, NormalisesOnlyHttpEndpointsOnThisComputer) {
  struct Case {
    const char* endpoint;
    const char* normalised;  // or the message
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9090/", "http://127.0.0.1:9090", true},
      {"http://LOCALHOST:8080", "http://localhost:8080", true},
      {"  http://localhost:80/  ", "http://localhost", true},
      {"http://[::1]:6060/", "http://[::1]:6060", true},
      {"http://[0:0::1]", "http://[::1]", true},
      {"http://0x7f.1:6060", "http://127.0.0.1:6060", true},
      {"http://localhost/tef//", "http://localhost/tef", true},
      {"http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93"
       "\xEF\xBD\x94:1",
       "http://localhost:1", true},
      {"\xE3\x80\x80http://127.0.0.1\xC2\xA0", "http://127.0.0.1", true},  // Unicode blanks trimmed
      {"https://127.0.0.1:9090/", kTefEndpointNotHttp, false},
      {"HTTPS://LOCALHOST:8080", kTefEndpointNotHttp, false},
      {"ftp://localhost", kTefEndpointNotHttp, false},
      {"localhost:8080", kTefEndpointNotHttp, false},  // parses, with the scheme "localhost"
      {"http://192.168.0.10:8080", kTefEndpointNotLocal, false},
      {"http://127.0.0.2", kTefEndpointNotLocal, false},
      {"http://localhost.", kTefEndpointNotLocal, false},
      {"http://[::ffff:127.0.0.1]", kTefEndpointNotLocal, false},
      {"http://example.com", kTefEndpointNotLocal, false},
      {"http://user:pass@localhost:8080", kTefEndpointInvalid, false},
      {"http://user@localhost", kTefEndpointInvalid, false},
      {"http://localhost:8080?x=1", kTefEndpointInvalid, false},
      {"http://localhost:8080?", kTefEndpointInvalid, false},
      {"http://localhost:8080#f", kTefEndpointInvalid, false},
      {"http://localhost:0", kTefEndpointInvalid, false},
      {"http://localhost:65536", kTefEndpointInvalid, false},
      {"127.0.0.1:9090", kTefEndpointInvalid, false},
      {"", kTefEndpointInvalid, false},
      {"http://", kTefEndpointInvalid, false},
  };
  for (const auto& c : cases) {
    const auto r = normalize_local_tef_endpoint(c.endpoint);
    EXPECT_EQ(r.ok(), c.ok) << c.endpoint;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.normalised) << c.endpoint;
  }
}

}  // namespace
}  // namespace tavrin::platform
