// The machine's configuration file: what an installer may write, and the messages for what it may not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/system_config.hpp"

namespace tavrin::host {
namespace {

TEST(SystemConfig, ReadsTheErpOriginAndTheKioskOptions) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<std::string> origin;
    bool kiosk, exit_requires_manager;
  };
  const Case cases[] = {
      {"the shipped file: every line commented", "# erp_origin = https://erp.minhaloja.com.br\n#kiosk = sim\n\n",
       std::nullopt, false, false},
      {"all three, with spaces and CR LF line ends",
       "erp_origin = https://erp.loja.com.br\r\n  kiosk=sim\r\nexit_requires_manager = true\r\n",
       "https://erp.loja.com.br", true, true},
      {"a trailing slash, upper case and the default port are normalised away", "erp_origin=HTTPS://ERP.Loja.com.br:443/",
       "https://erp.loja.com.br", false, false},
      {"a port of its own is kept", "erp_origin = https://10.0.0.5:8443", "https://10.0.0.5:8443", false, false},
      {"a later line wins; não and 0 are false", "kiosk = sim\nkiosk = não\nexit_requires_manager = 0", std::nullopt,
       false, false},
  };
  for (const auto& c : cases) {
    auto config = parse_system_config(c.text, "/etc/x.conf");
    ASSERT_TRUE(config) << c.what << ": " << config.error();
    EXPECT_EQ(config->erp_origin, c.origin) << c.what;
    EXPECT_EQ(config->kiosk, c.kiosk) << c.what;
    EXPECT_EQ(config->exit_requires_manager, c.exit_requires_manager) << c.what;
  }
}

TEST(SystemConfig, AMistakeNamesTheFileTheLineAndWhatIsAccepted) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"# ok\nkiosk", "Configuração do sistema /etc/x.conf, linha 2: esperado \"chave = valor\""},
      {"kiosk = talvez", "linha 1: kiosk aceita sim ou não (true ou false), e não \"talvez\""},
      {"exit_requires_manager =", "linha 1: exit_requires_manager aceita sim ou não"},
      {"\n\nerp-origin = https://erp.loja.com.br", "linha 3: chave desconhecida \"erp-origin\""},
  };
  for (const auto& c : cases) {
    auto config = parse_system_config(c.text, "/etc/x.conf");
    ASSERT_FALSE(config) << c.text;
    EXPECT_NE(config.error().find(c.expected), std::string::npos) << c.text << " -> " << config.error();
  }
}

// The address goes into the page's content policy: anything but a plain https origin (http for this computer
// only) with a name or an IPv4 address is set aside with a warning naming the line, and the build's address stays, so nothing the policy would read as more than one
// host (a wildcard, a second directive, a keyword in quotes) ever gets in.
TEST(SystemConfig, AnErpOriginThatIsNotAPlainOriginIsSetAsideWithAWarning) {
  const char* refused[] = {
      "erp.loja.com.br",                                // no scheme
      "https://erp.loja.com.br/api",                    // a path
      "ftp://erp.loja.com.br",                          // not http(s)
      "https://user:pw@erp.loja.com.br",                // credentials
      "https://erp.loja.com.br/?a=1",                   // a query
      "https://erp.loja.com.br#x",                      // a fragment
      "https://*.loja.com.br",                          // a wildcard
      "https://*",                                      //
      "https://erp.loja.com.br;script-src",             // a second directive
      "https://erp.loja.com.br;",                       //
      "https://'unsafe-eval'",                          // a keyword in quotes
      "https://\"erp.loja.com.br\"",                    //
      "https://erp.loja.com.br https://outro.com.br",  // two origins
      "https://erp.loja.com.br,outro.com.br",           // a list
      "https://erp_loja.com.br",                        // not a host name
      "https://",                                       // no host
      "https://erp.loja.com.br:99999",                  // no such port
      "data:text/html,x",                               //
      "https://[::1]:8443",                             // IPv6: the content policy cannot name it
      "https://[fe80::1]",                              //
      "http://erp.loja.com.br",                         // plain http beyond this computer
      "http://10.0.0.5:8080",                           //
      "http://192.168.0.127",                           //
      "http://127.evil.com.br",                         // looks like loopback, is not
      "http://localhost.loja.com.br",                   //
  };
  for (const char* value : refused) {
    const std::string text = "# comentário\nkiosk = sim\nerp_origin = " + std::string(value) + "\n";
    auto config = parse_system_config(text, "/etc/x.conf");
    ASSERT_TRUE(config) << value << ": " << config.error();
    EXPECT_FALSE(config->erp_origin) << value << " -> " << *config->erp_origin;
    EXPECT_TRUE(config->kiosk) << value << ": the rest of the file still applies";
    ASSERT_EQ(config->warnings.size(), 1u) << value;
    const std::string& warning = config->warnings[0];
    EXPECT_NE(warning.find("/etc/x.conf, linha 3: erp_origin deve ser um endereço https:// sem caminho"),
              std::string::npos) << warning;
    EXPECT_NE(warning.find("http:// só serve para este computador (localhost ou 127.0.0.1)"), std::string::npos)
        << warning;
    EXPECT_NE(warning.find("e não \"" + std::string(value) + "\""), std::string::npos) << warning;
    EXPECT_NE(warning.find("vale o endereço de fábrica"), std::string::npos) << warning;
  }

  // Accepted forms come out as the browser writes the origin (which is what the policy gets).
  const std::pair<const char*, const char*> accepted[] = {
      {"https://erp.loja.com.br", "https://erp.loja.com.br"},
      {"http://127.0.0.1:3001/", "http://127.0.0.1:3001"},  // the developer's stand-in
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.2", "http://127.0.0.2"},
      {"https://ERP-1.Loja.com.br:8443", "https://erp-1.loja.com.br:8443"},
      {"https://lojão.com.br", "https://xn--lojo-ioa.com.br"},
  };
  for (const auto& [value, origin] : accepted) {
    auto config = parse_system_config("erp_origin = " + std::string(value), "/etc/x.conf");
    ASSERT_TRUE(config) << value << ": " << config.error();
    EXPECT_EQ(config->erp_origin, origin) << value;
    EXPECT_TRUE(config->warnings.empty()) << value;
  }

  // A bad line after a good one leaves the build's address, not the earlier one.
  auto later = parse_system_config("erp_origin = https://erp.loja.com.br\nerp_origin = https://*\n", "/etc/x.conf");
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->erp_origin);
}

TEST(SystemConfig, AMissingFileGivesTheDefaultsAndAnUnreadableOneStopsTheStart) {
  const auto dir = std::filesystem::temp_directory_path() / ("system-config-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "tavrin-pdv.conf";

  ::setenv("TAVRIN_PDV_CONFIG", file.c_str(), 1);
  auto missing = load_system_config();
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->erp_origin);
  EXPECT_FALSE(missing->kiosk);

  std::ofstream(file) << "erp_origin = https://erp.loja.com.br\nkiosk = sim\n";
  auto written = load_system_config();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->erp_origin, "https://erp.loja.com.br");
  EXPECT_TRUE(written->kiosk);

  // A folder where the file should be cannot be read as one.
  ::setenv("TAVRIN_PDV_CONFIG", dir.c_str(), 1);
  auto unreadable = load_system_config();
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().find(dir.string()), std::string::npos) << unreadable.error();

  ::unsetenv("TAVRIN_PDV_CONFIG");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::host
