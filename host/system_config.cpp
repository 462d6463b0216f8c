#include "host/system_config.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/url.hpp"

namespace tavrin::host {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::optional<bool> parse_flag(std::string_view value) {
  if (value == "true" || value == "sim" || value == "1") return true;
  if (value == "false" || value == "não" || value == "nao" || value == "0") return false;
  return std::nullopt;
}

// A host the content policy reads as one host and nothing more: letters, digits, "-" and "." (a domain,
// already in ASCII, or an IPv4 address). The URL parser lets through characters such as "*", ";", "'", ","
// or "_" in a domain; in the policy they would widen it or end the directive, so they are refused here. An
// IPv6 address is refused too: the policy's host grammar has no brackets, so the page could never reach it.
bool policy_safe_host(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  for (unsigned char c : host) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

// This computer only: "localhost" or an address in 127.0.0.0/8 (the parser already wrote it as four numbers).
bool loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  return host.substr(0, 4) == "127." && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// An https origin with nothing after it (a trailing "/" is tolerated), serialised as the browser does. Plain
// http only reaches this computer (the developer's stand-ins): anywhere else the ERP session would travel in
// clear.
std::optional<std::string> parse_origin(std::string_view value) {
  auto url = platform::parse_url(value);
  if (!url || !url->host || !policy_safe_host(*url->host)) return std::nullopt;
  if (url->scheme != "https" && !(url->scheme == "http" && loopback_host(*url->host))) return std::nullopt;
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment) return std::nullopt;
  if (url->pathname() != "/") return std::nullopt;
  std::string origin = url->scheme + "://" + *url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  return origin;
}

}  // namespace

Result<SystemConfig> parse_system_config(std::string_view text, const std::string& source) {
  SystemConfig config;
  std::istringstream lines{std::string(text)};
  std::string raw;
  for (int number = 1; std::getline(lines, raw); ++number) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    auto refuse = [&](const std::string& why) {
      return fail("Configuração do sistema " + source + ", linha " + std::to_string(number) + ": " + why);
    };
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return refuse("esperado \"chave = valor\"");
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "erp_origin") {
      // A wrong address does not stop the start: it is set aside with a warning and the build's address
      // stays (the operator can still type the right one on the access screen).
      auto origin = parse_origin(value);
      if (!origin) {
        config.erp_origin.reset();
        config.warnings.push_back(
            "Configuração do sistema " + source + ", linha " + std::to_string(number) +
            ": erp_origin deve ser um endereço https:// sem caminho, com o nome do servidor ou um "
            "endereço IPv4 (por exemplo https://erp.minhaloja.com.br); http:// só serve para este computador "
            "(localhost ou 127.0.0.1), e não \"" + std::string(value) +
            "\". O endereço foi ignorado e vale o endereço de fábrica do ERP; corrija o arquivo e reinicie o "
            "TAVRIN PDV.");
        continue;
      }
      config.erp_origin = std::move(*origin);
    } else if (key == "kiosk" || key == "exit_requires_manager") {
      auto flag = parse_flag(value);
      if (!flag) return refuse(std::string(key) + " aceita sim ou não (true ou false), e não \"" + std::string(value) + "\"");
      (key == "kiosk" ? config.kiosk : config.exit_requires_manager) = *flag;
    } else {
      return refuse("chave desconhecida \"" + std::string(key) + "\" (conhecidas: erp_origin, kiosk, exit_requires_manager)");
    }
  }
  return config;
}

Result<SystemConfig> load_system_config() {
  const char* named = std::getenv("TAVRIN_PDV_CONFIG");
  const std::filesystem::path path = named && *named ? named : kSystemConfigPath;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) return SystemConfig{};
  const std::string unreadable = "Configuração do sistema " + path.string() + ": o arquivo existe mas não pôde ser lido";
  if (!std::filesystem::is_regular_file(path, ec)) return fail(unreadable);
  std::ifstream in(path);
  if (!in) return fail(unreadable);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(unreadable);
  return parse_system_config(text.str(), path.string());
}

}  // namespace tavrin::host
