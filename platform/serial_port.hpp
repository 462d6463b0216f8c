#pragma once
// One request/answer exchange on a serial port: the port is opened, set to raw 8N1 at the given
// speed, its pending input discarded (and whatever still arrives until the line stays quiet for a
// moment: the late answer to an earlier, abandoned request), the request written, and the answer read
// until its end byte and then until the line stays quiet for that moment again (or the time-out); of
// several complete answers the last one counts (a busy device answering an abandoned request and this one
// back to back). The port is closed again: nothing stays open between exchanges.
#include <chrono>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavrin::platform {

struct SerialAnswer {
  std::string bytes;   // everything read up to the last end byte when one came, all of it otherwise
  bool ended = false;  // the end byte arrived before the time-out
  bool requested = false;  // the request went out (an unended answer to it may still come late)
};

// The speeds a port can be set to (bits per second).
bool supported_serial_speed(long baud);

// How long the line must stay quiet before the request is written, and after an answer before it is taken.
inline constexpr std::chrono::milliseconds kSerialSettle{100};

// Fails only when the port cannot be opened, set up or written to (the message names the path and
// the system's reason); an answer that never comes is an empty, unended SerialAnswer, and a line that
// never goes quiet before the request (a device sending on its own) answers what it sent, unended.
// `drain_until`: when an earlier request on this port went unanswered, everything that arrives until then
// is discarded before the request is written (its late answer), and the time-out counts from there.
Result<SerialAnswer> serial_exchange(const std::string& path, long baud, std::string_view request, char end_byte,
                                     std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds settle = kSerialSettle,
                                     std::chrono::steady_clock::time_point drain_until = {});

}  // namespace tavrin::platform
