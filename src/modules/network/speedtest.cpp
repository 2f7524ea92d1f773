/*
 * Measures latency, download and upload one after the other and turns them into a single history
 * record. transfer_mbps decides whether a transfer counts as a measurement, and a direction that
 * does not becomes null in the record. The record is stored before the result is judged, so failed
 * tests enter the history too.
 */
#include "modules/network/speedtest.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/numbers.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "modules/network/ping.hpp"

namespace network {
using core::json;

namespace {

// Has to agree with the 10 MB that kSpeedNote tells the user.
constexpr uint64_t kUploadBytes = 10'000'000;

json mbps_or_null(const core::net::Reply& transfer, bool upload) {
  auto v = transfer_mbps(transfer, upload);
  return v ? json(*v) : json();
}

}  // namespace

std::optional<double> transfer_mbps(const core::net::Reply& transfer, bool upload) {
  using core::net::Failure;
  const bool timed_out = transfer.failure == Failure::Timeout;
  if (!transfer.ok() && !timed_out) return std::nullopt;
  const double speed = upload ? transfer.up_bytes_per_s : transfer.down_bytes_per_s;
  const uint64_t moved = upload ? transfer.bytes_up : transfer.bytes_down;
  if (!std::isfinite(speed) || speed < 0 || moved == 0) return std::nullopt;
  const bool answered = transfer.status >= 200 && transfer.status <= 299;
  // Status 0 means no answer had come when time ran out, which is usual for an upload still
  // sending. A time-out after a 404 is refused, as its bytes are those of an error.
  const bool cut_before_answer = timed_out && transfer.status == 0;
  if (!answered && !cut_before_answer) return std::nullopt;
  // Bytes to bits, then to millions: 12,500,000 bytes/s gives 100 Mbit/s.
  const double mbps = core::util::round_to(speed * 8 / 1'000'000, 2);
  // A finite speed can still overflow to infinity when multiplied by 8.
  if (!std::isfinite(mbps)) return std::nullopt;
  return mbps;
}

core::Envelope speedtest(const core::Host& host) {
  if (local_only()) return unsupported(kLocalOnlyReason);
  if (!host.can_fetch()) return modules::missing(core::net::kLibraryPackage);
  const std::string server(kSpeedHost);
  using namespace std::chrono_literals;

  // The ping ends before the transfers begin, so their load does not raise the latency figure.
  const json latency_reply = ping(host, server, 4).value;

  core::net::Request down_request;
  down_request.url = "https://" + server + "/__down?bytes=50000000";
  down_request.timeout = 20s;
  // The figure needs only the reply's speed, byte count and status, not the content.
  down_request.keep_body = false;
  const auto down = host.fetch(down_request);

  // Zero bytes: what is measured is the line, not the content.
  core::net::Request up_request;
  up_request.method = "POST";
  up_request.url = "https://" + server + "/__up";
  up_request.body = std::string(kUploadBytes, '\0');
  up_request.timeout = 20s;
  up_request.keep_body = false;
  const auto up = host.fetch(up_request);

  json record = json::object();
  record["download_mbps"] = mbps_or_null(down, false);
  record["upload_mbps"] = mbps_or_null(up, true);
  // Stays null when the ping reply has no data object or no "avg".
  json latency;
  if (auto d = latency_reply.find("data"); d != latency_reply.end() && d->is_object())
    if (auto avg = d->find("avg"); avg != d->end()) latency = *avg;
  record["latency_ms"] = std::move(latency);
  record["server"] = server;
  record["ts"] = core::util::now_iso();
  record["note"] = kSpeedNote;

  // Saving is best effort: if the store does not open or the append fails, the user still gets the
  // result.
  if (auto store = core::store::open_store("speedtests")) (void)store->append(record);

  // The download alone decides; a failed upload leaves a null figure in an ok reply.
  if (record["download_mbps"].is_null())
    return modules::avail(modules::Status::Unsupported, "Speed test failed — no internet connection?",
                          std::move(record));
  return modules::ok(std::move(record));
}

}  // namespace network
