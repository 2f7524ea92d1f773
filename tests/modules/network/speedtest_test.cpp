// The speed test: curl's figures, the private upload file, and the whole
// handler through canned runs with its store in the test's data folder.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canned_runner.hpp"
#include "core/util/folders.hpp"
#include "modules/network/speedtest.hpp"

namespace {
using core::json;
using net_canned::out;
namespace fs = std::filesystem;

TEST(NetSpeed, CurlFigures) {
  struct Case {
    const char* printed;
    int code;
    std::optional<double> mbps;
  };
  const Case cases[] = {
      {"12345678 50000000 4.050123 200", 0, 98.77},
      {"12345678.000 50000000 4.05 200\n", 0, 98.77},
      {"1000000 20000000 20.001 200", 28, 8.0},     // slow line cut off by --max-time: still measured
      {"500000 10000000 20.000 000", 28, 4.0},      // upload cut off before the server answered
      {"0 0 20.000 000", 28, std::nullopt},         // nothing moved
      {"350 345 0.120 403", 0, std::nullopt},       // an error page is no measurement
      {"900 412 0.100 429", 0, std::nullopt},
      {"900 412 0.100 503", 0, std::nullopt},
      {"900 412 0.100 000", 0, std::nullopt},
      {"1250 1000 0.8 299", 0, 0.01},
      {"624 1000 0.8 200", 0, 0.0},
      {"", 0, std::nullopt},                         // printed nothing
      {"0 0 0.000 000", 6, std::nullopt},           // could not resolve
      {"12345678 50000000 4.05 200", 56, std::nullopt},
      {"x 100 1.0 200", 0, std::nullopt},
      {"inf 100 1.0 200", 0, std::nullopt},
      {"-5 100 1.0 200", 0, std::nullopt},
      {"12345678 50000000 4.05", 0, std::nullopt},  // the status is missing
      {"1 2 3 200 5", 0, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(network::transfer_mbps(k.printed, k.code), k.mbps) << k.printed << " / " << k.code;
}

TEST(NetSpeed, UploadFileIsPrivateUniqueAndRemoved) {
  zorq_test::TempDir dir;
  // The old fixed name, planted by someone else, is neither used nor touched.
  const fs::path planted = dir.path / ("zorq-up-" + std::to_string(::getpid()));
  zorq_test::write_file(planted, "victim");
  fs::path first, second;
  {
    network::UploadFile a(dir.path, 10'000'000), b(dir.path, 10'000'000);
    first = a.path();
    second = b.path();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.filename().string().starts_with("zorq-up-" + std::to_string(::getpid()) + "-"));
    struct stat st {};
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 10'000'000);
    std::ifstream in(first, std::ios::binary);
    char buf[4096];
    in.read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '\0'));
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(zorq_test::read_file(planted), "victim");

  network::UploadFile nowhere(dir.path / "missing", 10);
  EXPECT_TRUE(nowhere.path().empty());
}

const std::string kDown = "curl -s -o /dev/null -w %{speed_download} %{size_download} %{time_total} %{http_code} "
                          "--max-time 20 https://speed.cloudflare.com/__down?bytes=50000000";
const std::string kUp = "curl -s -o /dev/null -w %{speed_upload} %{size_upload} %{time_total} %{http_code} "
                        "--max-time 20 --data-binary";
const std::string kPing = "ping -c 4 -W 2 -n -- speed.cloudflare.com";

class NetSpeedHandler : public testing::Test {
 protected:
  fs::path store = core::util::data_subdir("history") / "speedtests.jsonl";
  zorq_test::TempDir tmp;
  zorq_test::ScopedEnv tmpdir{"TMPDIR", tmp.path.c_str()};

  void SetUp() override {
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(store.parent_path(), ec))
      if (f.path().filename().string().starts_with("speedtests")) fs::remove(f.path());
  }

  std::vector<json> lines() {
    std::vector<json> v;
    std::ifstream in(store);
    for (std::string l; std::getline(in, l);) v.push_back(json::parse(l));
    return v;
  }
  bool upload_left() {
    for (const auto& f : fs::directory_iterator(tmp.path))
      if (f.path().filename().string().starts_with("zorq-up-")) return true;
    return false;
  }
};

TEST_F(NetSpeedHandler, Cases) {
  struct Case {
    const char* name;
    std::optional<core::exec::CommandOutput> down, up, ping;
    const char* status;
    json download, upload, latency;
  };
  const auto good_ping = out("rtt min/avg/max/mdev = 10.1/12.5/14.0/1.1 ms\n");
  const Case cases[] = {
      {"both directions", out("12345678 50000000 4.05 200"), out("2500000 10000000 4.0 200"), good_ping, "available",
       98.77, 20.0, 12.5},
      {"upload fails alone", out("12345678 50000000 4.05 200"), out("0 0 0.2 000", 7), good_ping, "available", 98.77,
       nullptr, 12.5},
      {"download error page", out("350 345 0.1 403"), out("2500000 10000000 4.0 200"), good_ping, "unsupported",
       nullptr, 20.0, 12.5},
      {"slow line cut off", out("1000000 20000000 20.0 200", 28), out("500000 10000000 20.0 000", 28), good_ping,
       "available", 8.0, 4.0, 12.5},
      {"no internet", out("0 0 0.0 000", 6), out("0 0 0.0 000", 6), out("", 2, "ping: unknown host"), "unsupported",
       nullptr, nullptr, nullptr},
      {"curl printed nothing, ping missing", out(""), std::nullopt, std::nullopt, "unsupported", nullptr, nullptr,
       nullptr},
  };
  size_t stored = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    net_canned::Canned c;
    if (k.down) c.answer(kDown, *k.down);
    if (k.up) c.answer(kUp, *k.up);
    if (!k.down && !k.up) c.installed = {"curl"};
    if (k.ping) c.answer(kPing, *k.ping);
    std::string body;
    c.on_call = [&](const std::string& line) {
      if (!line.starts_with(kUp)) return;
      body = line.substr(kUp.size() + 2, line.find(' ', kUp.size() + 1) - kUp.size() - 2);
      struct stat st {};
      EXPECT_EQ(::lstat(body.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, 10'000'000);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(fs::path(body).parent_path(), tmp.path);
    };
    json e = network::speedtest(c.runner()).value;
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
    EXPECT_FALSE(upload_left());
    EXPECT_FALSE(body.empty() && k.up) << "the upload ran without its file";
    // One line per test, failed ones too, nulls written out.
    auto stored_lines = lines();
    ASSERT_EQ(stored_lines.size(), ++stored);
    EXPECT_EQ(stored_lines.back(), d);
    // The calls, in order, with their time-outs.
    ASSERT_EQ(c.calls->size(), 3u);
    EXPECT_EQ((*c.calls)[0].line, kPing);
    EXPECT_EQ((*c.calls)[0].timeout, std::chrono::seconds(60));
    EXPECT_EQ((*c.calls)[1].line, kDown);
    EXPECT_EQ((*c.calls)[1].timeout, std::chrono::seconds(25));
    EXPECT_TRUE((*c.calls)[2].line.starts_with(kUp + " @")) << (*c.calls)[2].line;
    EXPECT_TRUE((*c.calls)[2].line.ends_with(" https://speed.cloudflare.com/__up"));
  }
}

TEST_F(NetSpeedHandler, StoreRotatesAtItsLimit) {
  fs::create_directories(store.parent_path());
  zorq_test::write_file(store, std::string(199'998, 'x') + "\n");
  net_canned::Canned c;
  c.answer(kDown, out("12345678 50000000 4.05 200"));
  json first = network::speedtest(c.runner()).value;
  // Under the limit before the append: no rotation yet.
  EXPECT_FALSE(fs::exists(store.parent_path() / "speedtests.1.jsonl"));
  network::speedtest(c.runner());
  ASSERT_TRUE(fs::exists(store.parent_path() / "speedtests.1.jsonl"));
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]["download_mbps"], 98.77);
}

TEST_F(NetSpeedHandler, RefusalsRunAndStoreNothing) {
  {
    net_canned::LocalOnly on;
    net_canned::Canned c;
    c.answer("curl", out("1 1 1 200"));
    json e = network::speedtest(c.runner()).value;
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"], std::string(network::kLocalOnlyReason));
    EXPECT_EQ(e["data"], nullptr);
    EXPECT_TRUE(c.calls->empty());
  }
  net_canned::Canned none;
  json e = network::speedtest(none.runner()).value;
  EXPECT_EQ(e["_availability"]["status"], "missing_dependency");
  EXPECT_TRUE(none.calls->empty());
  EXPECT_FALSE(fs::exists(store));
}

}  // namespace
