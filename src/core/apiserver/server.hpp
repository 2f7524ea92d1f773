#pragma once
// The local API's transport: one listener thread ("api") that follows the
// preferences (on or off, which port) on 127.0.0.1 and reads every
// connection's request itself, without blocking on any one client; whole
// requests then wait in a bounded queue for one of a few worker threads,
// which route them and write the replies. One request and one reply per
// connection. A request the router can answer at once (Hooks::at_once, the
// health check) never waits for a worker. What a request gets is the
// router's business; the preferences are read through Hooks::settings, both
// supplied by the layer that knows them.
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
  // From the connection to the blank line after the head: an idle or
  // trickling client gives its place up here.
  std::chrono::milliseconds head_timeout{5000};
  // Head and body together.
  std::chrono::milliseconds request_deadline{10000};
  std::chrono::milliseconds write_timeout{30000};
  std::chrono::milliseconds poll_interval{150};
  std::chrono::milliseconds off_interval{2000};
  // Threads that route requests and write their replies.
  unsigned workers = 8;
  // Whole requests waiting for a worker; past that a request is answered 503.
  unsigned queue = 64;
  // Of those, at most this many of one caller: one key's flood is answered
  // 503 while the others' requests still find room.
  unsigned caller_queue = 32;
  // Connections still sending their requests; past that the one that has
  // been at it longest is closed to make room.
  unsigned max_reading = 256;
};

struct Hooks {
  // Read on every poll interval of the listener (every off interval while
  // off), or, with settings_folder, only when something in that folder
  // changes (and every off interval while the port cannot be bound).
  std::function<Settings()> settings;
  // The folder holding the settings file; empty: no watch.
  std::string settings_folder;
  std::function<Reply(const Request&)> route;
  // The reply to a request that needs no worker, given on the listener
  // thread; nothing sends it to the workers. It must neither block nor
  // touch the disk.
  std::function<std::optional<Reply>(const Request&)> at_once;
  // Who the request is, for the share of the workers and of the queue: the
  // key it matches. Runs on the listener thread, so it must not block.
  // Without it, the token as the key lookup reads it.
  std::function<std::string(const Request&)> caller;
  Limits limits;
};

// Starts the thread "api" once per process; later calls do nothing. A thread
// that cannot be started leaves the API off for the life of the process.
void start(Hooks hooks);
// The listener's loop; returns only once `stop` is set (never for start's),
// after its workers have finished the requests they hold. With a watched
// settings folder `stop` is seen at the next wake (a change in the folder).
void listen(const Hooks& hooks, const std::atomic<bool>& stop);
// Writes one whole reply; false when the write failed.
bool respond(int fd, const Reply& reply);
// "HTTP/1.1 …" with the fixed header set and the body.
std::string reply_text(const Reply& reply);

ListenerStatus listener_status();
// Connections open: being read, waiting for a worker or being answered.
unsigned active_connections();
// Whole requests waiting for a worker.
unsigned waiting_requests();

}  // namespace core::apiserver
