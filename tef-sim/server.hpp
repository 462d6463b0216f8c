// HTTP face of the simulated TEF integrator: /health, /transactions and /transactions/{id}/cancel as the
// terminal calls them (JSON, CORS for the interface's loopback origins), and the loopback-only /__sim/ knobs.
#pragma once

#include <httplib.h>

#include "integrator.hpp"

namespace tefsim {

// `integrator` must outlive the server.
void registerRoutes(httplib::Server& server, Integrator& integrator);

// True for the origins the interface runs on: "pdv://app" and http on localhost, 127.0.0.1 or [::1].
bool allowedOrigin(const std::string& origin);

}  // namespace tefsim
