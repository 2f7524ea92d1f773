// Performance marks and comparisons, and the two analyses of the present
// state: bottleneck findings and CPU throttling.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/store.hpp"
#include "modules/fake_tools.hpp"
#include "modules/performance/analysis.hpp"
#include "modules/performance/marks.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

constexpr int64_t kMarksWall = 1'750'000'000'000;

TEST(MetricsMarks, LabelCleaning) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a:b/c#d\te", "abcde"},
      {"before driver-update_v2.1 ok", "before driver-update_v2.1 ok"},
      {"!!!@@@###", ""},
      {"Über café Ærø ٣٤ 東京 Ⅻ", "Über café Ærø ٣٤ 東京 Ⅻ"},
      {"line\nbreak\x01\u00a0nbsp", "linebreaknbsp"},
      {std::string(80, 'x'), std::string(60, 'x')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(performance::clean_label(in), out) << in;
  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "ж";
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "ж";
  EXPECT_EQ(performance::clean_label(cyrillic), expected);  // characters, not bytes
}

struct Marks : testing::Test {
  zorq_test::FakeTools no_tools{zorq_test::FakeTools::Reach::Host};  // no nvidia-smi
  TempDir dir;
  fs::path file = dir.path / "perf-marks.json";
  metrics::Monitor state;
  int64_t mono = 0;
  core::Host machine = marks_machine();

  core::Host marks_machine() {
    core::Host h = no_tools.host(dir.path / "root");
    h.wall_ms = [] { return kMarksWall; };
    h.mono_ms = [this] { return mono += 2000; };
    return h;
  }
};

TEST_F(Marks, SnapshotOfTheCurrentSampleWhenNoLivePoints) {
  auto m = performance::mark_in("first", state, machine, file);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ((*m)["samples"], 0);
  EXPECT_EQ((*m)["label"], "first");
  EXPECT_TRUE((*m)["metrics"].contains("per_core"));  // a point, not an aggregate
  EXPECT_TRUE(std::string((*m)["id"]).starts_with("m"));
  // The sample it took is now a live point: the next mark averages it.
  auto second = performance::mark_in("second", state, machine, file);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["samples"], 1);
  EXPECT_FALSE((*second)["metrics"].contains("per_core"));
  EXPECT_EQ((*second)["metrics"].size(), 19u);
}

TEST_F(Marks, KeepsTheNewestHundred) {
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(performance::mark_in("m" + std::to_string(i), state, machine, file));
  auto list = core::store::load_json<std::vector<json>>(file);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front()["label"], "m1");
  EXPECT_EQ(list.back()["label"], "m100");
}

TEST_F(Marks, AFailedSaveIsTheAnswer) {
  write_file(dir.path / "blocked", "a file where the folder would be");
  auto m = performance::mark_in("lost", state, machine, dir.path / "blocked/perf-marks.json");
  EXPECT_FALSE(m);
}

TEST_F(Marks, CompareEndsAndRows) {
  for (int i = 0; i < 3; ++i) state.sample(machine, nullptr);
  write_file(file, R"([
    {"id":"m1","label":"Before","ts":"t","samples":3,"metrics":{"cpu":50,"mem":1000,"swap":0,"load1":2.0,"temp":null,"rd":"x"}},
    {"id":"m2","label":"After","ts":"t","samples":3,"metrics":{"cpu":25.0,"mem":1500,"swap":10,"load1":2.0,"temp":60}},
    {"id":"m2","label":"Later twin","metrics":{}}
  ])");
  json c = performance::compare_in("m1", "m2", state, file);
  EXPECT_EQ(c["before"], "Before");
  EXPECT_EQ(c["after"], "After");  // the older of two equal ids
  ASSERT_EQ(c["rows"].size(), 9u);
  EXPECT_EQ(c["rows"][0], json::parse(R"({"metric":"CPU","unit":"%","before":50.0,"after":25.0,"change":-25.0,"pct":-50.0})"));
  EXPECT_EQ(c["rows"][2], json::parse(R"({"metric":"Swap used","unit":"bytes","before":0.0,"after":10.0,"change":10.0,"pct":null})"));
  EXPECT_EQ(c["rows"][4], json::parse(R"({"metric":"CPU temperature","unit":"°C","before":null,"after":60.0,"change":null,"pct":null})"));
  EXPECT_EQ(c["rows"][5]["before"], nullptr);  // a text where a number belongs
  // The figure's unit travels apart from its name, so the page can write "1.1 GB", not "(bytes) 1220915655.11".
  EXPECT_EQ(c["rows"][1]["metric"], "RAM used");
  EXPECT_EQ(c["rows"][1]["unit"], "bytes");
  EXPECT_EQ(c["rows"][5]["metric"], "Disk read");
  EXPECT_EQ(c["rows"][5]["unit"], "bytes/s");
  EXPECT_EQ(c["rows"][8]["metric"], "Battery draw");
  EXPECT_EQ(c["rows"][8]["unit"], "W");

  json now = performance::compare_in("now", "now", state, file);
  EXPECT_EQ(now["before"], "Now");
  EXPECT_EQ(now["rows"][0]["change"], 0.0);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"x", "now"}, {"Now", "m1"}, {"m1", "Before"}, {"m1", ""}})
    EXPECT_EQ(performance::compare_in(from, to, state, file), json::parse(R"({"error":"mark not found"})")) << from;
}

TEST(MetricsBottlenecks, Rules) {
  struct Case {
    json sample;
    std::vector<std::string> evidence;
  };
  auto ev = [](const json& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f["severity"].get<std::string>() + " " + f["area"].get<std::string>() + ": " + f["evidence"].get<std::string>());
    return out;
  };
  const std::vector<Case> cases = {
      {json::parse(R"({"cpu":3,"per_core":[1,2],"load":[0.1],"mem_used":1,"mem_total":10,"swap_total":0,"swap_used":5})"),
       {"ok System: No resource is currently saturated"}},
      {json::parse(R"({"cpu":95,"cpu_temp":95,"per_core":[1,2]})"), {"warning CPU: CPU at 95%", "critical Thermal: CPU at 95°C"}},
      {json::parse(R"({"cpu_temp":85})"), {"warning Thermal: CPU at 85°C"}},
      {json::parse(R"({"cpu":90,"psi_mem":10,"psi_io":20,"mem_used":9663676416,"mem_total":10737418240,"cpu_temp":80})"),
       {"ok System: No resource is currently saturated"}},
      {json::parse(R"({"per_core":[1,1,1,1,1,1,1,1],"load":[12.5]})"), {"warning CPU: Load average 12.50 exceeds 8 cores × 1.5"}},
      {json::parse(R"({"per_core":[1,1,1,1,1,1,1,1],"load":[12.0]})"), {"ok System: No resource is currently saturated"}},
      {json::parse(R"({"load":[1.6]})"), {"warning CPU: Load average 1.60 exceeds 1 cores × 1.5"}},
      // No processors read, and no memory total: neither is taken for zero.
      {json::parse(R"({"per_core":[],"load":[1.2]})"), {"ok System: No resource is currently saturated"}},
      {json::parse(R"({"mem_used":5,"mem_total":0})"), {"ok System: No resource is currently saturated"}},
      {json::parse(R"({"mem_used":5})"), {"ok System: No resource is currently saturated"}},
      {json::parse(R"({"psi_mem":10.26,"psi_io":33})"),
       {"warning Memory: Memory pressure (PSI avg10) 10.3%", "warning Disk: I/O pressure (PSI avg10) 33.0%"}},
      {json::parse(R"({"mem_used":95,"mem_total":100,"swap_total":100,"swap_used":81})"),
       {"warning Memory: RAM 95% used", "warning Swap: Swap more than 80% used"}},
      {json::parse(R"({"disks":[{"name":"sda","util":91},{"name":"sdb","util":50},{"util":100}]})"),
       {"warning Disk: sda busy 91% of the time", "warning Disk:  busy 100% of the time"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ev(performance::bottleneck_findings(c.sample)), c.evidence) << c.sample.dump();
  auto ok = performance::bottleneck_findings(json::object());
  EXPECT_EQ(ok[0]["recommendation"], "No action needed.");
}

struct CpuTree {
  TempDir root;
  fs::path cpu(const std::string& name) {
    auto p = root.path / "sys/devices/system/cpu" / name;
    fs::create_directories(p);
    return p;
  }
  void freq(const std::string& name, const char* max, const char* hw) {
    auto p = cpu(name);
    if (max) write_file(p / "cpufreq/scaling_max_freq", max);
    if (hw) write_file(p / "cpufreq/cpuinfo_max_freq", hw);
  }
};

TEST(MetricsThrottling, RowsFindingsAndAvailability) {
  CpuTree t;
  t.freq("cpu10", "3000000", "3000000");
  t.freq("cpu2", "2000000\n", "3000000");
  t.freq("cpu1", nullptr, "3000000");
  t.cpu("cpufreq");
  t.cpu("cpuidle");
  write_file(t.root.path / "sys/devices/system/cpu/amd_pstate/status", "active\n");
  auto env = performance::throttling(core::Host{.root = t.root.path});
  json j = env.value;
  std::vector<std::string> order;
  for (const auto& c : j["data"]["cores"]) order.push_back(c["cpu"]);
  EXPECT_EQ(order, (std::vector<std::string>{"cpu1", "cpu2", "cpu10"}));
  EXPECT_EQ(j["data"]["cores"][1]["max_khz"], "2000000");
  EXPECT_TRUE(j["data"]["cores"][1]["governor"].is_null());
  EXPECT_EQ(j["data"]["findings"],
            json::array({"2 cores have a scaling_max_freq below the hardware maximum (power profile or thermal policy "
                         "limit)."}));
  EXPECT_EQ(j["data"]["pstate"], "active");
  EXPECT_TRUE(j["data"]["no_turbo"].is_null());
  EXPECT_EQ(j["_availability"], json::parse(R"({"status":"partial","reason":"Thermal throttle counters are not exposed by this CPU/driver; only frequency limits are shown"})"));

  for (auto [cpu, count] : std::vector<std::pair<const char*, const char*>>{{"cpu1", "0"}, {"cpu2", "12"}, {"cpu10", "+7"}})
    write_file(t.cpu(cpu) / "thermal_throttle/package_throttle_count", count);
  write_file(t.root.path / "sys/devices/system/cpu/intel_pstate/status", "passive\n");
  j = performance::throttling(core::Host{.root = t.root.path}).value;
  EXPECT_EQ(j["_availability"], json::parse(R"({"status":"available","reason":""})"));
  EXPECT_EQ(j["data"]["findings"][1], "Package thermal throttling has occurred 12 times since boot.");
  EXPECT_EQ(j["data"]["pstate"], "passive");

  TempDir none;
  j = performance::throttling(core::Host{.root = none.path}).value;
  EXPECT_EQ(j["_availability"]["status"], "unsupported");
  EXPECT_EQ(j["data"]["cores"], json::array());
  EXPECT_EQ(j["data"]["findings"], json::array());

  EXPECT_EQ(performance::cpu_index_key("cpucpu12"), 12u);
  EXPECT_EQ(performance::cpu_index_key("cpu+3"), 3u);
  EXPECT_EQ(performance::cpu_index_key("cpu99999999999"), 0u);
  EXPECT_EQ(performance::cpu_index_key(""), 0u);
}

// The findings count in the singular or the plural as the number needs.
TEST(MetricsThrottling, FindingsCountCoresAndThrottles) {
  struct Case {
    int limited;
    const char* throttles;
    std::vector<std::string> findings;
  };
  const std::vector<Case> cases = {
      {0, "0", {}},
      {1,
       "1",
       {"1 core has a scaling_max_freq below the hardware maximum (power profile or thermal policy limit).",
        "Package thermal throttling has occurred 1 time since boot."}},
      {2,
       "2",
       {"2 cores have a scaling_max_freq below the hardware maximum (power profile or thermal policy limit).",
        "Package thermal throttling has occurred 2 times since boot."}},
  };
  for (const auto& c : cases) {
    CpuTree t;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "cpu" + std::to_string(i);
      t.freq(name, i < c.limited ? "2000000" : "3000000", "3000000");
      write_file(t.cpu(name) / "thermal_throttle/package_throttle_count", c.throttles);
    }
    json j = performance::throttling(core::Host{.root = t.root.path}).value;
    EXPECT_EQ(j["data"]["findings"], json(c.findings)) << c.limited;
  }
}

}  // namespace
