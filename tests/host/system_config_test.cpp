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
      {"a port of its own is kept", "erp_origin = http://10.0.0.5:8080", "http://10.0.0.5:8080", false, false},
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
      {"erp_origin = erp.loja.com.br", "linha 1: erp_origin deve ser um endereço http:// ou https:// sem caminho"},
      {"erp_origin = https://erp.loja.com.br/api", "e não \"https://erp.loja.com.br/api\""},
      {"erp_origin = ftp://erp.loja.com.br", "erp_origin deve ser"},
      {"erp_origin = https://user:pw@erp.loja.com.br", "erp_origin deve ser"},
      {"erp_origin = https://erp.loja.com.br/?a=1", "erp_origin deve ser"},
      {"erp_origin = https://erp.loja.com.br#x", "erp_origin deve ser"},
      {"\n\nerp-origin = https://erp.loja.com.br", "linha 3: chave desconhecida \"erp-origin\""},
  };
  for (const auto& c : cases) {
    auto config = parse_system_config(c.text, "/etc/x.conf");
    ASSERT_FALSE(config) << c.text;
    EXPECT_NE(config.error().find(c.expected), std::string::npos) << c.text << " -> " << config.error();
  }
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
