// The speed test: the figures of a transfer, and the whole handler through
// canned transfers with its store in the test's data folder.
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_runner.hpp"
#include "core/util/folders.hpp"
#include "modules/network/speedtest.hpp"

namespace {
using core::json;
using core::net::Failure;
using net_canned::out;
namespace fs = std::filesystem;

// Builds the reply of one transfer with only the chosen direction filled in. The other direction
// keeps the defaults of Reply, which lets a case ask for the figures of the direction that did not
// run. A status of 0 stands for a transfer that ended before any answer.
core::net::Reply moved(long status, uint64_t bytes, double per_s, bool upload, Failure failure = Failure::None) {
  core::net::Reply r;
  r.failure = failure;
  r.status = status;
  (upload ? r.bytes_up : r.bytes_down) = bytes;
  (upload ? r.up_bytes_per_s : r.down_bytes_per_s) = per_s;
  return r;
}

// The figure is bytes per second times 8, divided by a million and rounded to two decimals:
// 12345678 gives 98.765424, so 98.77. A time-out still counts if bytes moved, even with status 0
// for the upload, while other failures and statuses such as 403 or 503 give no figure.
TEST(NetSpeed, TransferFigures) {
  struct Case {
    const char* name;
    core::net::Reply transfer;
    bool upload;
    std::optional<double> mbps;
  };
  // Zero and no figure are different results: 624 bytes per second is 0.004992 Mbps and rounds to
  // 0.0, whereas a transfer that moved nothing gives nullopt.
  const Case cases[] = {
      {"download", moved(200, 50'000'000, 12345678, false), false, 98.77},
      {"upload", moved(200, 10'000'000, 2'500'000, true), true, 20.0},
      {"slow line cut off by the time-out: still measured",
       moved(200, 20'000'000, 1'000'000, false, Failure::Timeout), false, 8.0},
      {"upload cut off before the server answered", moved(0, 10'000'000, 500'000, true, Failure::Timeout), true, 4.0},
      {"nothing moved", moved(0, 0, 0, false, Failure::Timeout), false, std::nullopt},
      {"an error page is no measurement", moved(403, 345, 350, false), false, std::nullopt},
      {"429", moved(429, 412, 900, false), false, std::nullopt},
      {"503", moved(503, 412, 900, false), false, std::nullopt},
      {"no status", moved(0, 412, 900, false), false, std::nullopt},
      {"299", moved(299, 1000, 1250, false), false, 0.01},
      {"rounds to zero", moved(200, 1000, 624, false), false, 0.0},
      {"could not resolve", moved(0, 0, 0, false, Failure::Connect), false, std::nullopt},
      {"broken off", moved(200, 50'000'000, 12345678, false, Failure::Other), false, std::nullopt},
      {"infinite", moved(200, 100, std::numeric_limits<double>::infinity(), false), false, std::nullopt},
      {"negative", moved(200, 100, -5, false), false, std::nullopt},
      {"the other direction's figures", moved(200, 50'000'000, 12345678, false), true, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(network::transfer_mbps(k.transfer, k.upload), k.mbps) << k.name;
}

// These strings serve both as keys for the canned answers and as the expected call lines, so a
// changed address, byte count or ping option in the handler must be changed here too.
const std::string kDown = "GET https://speed.cloudflare.com/__down?bytes=50000000";
const std::string kUp = "POST https://speed.cloudflare.com/__up";
const std::string kPing = "ping -c 4 -W 2 -n -- speed.cloudflare.com";

class NetSpeedHandler : public testing::Test {
 protected:
  fs::path store = core::util::data_subdir("history") / "speedtests.jsonl";

  // Every test starts without stored results. The prefix match also removes the rotated
  // speedtests.1.jsonl, which would otherwise upset the rotation check.
  void SetUp() override {
    // With the error code, a folder that does not exist yet gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(store.parent_path(), ec))
      if (f.path().filename().string().starts_with("speedtests")) fs::remove(f.path());
  }

  // A missing file gives an empty list. A line that is not JSON throws and so fails the test.
  std::vector<json> lines() {
    std::vector<json> v;
    std::ifstream in(store);
    for (std::string l; std::getline(in, l);) v.push_back(json::parse(l));
    return v;
  }
};

// The download alone decides the status: a failed upload leaves it "available", but a failed
// download makes it "unsupported" even when the upload measured 20.0. The figures that were
// obtained are reported either way.
TEST_F(NetSpeedHandler, Cases) {
  struct Case {
    const char* name;
    // An empty optional means no answer is registered for that call.
    std::optional<core::net::Reply> down, up;
    std::optional<core::exec::CommandOutput> ping;
    const char* status;
    json download, upload, latency;
  };
  // The latency is the second of the four numbers, the average 12.5.
  const auto good_ping = out("rtt min/avg/max/mdev = 10.1/12.5/14.0/1.1 ms\n");
  const Case cases[] = {
      {"both directions", moved(200, 50'000'000, 12345678, false), moved(200, 10'000'000, 2'500'000, true), good_ping,
       "available", 98.77, 20.0, 12.5},
      {"upload fails alone", moved(200, 50'000'000, 12345678, false), moved(0, 0, 0, true, Failure::Connect), good_ping,
       "available", 98.77, nullptr, 12.5},
      {"download error page", moved(403, 345, 350, false), moved(200, 10'000'000, 2'500'000, true), good_ping,
       "unsupported", nullptr, 20.0, 12.5},
      {"slow line cut off", moved(200, 20'000'000, 1'000'000, false, Failure::Timeout),
       moved(0, 10'000'000, 500'000, true, Failure::Timeout), good_ping, "available", 8.0, 4.0, 12.5},
      {"no internet", moved(0, 0, 0, false, Failure::Connect), moved(0, 0, 0, true, Failure::Connect),
       out("", 2, "ping: unknown host"), "unsupported", nullptr, nullptr, nullptr},
      {"nothing answers, ping missing", std::nullopt, std::nullopt, std::nullopt, "unsupported", nullptr, nullptr,
       nullptr},
  };
  // The store is not cleared between cases, so it must grow by exactly one line each time.
  size_t stored = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    net_canned::Canned c;
    if (k.down) c.answer_transfer(kDown, *k.down);
    if (k.up) c.answer_transfer(kUp, *k.up);
    // Set even when no transfer is canned, so the last case reaches its transfers instead of
    // ending as "missing_dependency".
    c.client = true;
    if (k.ping) c.answer(kPing, *k.ping);
    json e = network::speedtest(c.host()).value;
    EXPECT_EQ(e["_availability"]["status"], k.status);
    if (std::string(k.status) == "unsupported") {
      EXPECT_EQ(e["_availability"]["reason"], "Speed test failed — no internet connection?");
    }
    json d = e["data"];
    EXPECT_EQ(d["download_mbps"], k.download);
    EXPECT_EQ(d["upload_mbps"], k.upload);
    EXPECT_EQ(d["latency_ms"], k.latency);
    EXPECT_EQ(d["server"], "speed.cloudflare.com");
    EXPECT_EQ(d["note"], std::string(network::kSpeedNote));
    EXPECT_EQ(d.size(), 6u);
    // One line per test, failed ones too, nulls written out.
    auto stored_lines = lines();
    ASSERT_EQ(stored_lines.size(), ++stored);
    EXPECT_EQ(stored_lines.back(), d);
    // The calls, in order, with their time-outs.
    ASSERT_EQ(c.calls->size(), 3u);
    // The ping comes first, and all three calls are expected in every case, so a failed step must
    // not cancel the later ones.
    EXPECT_EQ((*c.calls)[0].line, kPing);
    EXPECT_EQ((*c.calls)[0].timeout, std::chrono::seconds(60));
    EXPECT_EQ((*c.calls)[1].line, kDown);
    EXPECT_EQ((*c.calls)[1].timeout, std::chrono::seconds(20));
    EXPECT_EQ((*c.calls)[2].line, kUp);
    EXPECT_EQ((*c.calls)[2].timeout, std::chrono::seconds(20));
    // The upload sends 10 MB; the download sends nothing.
    ASSERT_EQ(c.sent->size(), 2u);
    // Only the two transfers are recorded here, not the ping, so index 0 is the download.
    EXPECT_EQ((*c.sent)[0], "");
    EXPECT_EQ((*c.sent)[1].size(), 10'000'000u);
  }
}

// The size is checked before the append. The first run finds 199,999 bytes and appends to the same
// file, pushing it over the limit; the second run moves that file aside and starts a new one.
TEST_F(NetSpeedHandler, StoreRotatesAtItsLimit) {
  fs::create_directories(store.parent_path());
  zorq_test::write_file(store, std::string(199'998, 'x') + "\n");
  net_canned::Canned c;
  c.answer_transfer(kDown, moved(200, 50'000'000, 12345678, false));
  json first = network::speedtest(c.host()).value;
  // Under the limit before the append: no rotation yet.
  EXPECT_FALSE(fs::exists(store.parent_path() / "speedtests.1.jsonl"));
  network::speedtest(c.host());
  ASSERT_TRUE(fs::exists(store.parent_path() / "speedtests.1.jsonl"));
  // Reading works only after the rotation, because the filler line is not JSON and would make the
  // parser throw.
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]["download_mbps"], 98.77);
}

// Both refusals come before any call, the ping included, and leave no line in the store, unlike a
// test that ran and failed.
TEST_F(NetSpeedHandler, RefusalsRunAndStoreNothing) {
  {
    // Lives only to the end of this block, so the second half meets the missing library and not
    // the local-only refusal.
    net_canned::LocalOnly on;
    net_canned::Canned c;
    // A download is ready to succeed, so the refusal can only come from the local-only setting.
    c.answer_transfer(kDown, moved(200, 1, 1, false));
    json e = network::speedtest(c.host()).value;
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"], std::string(network::kLocalOnlyReason));
    EXPECT_EQ(e["data"], nullptr);
    EXPECT_TRUE(c.calls->empty());
  }
  net_canned::Canned none;
  json e = network::speedtest(none.host()).value;
  EXPECT_EQ(e["_availability"]["status"], "missing_dependency");
  EXPECT_EQ(e["_availability"]["reason"], "libcurl4 is not installed. Install with: sudo apt install libcurl4");
  EXPECT_TRUE(none.calls->empty());
  // Covers both halves, since SetUp removed the store beforehand.
  EXPECT_FALSE(fs::exists(store));
}

}  // namespace
