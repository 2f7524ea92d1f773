#include "modules/network/speedtest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "modules/network/ping.hpp"

namespace network {
using core::json;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kUploadBytes = 10'000'000;

json mbps_or_null(const core::AppResult<core::exec::CommandOutput>& run) {
  if (!run) return nullptr;
  auto v = transfer_mbps(run->stdout, run->code);
  return v ? json(*v) : json();
}

}  // namespace

std::optional<double> transfer_mbps(std::string_view printed, int exit_code) {
  constexpr int kTimedOut = 28;
  if (exit_code != 0 && exit_code != kTimedOut) return std::nullopt;
  const auto words = core::util::split_words(printed);
  if (words.size() != 4) return std::nullopt;
  const auto speed = core::util::parse_finite(words[0]);
  const auto moved = core::util::parse_finite(words[1]);
  const auto status = core::util::parse_u64(words[3]);
  if (!speed || *speed < 0 || !moved || *moved <= 0 || !status) return std::nullopt;
  const bool answered = *status >= 200 && *status <= 299;
  const bool cut_before_answer = exit_code == kTimedOut && *status == 0;
  if (!answered && !cut_before_answer) return std::nullopt;
  const double mbps = core::util::round_to(*speed * 8 / 1'000'000, 2);
  if (!std::isfinite(mbps)) return std::nullopt;
  return mbps;
}

UploadFile::UploadFile(const fs::path& folder, uint64_t size) {
  std::string name = (folder / ("zorq-up-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  // mkostemp opens with O_CREAT | O_EXCL and mode 0600: nothing planted at
  // the name, link or file, is followed or truncated.
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  path_ = buf.data();
  // A sparse file reads as zeros: the body costs no write of its own.
  const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  if (!sized) {
    std::error_code ec;
    fs::remove(path_, ec);
    path_.clear();
  }
}

UploadFile::~UploadFile() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

core::Envelope speedtest(const Runner& runner) {
  if (local_only()) return unsupported(kLocalOnlyReason);
  if (!runner.exists("curl")) return modules::missing("curl");
  const std::string host(kSpeedHost);
  using namespace std::chrono_literals;

  const json latency_reply = ping(host, 4, runner).value;

  auto down = runner.run("curl",
                         {"-s", "-o", "/dev/null", "-w", "%{speed_download} %{size_download} %{time_total} %{http_code}",
                          "--max-time", "20", "https://" + host + "/__down?bytes=50000000"},
                         25s);

  core::AppResult<core::exec::CommandOutput> up = core::AppError::make(core::ErrorCode::Internal, "no upload file");
  {
    std::error_code ec;
    auto tmp = fs::temp_directory_path(ec);
    UploadFile body(ec ? fs::path("/tmp") : tmp, kUploadBytes);
    if (!body.path().empty())
      up = runner.run("curl",
                      {"-s", "-o", "/dev/null", "-w", "%{speed_upload} %{size_upload} %{time_total} %{http_code}",
                       "--max-time", "20", "--data-binary", "@" + body.path().string(), "https://" + host + "/__up"},
                      25s);
  }

  json record = json::object();
  record["download_mbps"] = mbps_or_null(down);
  record["upload_mbps"] = mbps_or_null(up);
  json latency;
  if (auto d = latency_reply.find("data"); d != latency_reply.end() && d->is_object())
    if (auto avg = d->find("avg"); avg != d->end()) latency = *avg;
  record["latency_ms"] = std::move(latency);
  record["server"] = host;
  record["ts"] = core::util::now_iso();
  record["note"] = kSpeedNote;

  if (auto store = core::store::open_store("speedtests")) (void)store->append(record);

  if (record["download_mbps"].is_null())
    return modules::avail(modules::Status::Unsupported, "Speed test failed — no internet connection?",
                          std::move(record));
  return modules::ok(std::move(record));
}

}  // namespace network
