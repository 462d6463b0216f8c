#pragma once
// The content security policy sent with every file of the interface: the page may load only its own
// files and talk only to the host, to services on this computer and to the ERP origins given (the build's,
// and the one the machine's configuration names, if any; empty ones and repeats are left out).
#include <string>
#include <string_view>

namespace tavrin::host {

std::string content_security_policy(std::string_view erp_origin, std::string_view configured_origin = {});

}  // namespace tavrin::host
