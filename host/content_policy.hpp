#pragma once
// The content security policy sent with every file of the interface: the page may load only its own
// files and talk only to the host, to services on this computer and to the ERP origin of the build.
#include <string>
#include <string_view>

namespace tavrin::host {

std::string content_security_policy(std::string_view erp_origin);

}  // namespace tavrin::host
