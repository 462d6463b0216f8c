#pragma once
// The machine's settings for the terminal, written by whoever installs it (no rebuild): the default ERP
// address and the kiosk options, read at every start from /etc/tavrin-pdv/tavrin-pdv.conf (or the file
// named by TAVRIN_PDV_CONFIG). A missing file means the build's defaults; a file with a mistake stops the
// start with a pt-BR message naming the file and the line, so an installer never runs on half a setting.
// The one exception is an ERP address that is not a plain http(s) origin: it goes into the page's content
// policy, so it is never used; it is set aside with a warning and the build's address stays.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tavrin::host {

inline constexpr const char* kSystemConfigPath = "/etc/tavrin-pdv/tavrin-pdv.conf";

struct SystemConfig {
  // The ERP's origin ("https://erp.minhaloja.com.br"): the API address a new terminal starts with
  // (origin + "/api") and an origin the interface may connect to. Nothing: the build's origin.
  std::optional<std::string> erp_origin;
  bool kiosk = false;                        // fullscreen, the window's close refused
  bool exit_requires_manager = false;        // the terminal's own exit asks a manager's PIN
  // Settings set aside (pt-BR, naming the file and the line): shown on stderr and kept in the local log.
  std::vector<std::string> warnings;
};

// Parses the file's text; `source` names it in messages. Lines are "key = value", "#" starts a comment.
Result<SystemConfig> parse_system_config(std::string_view text, const std::string& source);

// Reads TAVRIN_PDV_CONFIG when set, else kSystemConfigPath; a missing file gives the defaults.
Result<SystemConfig> load_system_config();

}  // namespace tavrin::host
