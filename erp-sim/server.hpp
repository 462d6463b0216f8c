// HTTP face of the ERP stand-in: the terminal's API under /api (JSON, error envelope, session
// cookie, CORS with credentials for the interface's origins) and the loopback-only /__sim/ switches.
#pragma once

#include <httplib.h>

#include "sim.hpp"

namespace erpsim {

void registerRoutes(httplib::Server& server, Sim& sim);

// True for the origins the interface runs on: "pdv://app", http://localhost[:port], http://127.0.0.1[:port].
bool allowedOrigin(const std::string& origin);

}  // namespace erpsim
