/*
 * Carries one request to the local integrator and reports either the HTTP status with its body or
 * a fixed message. native_tef_connector hands out forward, or an empty function when the connector
 * is not built in. forward blocks its caller while a Watchdog thread counts the time of the whole
 * exchange, because the client's own timeouts cover single steps and a slow trickle of bytes could
 * outlast them.
 */
#include "host/tef_connector.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text.hpp"

#if TAVRIN_TEF_CONNECTOR
#include <httplib.h>

#include "platform/url.hpp"
#endif

namespace tavrin::host {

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
    // After the join the thread can no longer touch the client, and fired_ can be read without the
    // lock. A second call, from the destructor, finds nothing to join.
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false, fired_ = false;
  // Last member, so the mutex, condition and flags exist before the thread starts using them.
  std::thread thread_;
};

Result<LocalTefHttpResponse> forward(const std::string& endpoint, const LocalTefRequest& request) {
  // `endpoint` is the relay's normalised form: "http://" host [":" port] [base path], never a trailing "/".
  const auto url = platform::parse_url(endpoint);
  if (!url || !url->host || url->host->empty()) return fail(platform::kTefEndpointInvalid);
  std::string host = *url->host;
  const std::string host_header = url->port ? host + ":" + std::to_string(*url->port) : host;
  // The socket takes an IPv6 address bare ("[::1]" becomes "::1"), while host_header above keeps
  // the brackets.
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  const std::string base = url->pathname() == "/" ? std::string() : url->pathname();

  // The default of 0 becomes one second, and the ceiling is one day.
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
  // Returning false aborts the transfer, which then looks like any failed send; too_large keeps
  // the real cause. A body of exactly the limit still passes.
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
  // A complete answer wins even if the watchdog fired at the last moment.
  if (result) {
    return LocalTefHttpResponse{static_cast<std::uint16_t>(result->status), utf8_lossy(body)};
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
