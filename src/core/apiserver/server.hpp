#pragma once
// The local API's transport: one listener thread ("api") that follows the
// preferences (on or off, which port) on 127.0.0.1, up to eight connection
// threads, one request and one reply per connection. What a request gets is
// the router's business (Hooks::route); the preferences are read through
// Hooks::settings, both supplied by the layer that knows them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/apiserver/request.hpp"
#include "core/apiserver/router.hpp"

namespace core::apiserver {

struct Settings {
  bool enabled = false;
  uint16_t port = 47821;
};

struct ListenerStatus {
  bool listening = false;
  std::optional<std::string> error;  // why the configured port cannot be bound
};

struct Limits {
  std::chrono::milliseconds read_timeout{5000};
  // Head and body together: a client trickling a byte now and then is cut
  // off here rather than holding a place for hours.
  std::chrono::milliseconds request_deadline{10000};
  std::chrono::milliseconds write_timeout{30000};
  std::chrono::milliseconds poll_interval{150};
  std::chrono::milliseconds off_interval{2000};
  unsigned max_connections = 8;
  // A connection that finds every place taken waits this long for one to
  // free before it is closed: a client that reconnects the moment it has
  // its reply must not find its own last place still counted.
  std::chrono::milliseconds place_grace{100};
};

struct Hooks {
  // Read on every iteration of the listener.
  std::function<Settings()> settings;
  std::function<Reply(const Request&)> route;
  Limits limits;
};

// Starts the thread "api" once per process; later calls do nothing. A thread
// that cannot be started leaves the API off for the life of the process.
void start(Hooks hooks);
// The listener's loop; returns only once `stop` is set (never for start's).
void listen(const Hooks& hooks, const std::atomic<bool>& stop);
// One connection: handle, then close it and give its place back, however
// handle ends.
void serve_connection(int fd, uint16_t port, const Hooks& hooks);
// Reads one request within the limits, answers it (or drops it without a
// reply), leaves the descriptor open.
void handle(int fd, uint16_t port, const Hooks& hooks);
// Writes one whole reply; false when the write failed.
bool respond(int fd, const Reply& reply);
// "HTTP/1.1 …" with the fixed header set and the body.
std::string reply_text(const Reply& reply);

ListenerStatus listener_status();
unsigned active_connections();

}  // namespace core::apiserver
