// WHATWG URL parsing: a table of known serialisations, and the differential test that compares
// every input of the committed corpus plus generated ones with Node's URL (the reference parser).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/process_runner.hpp"
#include "platform/url.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrin::platform {
namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: refused
};

TEST(Url, SerialisesTheFormsTheRelayDependsOn) {
  const Case cases[] = {
      {"http://127.0.0.1:9090/", "http://127.0.0.1:9090/"},
      {"http://LOCALHOST:8080", "http://localhost:8080/"},
      {"HTTP://LocalHost:80/a/./b/../c", "http://localhost/a/c"},
      {"http://0x7f.1", "http://127.0.0.1/"},
      {"http://2130706433:00080", "http://127.0.0.1/"},
      {"http://0177.0.0.01", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:1", "http://[::1]:1/"},
      {"http://[::ffff:127.0.0.1]", "http://[::ffff:7f00:1]/"},
      {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/"},
      {"http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93"
       "\xEF\xBD\x94",
       "http://localhost/"},  // fullwidth letters map to ASCII
      {"http://%6c%6f%63%61%6c%68%6f%73%74", "http://localhost/"},
      {"http://u:p@h/?q#f", "http://u:p@h/?q#f"},
      {"http://h?", "http://h/?"},
      {"  \thttp://lo\ncal\rhost  ", "http://localhost/"},
      {"http:\\\\h\\a", "http://h/a"},
      {"http://faß.de", "http://xn--fa-hia.de/"},
      {"foo:bar baz", "foo:bar baz"},
      {"file:///C|/x", "file:///C:/x"},
      {"http://localhost:0", "http://localhost:0/"},
      {"http://localhost:65536", nullptr},
      {"http://256.0.0.1", nullptr},
      {"http://1.2.3.4.5", nullptr},
      {"http://[::1", nullptr},
      {"http://[1::2::3]", nullptr},
      {"http://a b", nullptr},
      {"http://", nullptr},
      {"http://@h", "http://h/"},
      {"http://h@", nullptr},
      {"//localhost", nullptr},
      {"localhost:8080", "localhost:8080"},  // a scheme named "localhost" with an opaque path
      {"127.0.0.1:9090", nullptr},
      {"http://xn--", nullptr},
      {"\xFF" "http://h", nullptr},  // not UTF-8
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << c.input << " -> " << (url ? url->href() : "");
    } else {
      ASSERT_TRUE(url.has_value()) << c.input;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(Url, KeepsEmptyQueryAndFragmentApartFromAbsentOnes) {
  auto with = parse_url("http://h/?#");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->query, "");
  EXPECT_EQ(with->fragment, "");
  auto without = parse_url("http://h/");
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->query);
  EXPECT_FALSE(without->fragment);
  EXPECT_FALSE(without->port);
  EXPECT_EQ(parse_url("http://h:0")->port, 0);
}

// Inputs built from the pieces the relay's rule looks at: scheme, slashes, credentials, host forms,
// ports, paths, queries and fragments. Deterministic, so a difference can be reproduced.
std::vector<std::string> generated_inputs(size_t count) {
  const std::vector<std::string> schemes = {"http", "HTTP", "hTtP", "https", "ws", "ftp", "file", "foo", "h"};
  const std::vector<std::string> slashes = {"://", ":/", ":", ":\\\\", ":///", "://\\", ":\\/"};
  const std::vector<std::string> users = {"", "", "", "u@", "u:p@", ":@", "@", "u:@", ":p@", "a@b@", "%40@"};
  const std::vector<std::string> hosts = {
      "localhost", "LOCALHOST", "localhost.", "127.0.0.1", "127.1", "0x7f.1", "0x7F000001", "2130706433",
      "017700000001", "127.0.0.01", "127.0.0.1.", "127.0.0.256", "0x100000000", "[::1]", "[0::1]", "[::0:1]",
      "[::ffff:127.0.0.1]", "[::1", "::1", "[1::2::3]", "\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C"
      "\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94",
      "%6cocalhost", "local%68ost", "loc%00alhost", "local host", "example.com", "10.0.0.1", "192.168.0.10", "0",
      "", "xn--zca", "faß", "\xE2\x98\x83", "a..b", "1.2.3.4.5", "09", "0x", "local\xE3\x80\x82host"};
  const std::vector<std::string> ports = {"", "", "", ":", ":0", ":00", ":80", ":080", ":8080", ":65535", ":65536",
                                          ":x", ":-1", ":99999999999"};
  const std::vector<std::string> paths = {"", "", "/", "//", "/a/../", "/./", "/tef/", "/%2e%2E/x", "\\x", "/a b",
                                          "/\xC3\xA9"};
  const std::vector<std::string> queries = {"", "", "", "?", "?a=1", "?a b'"};
  const std::vector<std::string> fragments = {"", "", "", "#", "#f", "#a b"};
  const std::vector<std::string> edges = {"", "", " ", "\t", "\n", "\x01"};
  std::mt19937 rng(4242);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i)
    out.push_back(pick(edges) + pick(schemes) + pick(slashes) + pick(users) + pick(hosts) + pick(ports) +
                  pick(paths) + pick(queries) + pick(fragments) + pick(edges));
  return out;
}

TEST(UrlDifferential, AgreesWithNodeOnTheCorpusAndGeneratedInputs) {
  std::ifstream corpus_file(URL_CORPUS);
  ASSERT_TRUE(corpus_file) << URL_CORPUS;
  auto inputs = nlohmann::json::parse(corpus_file).get<std::vector<std::string>>();
  const size_t corpus_size = inputs.size();
  for (auto& g : generated_inputs(4000)) inputs.push_back(std::move(g));

  testing::TempDir dir("url-diff");
  const auto input_path = dir / "inputs.json";
  std::ofstream(input_path) << nlohmann::json(inputs).dump();
  const auto node = run_process({"node", {URL_ORACLE, input_path.string()}, {}, std::nullopt});
  ASSERT_TRUE(node.succeeded()) << "node: " << node.error << node.err;
  const auto expected = nlohmann::json::parse(node.out);
  ASSERT_EQ(expected.size(), inputs.size());

  size_t differences = 0, refused = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto url = parse_url(inputs[i]);
    nlohmann::json mine = url ? nlohmann::json(url->href()) : nlohmann::json(nullptr);
    if (expected[i].is_null()) ++refused;
    // The relay's rule reads every part of an http URL; of any other URL only that it parses and
    // its scheme. (Node differs from the standard on some file: paths, which no rule here reads.)
    const bool compare_whole = !expected[i].is_null() && expected[i].get<std::string>().rfind("http:", 0) == 0;
    auto scheme_of = [](const nlohmann::json& href) {
      return href.is_null() ? href : nlohmann::json(href.get<std::string>().substr(0, href.get<std::string>().find(':')));
    };
    const bool same = compare_whole ? mine == expected[i] : scheme_of(mine) == scheme_of(expected[i]);
    if (!same) {
      ++differences;
      ADD_FAILURE() << (i < corpus_size ? "corpus" : "generated") << " input " << nlohmann::json(inputs[i]).dump()
                    << ": node " << expected[i].dump() << ", ours " << mine.dump();
      if (differences > 20) break;
    }
  }
  std::cout << "[ url diff ] " << inputs.size() << " inputs (" << corpus_size << " from the corpus), " << refused
            << " refused by both, " << differences << " differences\n";
}

}  // namespace
}  // namespace tavrin::platform
