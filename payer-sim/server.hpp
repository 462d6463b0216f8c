// HTTP face of the simulated Payer checkout: /Client/login, /Client/response and /Client/request as the
// terminal calls them (through the host's relay), and the /__sim/ switches tests turn. Loopback only.
#pragma once

#include <httplib.h>

#include "checkout.hpp"

namespace payersim {

// `checkout` must outlive the server.
void registerRoutes(httplib::Server& server, Checkout& checkout);

}  // namespace payersim
