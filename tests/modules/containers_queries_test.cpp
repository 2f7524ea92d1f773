// The Docker queries: the pure row readers on small values, and the queries
// against the fake engine serving the fixture case "basic" on a socket in a
// temporary folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "fake_tools.hpp"
#include "modules/containers/docker.hpp"
#include "modules/containers/engine.hpp"
#include "modules/containers/records.hpp"
#include "support/fake_engine.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace {

using nlohmann::json;
using zorq_test::FakeEngine;

json cq_data(const core::Envelope& e) { return e.value["data"]; }
std::string cq_status(const core::Envelope& e) { return e.value["_availability"]["status"]; }
std::string cq_reason(const core::Envelope& e) { return e.value["_availability"].value("reason", ""); }

// A fake engine serving a fixture case, and a docker program that answers
// the Compose plugin's two commands.
struct CqEngine {
  zorq_test::TempDir tmp;
  std::string sock = (tmp.path / "docker.sock").string();
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  core::Host host = tools.host();
  std::optional<FakeEngine> engine;

  explicit CqEngine(std::map<std::string, FakeEngine::Answer> extra = {}) {
    auto routes = FakeEngine::load_case(zorq_test::fixture("containers/basic"));
    for (auto& [k, v] : extra) routes[k] = v;
    engine.emplace(sock, std::move(routes));
    tools.add("docker",
              "case \"$2\" in\n"
              "  version) echo ' v2.29.7 ';;\n"
              "  ls) cat '" + zorq_test::fixture("containers/basic/compose_ls.json").string() + "';;\n"
              "esac\n");
  }
  containers::Engine target() const {
    containers::Engine e{sock, std::chrono::seconds(10)};
    e.host = host;
    return e;
  }
};

TEST(ContainersRows, ContainerRowsReadFieldsByName) {
  const json full = json::parse(R"({
    "Id": "0123456789abcdef0123", "Names": ["//web", "/alias"], "Image": "nginx", "State": "running",
    "Status": "Up", "Created": 17, "Ports": [{"PrivatePort": 80}], "SizeRw": 5, "SizeRootFs": 9,
    "Labels": {"com.docker.compose.project": "shop", "com.docker.compose.service": "web"},
    "Mounts": [{"Type": "volume", "Name": "db", "Source": "/v/db", "Destination": "/data", "RW": true},
               {"Type": "bind", "Source": "/srv", "Destination": "/srv"}]})");
  EXPECT_EQ(containers::container_row(full),
            json::parse(R"({"id": "0123456789ab", "name": "web", "image": "nginx", "state": "running",
              "status": "Up", "created": 17, "ports": [{"PrivatePort": 80}], "size_rw": 5, "size_root": 9,
              "compose_project": "shop", "compose_service": "web",
              "mounts": [{"type": "volume", "name": "db", "source": "/v/db", "destination": "/data"},
                         {"type": "bind", "name": null, "source": "/srv", "destination": "/srv"}]})"));

  struct Case {
    const char* record;
    const char* key;
    json expected;
  } cases[] = {
      {R"({"Names": ["/web"]})", "name", "web"},
      {R"({"Names": ["///"]})", "name", ""},
      {R"({"Names": []})", "name", nullptr},
      {R"({"Names": [7]})", "name", nullptr},
      {R"({})", "name", nullptr},
      {R"({})", "mounts", nullptr},
      {R"({"Mounts": []})", "mounts", json::array()},
      {R"({"Mounts": {"a": 1}})", "mounts", nullptr},
      {R"({"Labels": null})", "compose_project", nullptr},
      {R"({"Labels": {"com.docker.compose.project": 5}})", "compose_project", 5},
      {R"({"Id": "abc"})", "id", "abc"},  // shorter than 12: whole
      {R"({"Id": 12})", "id", nullptr},
      {R"({"Id": "abcdefghijk\u00e9x"})", "id", "abcdefghijk"},  // never cut inside a character
      {R"([1, 2])", "image", nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containers::container_row(json::parse(c.record))[c.key], c.expected) << c.record << " " << c.key;
}

TEST(ContainersRows, PodmanRowsKeepPodmansOwnForms) {
  struct Case {
    const char* entry;
    const char* key;
    json expected;
  } cases[] = {
      {R"({"Id": "abcde"})", "id", "abcde"},
      {R"({"Id": "0123456789abcdef"})", "id", "0123456789ab"},
      {R"({"Id": "0123456789abcdef"})", "full_id", "0123456789abcdef"},
      {R"({"Id": 5})", "id", nullptr},
      {R"({"Names": ["/web"]})", "name", "/web"},
      {R"({"Names": []})", "name", nullptr},
      {R"({"Created": 1700000000})", "created", "1700000000"},
      {R"({"Created": -5})", "created", "-5"},
      {R"({"Created": 1.5})", "created", nullptr},
      {R"({"Created": "yesterday"})", "created", "yesterday"},
      {R"({"CreatedAt": "2024-01-01", "Created": 1})", "created", "2024-01-01"},
      {R"({"PodName": "pod1"})", "pod", "pod1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containers::podman_row(json::parse(c.entry))[c.key], c.expected) << c.entry << " " << c.key;
}

TEST(ContainersRows, OverviewRootlessAndHealthRows) {
  struct Case {
    const char* info;
    json rootless;
  } cases[] = {
      {R"({"SecurityOptions": ["name=seccomp,profile=builtin", "name=rootless"]})", true},
      {R"({"SecurityOptions": []})", false},
      {R"({"SecurityOptions": [3, "name=seccomp"]})", false},
      {R"({"SecurityOptions": "rootless"})", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containers::overview_object(json::parse(c.info), json(), "", false)["rootless"], c.rootless) << c.info;
  json o = containers::overview_object(json::parse(R"({"Containers": 3, "Driver": "overlay2"})"),
                                       json::parse(R"({"Version": "27", "ApiVersion": "1.47"})"), nullptr, true);
  EXPECT_EQ(o["containers"], 3);
  EXPECT_EQ(o["server_version"], "27");
  EXPECT_EQ(o["compose"], nullptr);
  EXPECT_EQ(o["podman"], true);

  const json row = {{"name", "web"}, {"state", "running"}};
  // No health check: the health facts are null, the rest still read.
  json plain = containers::health_row(
      row, json::parse(R"({"RestartCount": 2, "State": {"OOMKilled": false, "ExitCode": 0},
                          "HostConfig": {"RestartPolicy": {"Name": "always"}}})"));
  EXPECT_EQ(plain, json::parse(R"({"name": "web", "state": "running", "health": null, "failing_streak": null,
                                  "last_check": null, "restart_count": 2, "oom_killed": false, "exit_code": 0,
                                  "restart_policy": "always"})"));
  json checked = containers::health_row(
      row, json::parse(R"({"State": {"Health": {"Status": "unhealthy", "FailingStreak": 3, "Log": [
                          {"ExitCode": 0, "Output": "ok"},
                          {"ExitCode": 1, "Output": "GET https://admin:hunter2@localhost/ failed"}]}}})"));
  EXPECT_EQ(checked["health"], "unhealthy");
  EXPECT_EQ(checked["last_check"]["exit"], 1);
  EXPECT_EQ(checked["last_check"]["output"].get<std::string>().find("hunter2"), std::string::npos);
  EXPECT_EQ(containers::health_row(row, json::parse(R"({"State": {"Health": {"Log": [{"Output": 5}]}}})"))
                ["last_check"],
            json::parse(R"({"exit": null, "output": ""})"));
  json failed = containers::health_row(row, json());
  for (const char* k : {"health", "restart_count", "oom_killed", "exit_code", "restart_policy"})
    EXPECT_EQ(failed[k], nullptr) << k;
}

TEST(ContainersRows, ImagesVolumesAndNetworks) {
  const auto in_use = containers::image_ids_in_use(
      json::parse(R"([{"ImageID": "sha256:a", "State": "exited"}, {"ImageID": 3}, {}])"));
  struct ImageCase {
    const char* image;
    bool in_use, dangling;
  } images[] = {
      {R"({"Id": "sha256:a", "RepoTags": ["web:1"]})", true, false},
      {R"({"Id": "sha256:b", "RepoTags": []})", false, true},
      {R"({"Id": "sha256:b", "RepoTags": null})", false, true},
      {R"({"Id": "sha256:b", "RepoTags": ["<none>:<none>"]})", false, true},
      {R"({"RepoTags": ["x:1"]})", false, false},
  };
  for (const auto& c : images) {
    json r = containers::image_row(json::parse(c.image), in_use);
    EXPECT_EQ(r["in_use"], c.in_use) << c.image;
    EXPECT_EQ(r["dangling"], c.dangling) << c.image;
  }

  const auto usage = containers::volume_usage(json::parse(R"({"Volumes": [
      {"Name": "db", "UsageData": {"Size": 10, "RefCount": 1}},
      {"Name": "cold", "UsageData": {"Size": -1, "RefCount": 0}},
      {"Name": "db", "UsageData": {"Size": 20, "RefCount": 2}}]})"));
  struct VolumeCase {
    const char* name;
    json size, refs;
  } volumes[] = {{"db", 20, 2}, {"cold", nullptr, 0}, {"unlisted", nullptr, nullptr}};
  for (const auto& c : volumes) {
    json r = containers::volume_row(json{{"Name", c.name}}, usage, {});
    EXPECT_EQ(r["size"], c.size) << c.name;
    EXPECT_EQ(r["ref_count"], c.refs) << c.name;
    EXPECT_EQ(r["used_by"], json::array());
  }
  EXPECT_EQ(containers::volume_row(json::parse(R"({"Name": 4})"), usage, {"a"})["name"], "");

  const json list = json::parse(R"([
      {"Names": ["/web"], "Mounts": [{"Name": "db"}, {"Name": "db"}]},
      {"Names": ["//db"], "Mounts": [{"Name": "db"}]},
      {"Names": [], "Mounts": [{"Name": "db"}]},
      {"Names": ["/other"], "Mounts": [{"Name": "cache"}]},
      {"Names": ["/none"]}])");
  EXPECT_EQ(containers::volume_users_in(list, "db"), (std::vector<std::string>{"web", "db"}));
  EXPECT_TRUE(containers::volume_users_in(list, "unused").empty());
  EXPECT_TRUE(containers::volume_users_in(json::object(), "db").empty());

  EXPECT_EQ(containers::network_row(json::parse(R"({"Id": "0123456789abcdef", "Name": "n", "IPAM": {"Config": [
                {"Subnet": "10.0.0.0/8", "Gateway": "10.0.0.1"}]}, "Containers": {"a": {}, "b": {}}})")),
            json::parse(R"({"id": "0123456789ab", "name": "n", "driver": null, "scope": null,
                "subnet": "10.0.0.0/8", "gateway": "10.0.0.1", "internal": null, "containers": 2})"));
  json empty = containers::network_row(json::parse(R"({"IPAM": {"Config": []}, "Containers": {}})"));
  EXPECT_EQ(empty["subnet"], nullptr);
  EXPECT_EQ(empty["gateway"], nullptr);
  EXPECT_EQ(empty["containers"], 0);
  EXPECT_EQ(containers::network_row(json::parse(R"({"Containers": null})"))["containers"], nullptr);
}

TEST(ContainersRows, ComposeProjectsByNameWithTheirFolders) {
  const json rows = json::parse(R"([
      {"name": "w1", "state": "running", "compose_project": "web", "compose_service": "front"},
      {"name": "a1", "state": "exited", "compose_project": "api", "compose_service": null},
      {"name": "solo", "state": "running", "compose_project": null},
      {"name": "w2", "state": "running", "compose_project": "web", "compose_service": "back"}])");
  const json labelled = json::parse(R"([
      {"Labels": {"com.docker.compose.project": "web", "com.docker.compose.project.working_dir": "/old"}},
      {"Labels": {"com.docker.compose.project": "web", "com.docker.compose.project.working_dir": "/src/web"}},
      {"Labels": {"com.docker.compose.project": "api"}}])");
  json reply = containers::compose_reply(rows, labelled, json::parse(R"([{"Name": "gone"}])"));
  EXPECT_EQ(reply, json::parse(R"({"compose_ls": [{"Name": "gone"}], "projects": [
      {"name": "api", "dir": null, "services": [{"service": null, "state": "exited", "name": "a1"}]},
      {"name": "web", "dir": "/src/web", "services": [{"service": "front", "state": "running", "name": "w1"},
                                                      {"service": "back", "state": "running", "name": "w2"}]}]})"));
  EXPECT_EQ(containers::compose_reply(nullptr, nullptr, nullptr),
            json::parse(R"({"projects": [], "compose_ls": null})"));
}

TEST(ContainersLogs, TailIsHeldAndFramesDecode) {
  struct Tail {
    uint64_t in, out;
  } tails[] = {{0, 10}, {9, 10}, {10, 10}, {300, 300}, {5000, 5000}, {100000, 5000}, {UINT64_MAX, 5000}};
  for (const auto& t : tails) EXPECT_EQ(containers::log_tail(t.in), t.out) << t.in;

  const std::string h4g = FakeEngine::frame_header(1, 0xFFFFFFFFu);
  struct Case {
    std::string body, text;
  } cases[] = {
      {"plain text\nline two\n", "plain text\nline two\n"},
      {"", ""},
      {FakeEngine::frames({{1, "out\n"}, {2, "err\n"}, {1, "more\n"}}), "out\nerr\nmore\n"},
      // Stream bytes of later frames are not read.
      {FakeEngine::frames({{2, "a"}, {7, "b"}}), "ab"},
      // The last header claims more than remains: the rest is its payload.
      {FakeEngine::frames({{1, "x\n"}}) + FakeEngine::frame_header(1, 100) + "cut", "x\ncut"},
      {h4g + "tiny", "tiny"},
      {FakeEngine::frames({{1, "x"}}) + std::string("\x01\0\0", 3), "x"},  // short remainder dropped
      {std::string("\x01\x01", 2) + "abcdefgh", std::string("\x01\x01", 2) + "abcdefgh"},  // not a frame
      {FakeEngine::frames({{1, "bad \xff byte"}}), "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(containers::decode_log(c.body), c.text) << c.body.size();
}

TEST(ContainersLogs, RandomBodiesNeverBreakTheDecoder) {
  std::mt19937 rng(47);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    std::vector<std::string> payloads;
    const int n = static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      std::string p(rng() % 40, '\0');
      for (auto& ch : p) ch = static_cast<char>(rng() % 127 + 1);  // ASCII, no NUL
      payloads.push_back(p);
      body += FakeEngine::frame_header(static_cast<uint8_t>(1 + rng() % 2), static_cast<uint32_t>(p.size())) + p;
    }
    std::string joined;
    for (const auto& p : payloads) joined += p;
    ASSERT_EQ(containers::decode_log(body), joined);
    // Cut short, bytes flipped, or a huge length written in: never more
    // text than body, always valid UTF-8.
    if (!body.empty()) body.resize(rng() % body.size());
    for (int f = 0; f < 3 && !body.empty(); ++f) body[rng() % body.size()] = static_cast<char>(rng());
    if (body.size() > 8 && rng() % 2) body.replace(4, 4, "\xff\xff\xff\xff");
    std::string text = containers::decode_log(body);
    ASSERT_TRUE(core::util::is_valid_utf8(text));
    ASSERT_LE(text.size(), body.size() * 3);
  }
}

TEST(ContainersStats, FiguresFromOneReply) {
  const json container = json::parse(R"({"Id": "0123456789abcdef", "Names": ["/web"]})");
  struct Case {
    const char* stats;
    const char* key;
    json expected;
  } cases[] = {
      {R"({"cpu_stats": {"cpu_usage": {"total_usage": 150000000}, "system_cpu_usage": 3000000000, "online_cpus": 4},
           "precpu_stats": {"cpu_usage": {"total_usage": 100000000}, "system_cpu_usage": 2000000000}})",
       "cpu_pct", 20.0},
      {R"({"cpu_stats": {"cpu_usage": {"total_usage": 123456}, "system_cpu_usage": 1000000}})", "cpu_pct", 12.35},
      {R"({"cpu_stats": {"cpu_usage": {"total_usage": 5}, "online_cpus": 4}})", "cpu_pct", 0.0},
      {R"({"cpu_stats": {"cpu_usage": {"total_usage": 1}, "system_cpu_usage": 10},
           "precpu_stats": {"cpu_usage": {"total_usage": 3}, "system_cpu_usage": 0}})",
       "cpu_pct", -20.0},
      {R"({"cpu_stats": {"cpu_usage": {"total_usage": "x"}, "system_cpu_usage": 10, "online_cpus": "4"}})", "cpu_pct",
       0.0},
      {R"({"cpu_stats": {"cpu_usage": {"total_usage": 1e308}, "system_cpu_usage": 1e-300, "online_cpus": 1e10}})",
       "cpu_pct", nullptr},
      {R"({"memory_stats": {"usage": 104857600, "stats": {"inactive_file": 4194304}, "limit": 9}})", "mem",
       100663296.0},
      {R"({"memory_stats": {"stats": {"inactive_file": 4194304}}})", "mem", nullptr},
      {R"({"memory_stats": {"usage": 7}})", "mem", 7.0},
      {R"({"memory_stats": {"limit": 9}})", "mem_limit", 9},
      {R"({"networks": {"eth0": {"rx_bytes": 100}, "eth1": {"rx_bytes": 50, "tx_bytes": 1}}})", "net_rx", 150.0},
      {R"({"networks": [1]})", "net_tx", 0.0},
      {R"({"blkio_stats": {"io_service_bytes_recursive": [{"op": "Read", "value": 10}, {"op": "read", "value": 5},
           {"op": "Total", "value": 15}]}})",
       "blk_read", 15.0},
      {R"({"blkio_stats": {"io_service_bytes_recursive": [{"op": "Read", "value": 10}]}})", "blk_write", 0.0},
      {R"({"pids_stats": {"current": 4}})", "pids", 4},
      {R"(null)", "pids", nullptr},
  };
  for (const auto& c : cases) {
    json row = containers::stats_row(container, json::parse(c.stats));
    if (c.expected.is_number_float()) {
      ASSERT_TRUE(row[c.key].is_number_float()) << c.stats << " " << row[c.key];
      EXPECT_DOUBLE_EQ(row[c.key].get<double>(), c.expected.get<double>()) << c.stats;
    } else {
      EXPECT_EQ(row[c.key], c.expected) << c.stats;
    }
  }
  // What a failed read gives, with the id and name still read.
  EXPECT_EQ(containers::stats_row(container, nullptr).dump(),
            R"({"blk_read":0.0,"blk_write":0.0,"cpu_pct":0.0,"id":"0123456789ab","mem":null,"mem_limit":null,)"
            R"("name":"web","net_rx":0.0,"net_tx":0.0,"pids":null})");
  EXPECT_EQ(containers::stats_row(json::parse(R"({"Id": "abc", "Names": []})"), nullptr)["id"], "abc");
  EXPECT_EQ(containers::stats_row(json::parse(R"({"Names": []})"), nullptr)["name"], nullptr);
}

// Values of every JSON type where the readers expect objects, lists and
// numbers: the rows come out, never an exception.
TEST(ContainersRows, RandomShapesNeverBreakTheReaders) {
  std::mt19937 rng(4747);
  std::function<json(int)> any = [&](int depth) -> json {
    switch (rng() % (depth > 3 ? 6 : 8)) {
      case 0: return nullptr;
      case 1: return static_cast<int64_t>(rng()) - (1ll << 31);
      case 2: return std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 100);
      case 3: return rng() % 2 == 0;
      case 4: return std::string(rng() % 3, static_cast<char>('/' + rng() % 3));
      case 5: return UINT64_MAX;
      case 6: {
        json a = json::array();
        for (int i = rng() % 4; i > 0; --i) a.push_back(any(depth + 1));
        return a;
      }
      default: {
        static const char* keys[] = {"Id", "Names", "Mounts", "Labels", "Name", "State", "Health", "Log",
                                     "Output", "cpu_stats", "cpu_usage", "total_usage", "system_cpu_usage",
                                     "memory_stats", "usage", "stats", "networks", "rx_bytes", "blkio_stats",
                                     "io_service_bytes_recursive", "op", "value", "Volumes", "UsageData",
                                     "Size", "RefCount", "IPAM", "Config", "Containers", "RepoTags",
                                     "compose_project", "SecurityOptions", "Images", "BuildCache", "InUse"};
        json o = json::object();
        for (int i = rng() % 6; i > 0; --i) o[keys[rng() % std::size(keys)]] = any(depth + 1);
        return o;
      }
    }
  };
  for (int round = 0; round < 3000; ++round) {
    const json a = any(0), b = any(0);
    EXPECT_NO_THROW({
      containers::container_row(a);
      containers::podman_row(a);
      containers::health_row(a, b);
      containers::image_row(a, containers::image_ids_in_use(b));
      containers::volume_row(a, containers::volume_usage(b), containers::volume_users_in(b, "/"));
      containers::network_row(a);
      containers::compose_reply(a, b, nullptr);
      containers::overview_object(a, b, nullptr, false);
      containers::disk_use(a);
      containers::stats_row(a, b).dump();
    }) << a.dump() << " " << b.dump();
  }
}

TEST(ContainersQueries, FixtureEngineAnswersEveryQuery) {
  CqEngine f;
  ASSERT_TRUE(f.engine->listening());
  const auto e = f.target();

  json overview = cq_data(containers::overview(e));
  EXPECT_EQ(overview["server_version"], "27.3.1");
  EXPECT_EQ(overview["rootless"], true);
  EXPECT_EQ(overview["compose"], "v2.29.7");
  EXPECT_EQ(overview["running"], 2);

  json list = cq_data(containers::list(e));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "web");
  EXPECT_EQ(list[0]["mounts"], json::parse(R"([{"destination": "/data", "name": "db",
              "source": "/var/lib/docker/volumes/db/_data", "type": "volume"}])"));

  json health = cq_data(containers::health(e));
  ASSERT_EQ(health.size(), 3u);
  EXPECT_EQ(health[0]["health"], "unhealthy");
  EXPECT_EQ(health[0]["restart_policy"], "unless-stopped");
  EXPECT_EQ(health[1]["restart_policy"], "always");
  EXPECT_EQ(health[2]["restart_count"], nullptr);  // its inspect failed

  json images = cq_data(containers::images(e));
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[2]["in_use"], true);  // only a stopped container uses it
  EXPECT_EQ(images[3]["dangling"], true);
  EXPECT_EQ(images[3]["in_use"], false);

  json volumes = cq_data(containers::volumes(e));
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0]["used_by"], json{"web"});
  EXPECT_EQ(volumes[0]["size"], 52428800);
  EXPECT_EQ(volumes[0]["compose_project"], "shop");
  EXPECT_EQ(volumes[1]["size"], nullptr);
  EXPECT_EQ(volumes[1]["ref_count"], 0);
  EXPECT_EQ(containers::volume_users("db", e), std::vector<std::string>{"web"});

  json networks = cq_data(containers::networks(e));
  ASSERT_EQ(networks.size(), 3u);
  EXPECT_EQ(networks[1]["containers"], 2);
  EXPECT_EQ(networks[2]["subnet"], nullptr);

  EXPECT_EQ(cq_data(containers::df(e))["total"], 700300000 + 5120 + 52428800 + 1500000);

  json compose = cq_data(containers::compose_projects(e));
  ASSERT_EQ(compose["projects"].size(), 1u);
  EXPECT_EQ(compose["projects"][0]["dir"], "/home/dev/shop");
  EXPECT_EQ(compose["projects"][0]["services"].size(), 2u);
  EXPECT_EQ(compose["compose_ls"][0]["Name"], "shop");

  auto logs = containers::logs("web", 0, e);
  ASSERT_EQ(cq_status(logs), "available");
  const std::string text = cq_data(logs)["text"];
  EXPECT_EQ(core::util::split_lines(text).size(), 2u);
  EXPECT_EQ(text.find("ghp_"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("2024-12-14T10:00:00", 0), 0u);
  auto gone = containers::logs("gone", 300, e);
  EXPECT_EQ(cq_status(gone), "unsupported");
  EXPECT_EQ(cq_reason(gone), "Docker: No such container: gone");
  EXPECT_EQ(cq_data(gone), nullptr);
  for (std::string bad : {std::string("a/b"), std::string(), std::string("-x"), std::string(129, 'a'), std::string("a\0b", 3)}) {
    auto r = containers::logs(bad, 300, e);
    EXPECT_EQ(cq_status(r), "unsupported");
    EXPECT_EQ(cq_reason(r), "Invalid container");
    auto record = containers::inspect(bad, e);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(record.error().message, "Invalid container/image ID: " + bad.substr(0, 80));
  }
  containers::logs("web", 100000, e);

  std::vector<std::string> log_requests;
  for (const auto& r : f.engine->requests())
    if (r.find("/logs?") != std::string::npos) log_requests.push_back(r);
  EXPECT_EQ(log_requests,
            (std::vector<std::string>{"GET /containers/web/logs?stdout=true&stderr=true&timestamps=true&tail=10",
                                      "GET /containers/gone/logs?stdout=true&stderr=true&timestamps=true&tail=300",
                                      "GET /containers/web/logs?stdout=true&stderr=true&timestamps=true&tail=5000"}));
  for (const auto& r : f.engine->requests()) {
    EXPECT_EQ(r.rfind("GET ", 0), 0u) << r;  // the queries only read
    EXPECT_EQ(r.find("/exec"), std::string::npos) << r;
    EXPECT_EQ(r.find("/attach"), std::string::npos) << r;
  }
}

TEST(ContainersQueries, InspectRedactsTheWholeRecord) {
  CqEngine f;
  auto r = containers::inspect("web", f.target());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["Config"]["Env"], json({"DB_PASSWORD=••••", "KEYBOARD_LAYOUT=us", "GITHUB_TOKEN=••••"}));
  const std::string dumped = r->dump();
  EXPECT_EQ(dumped.find("ghp_"), std::string::npos) << dumped;
  EXPECT_EQ(dumped.find("hunter2"), std::string::npos);
  EXPECT_EQ((*r)["Config"]["Cmd"][0], "/app/run");
  EXPECT_EQ((*r)["Mounts"][0]["Destination"], "/data");
}

TEST(ContainersQueries, StatisticsAreReadInParallel) {
  // Each statistics reply waits until every request has arrived (the list
  // and both containers'): read one after another, the first would wait
  // out its time-out and the rows would show the defaults.
  const std::string web = "c1" + std::string(62, 'a'), db = "d2" + std::string(62, 'b');
  auto held = [](const char* file) {
    FakeEngine::Answer a;
    a.body = zorq_test::read_file(zorq_test::fixture(std::string("containers/basic/") + file));
    a.after = 3;
    return a;
  };
  CqEngine f({{"GET /containers/" + web + "/stats?stream=false", held("stats_web.json")},
              {"GET /containers/" + db + "/stats?stream=false", held("stats_db.json")}});
  json rows = cq_data(containers::stats(f.target()));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], "c1aaaaaaaaaa");
  EXPECT_EQ(rows[0]["cpu_pct"], 20.0);
  EXPECT_EQ(rows[0]["mem"], 100663296.0);
  EXPECT_EQ(rows[1]["name"], "db");
  EXPECT_EQ(rows[1]["pids"], 12);

  // No running container: no thread, an empty list.
  CqEngine none({{"GET /containers/json", {200, "[]"}}});
  EXPECT_EQ(cq_data(containers::stats(none.target())), json::array());
  CqEngine odd({{"GET /containers/json", {200, R"({"not": "a list"})"}}});
  EXPECT_EQ(cq_data(containers::stats(odd.target())), json::array());
}

TEST(ContainersQueries, UnreachableEngineAnswersAvailability) {
  zorq_test::TempDir tmp;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("docker", "exit 125\n");
  const core::Host host = tools.host();
  containers::Engine nowhere{(tmp.path / "docker.sock").string(), std::chrono::milliseconds(500)};
  nowhere.host = host;
  const std::string stopped = "Docker daemon is not running (start docker.service)";
  for (const auto& reply : {containers::overview(nowhere), containers::list(nowhere), containers::logs("web", 5, nowhere),
                            containers::images(nowhere), containers::volumes(nowhere), containers::networks(nowhere),
                            containers::df(nowhere), containers::stats(nowhere)}) {
    EXPECT_EQ(cq_status(reply), "unsupported");
    EXPECT_EQ(cq_reason(reply), stopped);
    EXPECT_EQ(cq_data(reply), nullptr);
  }
  // Readers of the container list say why they have no rows: none were looked at.
  EXPECT_EQ(cq_status(containers::health(nowhere)), "unsupported");
  EXPECT_EQ(cq_reason(containers::health(nowhere)), stopped);
  EXPECT_EQ(cq_data(containers::health(nowhere)), json::array());
  auto compose = containers::compose_projects(nowhere);
  EXPECT_EQ(cq_status(compose), "unsupported");
  EXPECT_EQ(cq_reason(compose), stopped);
  EXPECT_EQ(cq_data(compose), json::parse(R"({"projects": [], "compose_ls": null})"));
  EXPECT_TRUE(containers::volume_users("db", nowhere).empty());
  EXPECT_EQ(containers::docker_disk_total(nowhere), 0u);

  // A peer that takes the connection and never answers: the reply comes
  // once the time-out has passed.
  const std::string sock = (tmp.path / "mute.sock").string();
  FakeEngine mute(sock, {{"GET *", {0, "", false, FakeEngine::Framing::length, {}, true}}});
  containers::Engine silent{sock, std::chrono::milliseconds(300)};
  silent.host = host;  // docker found or not on this machine, the fake one answers
  auto r = containers::list(silent);
  EXPECT_EQ(cq_status(r), "unsupported");
  EXPECT_EQ(cq_reason(r), "Docker Engine request failed: " + sock + " did not answer in time");
}

TEST(ContainersQueries, BrokenRepliesGiveEmptyRows) {
  struct Case {
    FakeEngine::Answer answer;
    std::string status;
  } cases[] = {
      {{200, "[{\"Id\": \"abc\", \"Na"}, "available"},  // not JSON: null, so no rows
      {{200, R"({"an": "object"})"}, "available"},
      {{200, "", false, FakeEngine::Framing::close}, "available"},
      {{200, "[]", false, FakeEngine::Framing::length, {{"Content-Length", "99"}}}, "unsupported"},  // conflicting
      {{200, "", false, FakeEngine::Framing::length, {{"Transfer-Encoding", "chunked"}}}, "unsupported"},
      {{200, "", false, FakeEngine::Framing::chunked, {{"X-Pad", std::string(200000, 'x')}}}, "unsupported"},
      {{500, R"({"message": "boom"})"}, "unsupported"},
      // A chunk claiming 2^48 bytes is refused, not waited for.
      {{200, "1000000000000\r\nabc", false, FakeEngine::Framing::close, {{"Transfer-Encoding", "chunked"}}},
       "unsupported"},
  };
  for (auto& c : cases) {
    CqEngine f({{"GET /containers/json?all=true&size=true", c.answer}});
    auto r = containers::list(f.target());
    EXPECT_EQ(cq_status(r), c.status) << c.answer.body.substr(0, 40);
    if (c.status == "available") {
      EXPECT_EQ(cq_data(r), json::array());
    }
  }
}

// The shell's namespace runner with the fake engine and the program itself.
TEST(ContainersNamespace, ProgramAgainstTheFakeEngine) {
  const auto run = zorq_test::fixtures_root().parent_path() / "ns" / "run";
  zorq_test::TempDir tmp;
  const std::string log = (tmp.path / "ns.log").string();
  const std::string env = "HOME=" + tmp.path.string() + " ZORQ_CONFIG_DIR=" + tmp.path.string() +
                          "/c ZORQ_DATA_DIR=" + tmp.path.string() + "/d NS_LOG=" + log + " ";
  auto sh = [&](const std::string& args, int& code) {
    std::string out;
    FILE* p = ::popen((env + run.string() + " " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
  };
  int code = 0;
  std::string out = sh("--docker basic -- " + zorq_test::program() + " --query containers.list", code);
  if (code == 77) {
    if (std::getenv("CI")) FAIL() << out;
    GTEST_SKIP() << out;
  }
  ASSERT_EQ(code, 0) << out;
  json list = json::parse(out);
  EXPECT_EQ(list["data"][0]["compose_project"], "shop");
  EXPECT_EQ(zorq_test::read_file(log), "GET /containers/json?all=true&size=true\n");

  // The engine answers while no docker program is found: the overview is
  // read, without a Compose version.
  out = sh("--docker basic --hide docker -- " + zorq_test::program() + " --query containers.overview", code);
  ASSERT_EQ(code, 0) << out;
  json overview = json::parse(out);
  EXPECT_EQ(overview["_availability"]["status"], "available");
  EXPECT_EQ(overview["data"]["compose"], nullptr);

  // A socket only root may use, read by another account: the group hint;
  // without a docker program, the install hint.
  const std::string other = zorq_test::as_account_shell(zorq_test::unused_uid()) + " ";
  const std::string for_other = zorq_test::program_for_anyone();
  out = sh("--docker basic -- " + other + "test -x " + for_other, code);
  if (code != 0) GTEST_SKIP() << "another account cannot run the program here";
  const std::string query = "sh -c 'chmod 660 /run/docker.sock && " + other + for_other + " --query containers.list'";
  // A docker program is there whether this machine has one or not.
  zorq_test::TempDir fake;
  zorq_test::write_file(fake.path / "docker", "#!/bin/sh\nexit 1\n");
  ::chmod((fake.path / "docker").c_str(), 0755);
  const std::string tools = "--tools " + fake.path.string() + " ";
  out = sh("--docker basic " + tools + "-- " + query, code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(json::parse(out)["_availability"]["status"], "permission_required") << out;
  out = sh("--docker basic " + tools + "--hide docker -- " + query, code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(json::parse(out)["_availability"]["status"], "missing_dependency") << out;
}

}  // namespace
