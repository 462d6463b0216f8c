#include "host/tef_connector.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if TAVRIN_TEF_CONNECTOR
#include <httplib.h>

#include "platform/url.hpp"
#endif

namespace tavrin::host {

std::string utf8_with_replacement(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Continuation bytes needed and the range the first of them must fall in (no overlong forms,
    // no surrogates, nothing above U+10FFFF).
    int needed = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < text.size()) {
      const auto next = static_cast<unsigned char>(text[j]);
      if (next < low || next > high) break;
      low = 0x80;
      high = 0xBF;
      ++j;
      ++seen;
    }
    // A sequence cut short counts as one replacement; the byte that cut it is read again.
    if (seen == needed) out.append(text.substr(i, j - i));
    else out += kReplacement;
    i = j;
  }
  return out;
}

#if TAVRIN_TEF_CONNECTOR
namespace {

// Stops `client` from another thread once `limit` has passed, unless `finish` came first.
class Watchdog {
 public:
  Watchdog(httplib::Client& client, std::chrono::seconds limit)
      : thread_([this, &client, limit] {
          std::unique_lock lock(mutex_);
          if (changed_.wait_for(lock, limit, [this] { return finished_; })) return;
          fired_ = true;
          lock.unlock();
          client.stop();  // shuts the socket down: the blocked read or write returns at once
        }) {}
  ~Watchdog() { finish(); }

  // True when the time ran out before the exchange ended.
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false, fired_ = false;
  std::thread thread_;
};

Result<LocalTefHttpResponse> forward(const std::string& endpoint, const LocalTefRequest& request) {
  // `endpoint` is the relay's normalised form: "http://" host [":" port] [base path], never a trailing "/".
  const auto url = platform::parse_url(endpoint);
  if (!url || !url->host || url->host->empty()) return fail(platform::kTefEndpointInvalid);
  std::string host = *url->host;
  const std::string host_header = url->port ? host + ":" + std::to_string(*url->port) : host;
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  const std::string base = url->pathname() == "/" ? std::string() : url->pathname();

  const auto limit = std::chrono::seconds(std::clamp<std::int64_t>(request.timeout_seconds, 1, 24 * 60 * 60));
  httplib::Client client(host, url->port.value_or(80));
  client.set_follow_location(false);
  client.set_keep_alive(false);
  client.set_connection_timeout(limit);
  client.set_read_timeout(limit);
  client.set_write_timeout(limit);

  httplib::Request out;
  out.method = request.method;
  out.path = base + request.path;
  out.set_header("Host", host_header);
  out.set_header("Accept", "application/json");
  if (request.token) out.set_header("Authorization", "Bearer " + *request.token);
  if (request.payload_json) {
    out.set_header("Content-Type", "application/json");
    out.body = *request.payload_json;
  }
  std::string body;
  bool too_large = false;
  out.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    if (body.size() + length > kTefAnswerLimitBytes) {
      too_large = true;
      return false;
    }
    body.append(data, length);
    return true;
  };

  const auto started = std::chrono::steady_clock::now();
  Watchdog watchdog(client, limit);
  httplib::Result result = client.send(out);
  const bool fired = watchdog.finish();
  if (result) {
    return LocalTefHttpResponse{static_cast<std::uint16_t>(result->status), utf8_with_replacement(body)};
  }
  if (too_large) return fail(kTefIntegratorAnswerTooLarge);
  const bool out_of_time = fired || result.error() == httplib::Error::ConnectionTimeout ||
                           std::chrono::steady_clock::now() - started >= limit;
  return fail(out_of_time ? kTefIntegratorTimedOut : kTefIntegratorUnreachable);
}

}  // namespace

TefForwarder native_tef_connector() { return forward; }
#else
TefForwarder native_tef_connector() { return {}; }
#endif

}  // namespace tavrin::host
