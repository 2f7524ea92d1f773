// Displays: Mutter's state read by position (tolerant of every wrong shape,
// leaving out entries of another one),
// DRM connectors on a fake sysfs tree with EDID decoding, the night-light
// settings, and the whole query against fake busctl and gsettings.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/peripherals/displays.hpp"
#include "modules/peripherals/night_light.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

constexpr const char* kNoMutter =
    "GNOME Mutter display configuration is not available in this session; showing kernel (DRM) connector data "
    "only. Resolution changes are unsupported here.";

std::string disp_mutter_output() { return zorq_test::read_file(zorq_test::fixture("peripherals/mutter-state.json")); }

// 128 bytes with the maker and size bytes set.
std::string disp_edid(unsigned char b8, unsigned char b9, unsigned char w, unsigned char h, size_t size = 128) {
  std::string e(size, '\0');
  if (size > 22) {
    e[8] = static_cast<char>(b8);
    e[9] = static_cast<char>(b9);
    e[21] = static_cast<char>(w);
    e[22] = static_cast<char>(h);
  }
  return e;
}

// gsettings answering the colour schema and the text scale; `missing` keys exit 1.
void disp_gsettings(const zorq_test::FakeTools& tools, const std::string& missing = "none") {
  tools.add("gsettings",
            "case \"$3\" in\n"
            "  " + missing + ") echo 'No such key'; exit 1;;\n"
            "  night-light-enabled|night-light-schedule-automatic) echo true;;\n"
            "  night-light-temperature) echo 'uint32 2700';;\n"
            "  night-light-schedule-from) echo 20.0;;\n"
            "  night-light-schedule-to) echo 6.0;;\n"
            "  text-scaling-factor) echo ' 1.25 ';;\n"
            "esac\n");
}

TEST(PeripheralsDisplayState, MonitorsAndLogicalByPosition) {
  auto state = peripherals::parse_display_state(disp_mutter_output());
  ASSERT_TRUE(state);
  json monitors = peripherals::monitor_records(*state);
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0]["connector"], "eDP-1");
  EXPECT_EQ(monitors[0]["vendor"], "BOE");
  EXPECT_EQ(monitors[0]["product"], "0x095f");
  EXPECT_EQ(monitors[0]["display_name"], "Built-in display");
  EXPECT_EQ(monitors[0]["builtin"], true);
  EXPECT_EQ(monitors[0]["current_mode"], json::parse(R"({"id":"2256x1504@59.999","width":2256,"height":1504,
      "refresh":59.999324798583984,"preferred_scale":1.5,"scales":[1.0,1.25,1.5,1.75,2.0],
      "current":true,"preferred":true})"));
  EXPECT_EQ(monitors[0]["modes"][1]["current"], false);  // no properties at all
  EXPECT_EQ(monitors[0]["modes"][1]["preferred"], false);
  // A flag that is not the boolean true inside {"type","data"} is not set.
  EXPECT_EQ(monitors[1]["modes"][0]["current"], false);
  EXPECT_EQ(monitors[1]["modes"][1]["current"], false);
  EXPECT_EQ(monitors[1]["current_mode"], nullptr);
  EXPECT_EQ(monitors[1]["builtin"], nullptr);
  EXPECT_EQ(monitors[1]["display_name"], "LG Electronics 29\"");

  EXPECT_EQ(peripherals::logical_records(*state), json::parse(R"([
      {"x":0,"y":0,"scale":1.5,"transform":0,"primary":true,"monitors":["eDP-1"]},
      {"x":1504,"y":0,"scale":1.0,"transform":1,"primary":false,"monitors":null}])"));
  EXPECT_EQ(peripherals::layout_mode(*state), 1);
}

TEST(PeripheralsDisplayState, WrongShapesReadAsNull) {
  EXPECT_EQ(peripherals::parse_display_state("not json"), std::nullopt);
  EXPECT_EQ(peripherals::parse_display_state(""), std::nullopt);
  EXPECT_EQ(peripherals::parse_display_state(R"x({"type":"()"})x"), json(nullptr));
  EXPECT_EQ(peripherals::parse_display_state("[1,2]"), json(nullptr));
  for (const char* text : {
           "null", "42", R"({"a":1})", "[]", R"([0, "monitors", {}, []])", R"([0, [null, 3, []], [7, [], {}], 5])",
           R"([0, [[["eDP-1"], "modes", {"is-builtin": 1}], [[], [[], "x", [null]], []]], [[1, 2]], {"layout-mode": 3}])",
           R"([0, [[{"0": "eDP-1"}, [{"id": 1}], {"display-name": {"type": "s"}}]]])",
       }) {
    json state = json::parse(text);
    json monitors = peripherals::monitor_records(state);
    json logical = peripherals::logical_records(state);
    ASSERT_TRUE(monitors.is_array()) << text;
    ASSERT_TRUE(logical.is_array()) << text;
    for (const auto& m : monitors) {
      EXPECT_TRUE(m["modes"].is_array()) << text;
      EXPECT_EQ(m["current_mode"], nullptr) << text;
      EXPECT_EQ(m.size(), 7u) << text;
    }
    for (const auto& l : logical) EXPECT_EQ(l.size(), 6u) << text;
  }
  EXPECT_EQ(peripherals::layout_mode(json::parse(R"([0, [], [], {"layout-mode": 3}])")), nullptr);
  EXPECT_EQ(peripherals::layout_mode(json::parse(R"([0, [], [], {"layout-mode": {"data": "1"}}])")), nullptr);
}

// Entries that break Mutter's types are left out, the others kept; the
// members that are left carry the types the pages are given.
TEST(PeripheralsDisplayState, MistypedEntriesLeftOut) {
  json state = json::parse(R"([0, [
      [["eDP-1", 5, "p", "s"], [], {}],
      [[7, "BOE", "p", "s"], [], {}],
      [["DP-1", "DEL", "P2419H", "s"], [
          ["1920x1080@60", 1920, 1080, 60.0, 1.0, [1.0, "2", null], {"is-current": {"type": "b", "data": true}}],
          ["1280x1024@60", "1280", 1024, 60.0, 1.0, [1.0], {"is-current": {"type": "b", "data": true}}],
          [5, 800, 600, 60.0, 1.0, [1.0], {}],
          ["640x480@60", 640, 480, 60.0, 1.0, "not a list", {}]],
        {"is-builtin": {"type": "b", "data": 1}, "display-name": {"type": "s", "data": 24}}]],
    [[0, 0, 1.0, 0, true, [["DP-1"], [3], "eDP-1"], {}],
     [0, 0, "1.0", 0, true, [], {}],
     [0, 0, 1.0, 0, 1, [], {}],
     [1920, 0, 2.0, 1, false, [], {}]]])");
  json monitors = peripherals::monitor_records(state);
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0], json::parse(R"({"connector": "DP-1", "vendor": "DEL", "product": "P2419H",
      "display_name": null, "builtin": null,
      "modes": [{"id": "1920x1080@60", "width": 1920, "height": 1080, "refresh": 60.0, "preferred_scale": 1.0,
                 "scales": [1.0], "current": true, "preferred": false},
                {"id": "640x480@60", "width": 640, "height": 480, "refresh": 60.0, "preferred_scale": 1.0,
                 "scales": [], "current": false, "preferred": false}],
      "current_mode": {"id": "1920x1080@60", "width": 1920, "height": 1080, "refresh": 60.0,
                       "preferred_scale": 1.0, "scales": [1.0], "current": true, "preferred": false}})"));
  EXPECT_EQ(peripherals::logical_records(state), json::parse(R"([
      {"x": 0, "y": 0, "scale": 1.0, "transform": 0, "primary": true, "monitors": ["DP-1"]},
      {"x": 1920, "y": 0, "scale": 2.0, "transform": 1, "primary": false, "monitors": []}])"));
}

TEST(PeripheralsDrm, EdidLettersAndSize) {
  EXPECT_EQ(peripherals::edid_manufacturer(disp_edid(0x04, 0x43, 60, 34)), "ABC");
  EXPECT_EQ(peripherals::edid_manufacturer(disp_edid(0x00, 0x00, 0, 0)), "@@@");
  EXPECT_EQ(peripherals::edid_manufacturer(disp_edid(0x7F, 0xFF, 0, 0)), "___");
  EXPECT_EQ(peripherals::edid_manufacturer(disp_edid(0x10, 0xAC, 0, 0)), "DEL");
  EXPECT_EQ(peripherals::edid_physical_size(disp_edid(0x10, 0xAC, 60, 34)), "60×34");
  EXPECT_EQ(peripherals::edid_physical_size(disp_edid(0x10, 0xAC, 0, 255)), "0×255");
  EXPECT_EQ(peripherals::edid_manufacturer(disp_edid(0x04, 0x43, 60, 34, 127)), std::nullopt);
  EXPECT_EQ(peripherals::edid_physical_size(disp_edid(0x04, 0x43, 60, 34, 127)), std::nullopt);
  EXPECT_EQ(peripherals::edid_manufacturer(""), std::nullopt);
}

TEST(PeripheralsDrm, ConnectorRecords) {
  TempDir t;
  fs::path drm = t.path / "sys/class/drm";
  std::string modes;
  for (int i = 0; i < 40; ++i) modes += std::to_string(1000 + i) + "x" + std::to_string(700 + i) + "\n";
  write_file(drm / "card1-HDMI-A-1/status", "connected\n");
  write_file(drm / "card1-HDMI-A-1/enabled", "enabled\n");
  write_file(drm / "card1-HDMI-A-1/dpms", "On\n");
  write_file(drm / "card1-HDMI-A-1/modes", modes);
  write_file(drm / "card1-HDMI-A-1/edid", disp_edid(0x10, 0xAC, 53, 30, 256));
  write_file(drm / "card1-DP-2/status", "disconnected\n");
  write_file(drm / "card1-DP-2/modes", "");
  write_file(drm / "card1-DP-2/edid", disp_edid(0x10, 0xAC, 53, 30, 127));
  write_file(drm / "card1-eDP-1/modes", " 2256x1504 \r\n" + std::string("\xff") + "\n");
  write_file(drm / "card1/dev", "226:1\n");  // the card itself
  write_file(drm / "renderD128/dev", "226:128\n");
  write_file(drm / "version", "drm 1.1.0\n");

  json records = peripherals::drm_connectors(core::Host{.root = t.path});
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) {
    if (r["connector"] == "HDMI-A-1") {
      EXPECT_EQ(r["status"], "connected");
      EXPECT_EQ(r["enabled"], "enabled");
      EXPECT_EQ(r["dpms"], "On");
      ASSERT_EQ(r["modes"].size(), 30u);
      EXPECT_EQ(r["modes"][0], "1000x700");
      EXPECT_EQ(r["modes"][29], "1029x729");
      EXPECT_EQ(r["edid_manufacturer"], "DEL");
      EXPECT_EQ(r["physical_size_cm"], "53×30");
    } else if (r["connector"] == "DP-2") {
      EXPECT_EQ(r["status"], "disconnected");
      EXPECT_EQ(r["modes"], json::array());
      EXPECT_EQ(r["edid_manufacturer"], nullptr);
      EXPECT_EQ(r["physical_size_cm"], nullptr);
      EXPECT_EQ(r["dpms"], nullptr);
      EXPECT_EQ(r["enabled"], nullptr);
    } else {
      EXPECT_EQ(r["connector"], "eDP-1");
      EXPECT_EQ(r["modes"], json::parse(R"([" 2256x1504 ", "\ufffd"])"));  // untrimmed, repaired
      EXPECT_EQ(r["status"], nullptr);
      EXPECT_EQ(r["edid_manufacturer"], nullptr);
    }
  }
  TempDir none;
  EXPECT_EQ(peripherals::drm_connectors(core::Host{.root = none.path}), json::array());
  // An unreadable modes file is null; a 10 MB one gives at most 30 lines.
  TempDir big;
  fs::create_directories(big.path / "sys/class/drm/card0-VGA-1/modes");
  write_file(big.path / "sys/class/drm/card0-DP-1/modes", std::string(10 * 1024 * 1024, 'x'));
  write_file(big.path / "sys/class/drm/card0-DP-1/edid", std::string(10 * 1024 * 1024, '\x20'));
  for (const auto& r : peripherals::drm_connectors(core::Host{.root = big.path})) {
    if (r["connector"] == "VGA-1") EXPECT_EQ(r["modes"], nullptr);
    else {
      EXPECT_EQ(r["modes"].size(), 1u);
      EXPECT_EQ(r["edid_manufacturer"], "HA@");
    }
  }
}

TEST(PeripheralsNightLight, Availability) {
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no gsettings
    json e = peripherals::night_light(tools.host()).value;
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"], "Night Light is a GNOME feature; not available in this desktop");
    EXPECT_EQ(e["data"], nullptr);
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    disp_gsettings(tools, "night-light-schedule-from");
    json e = peripherals::night_light(tools.host()).value;
    EXPECT_EQ(e["_availability"]["status"], "available");
    EXPECT_EQ(e["data"], json::parse(R"({"enabled":"true","temperature":"uint32 2700","automatic":"true",
        "from":null,"to":"6.0"})"));
    std::string calls = tools.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 6);
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    disp_gsettings(tools, "night-light-enabled");  // the first key decides
    EXPECT_EQ(peripherals::night_light(tools.host()).value["_availability"]["status"], "unsupported");
  }
}

TEST(PeripheralsDisplays, WholeQuery) {
  TempDir t;
  write_file(t.path / "sys/class/drm/card0-Virtual-1/status", "connected\n");
  {
    // Outside a GNOME session: the kernel's view only.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    zorq_test::ScopedEnv env("XDG_SESSION_TYPE", nullptr);
    json e = peripherals::displays(tools.host(t.path)).value;
    EXPECT_EQ(e["_availability"]["status"], "partial");
    EXPECT_EQ(e["_availability"]["reason"], kNoMutter);
    EXPECT_EQ(e["data"]["monitors"], json::array());
    EXPECT_EQ(e["data"]["logical"], json::array());
    EXPECT_EQ(e["data"]["layout_mode"], nullptr);
    EXPECT_EQ(e["data"]["night_light"], nullptr);
    EXPECT_EQ(e["data"]["text_scaling"], nullptr);
    EXPECT_EQ(e["data"]["session"], "");
    EXPECT_EQ(e["data"]["drm"].size(), 1u);
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    zorq_test::ScopedEnv env("XDG_SESSION_TYPE", "wayland");
    tools.prints("busctl", disp_mutter_output());
    disp_gsettings(tools);
    json e = peripherals::displays(tools.host(t.path)).value;
    EXPECT_EQ(e["_availability"]["status"], "available");
    EXPECT_EQ(e["_availability"].count("reason"), 0u);
    EXPECT_EQ(e["data"]["monitors"].size(), 2u);
    EXPECT_EQ(e["data"]["logical"].size(), 2u);
    EXPECT_EQ(e["data"]["layout_mode"], 1);
    EXPECT_EQ(e["data"]["session"], "wayland");
    EXPECT_EQ(e["data"]["text_scaling"], "1.25");
    EXPECT_EQ(e["data"]["night_light"]["temperature"], "uint32 2700");
    EXPECT_NE(tools.calls().find("busctl --user --json=short call org.gnome.Mutter.DisplayConfig "
                                 "/org/gnome/Mutter/DisplayConfig org.gnome.Mutter.DisplayConfig GetCurrentState\n"),
              std::string::npos);
  }
  struct Case {
    std::string output;
    int code;
    const char* status;
  };
  for (const auto& c : std::vector<Case>{{disp_mutter_output(), 1, "partial"},
                                         {"Call failed: not on the bus", 0, "partial"},
                                         {R"x({"type":"()"})x", 0, "available"},
                                         {R"({"data":"a text"})", 0, "available"}}) {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("busctl", c.output, c.code);
    json e = peripherals::displays(tools.host(t.path)).value;
    EXPECT_EQ(e["_availability"]["status"], c.status) << c.output;
    EXPECT_EQ(e["data"]["monitors"], json::array()) << c.output;
    EXPECT_EQ(e["data"]["drm"].size(), 1u);
  }
}

}  // namespace

namespace {

// A random value of any kind, for a member of the wrong shape.
json disp_random_value(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0: return nullptr;
    case 1: return 1;
    case 2: return -1.5;
    case 3: return "x";
    case 4: return json::array();
    case 5: return json::object();
    case 6: return true;
    default: return json::array({nullptr, "eDP-1", 2});
  }
}

// Replaces one node, chosen at random along a random path, with a random value.
void disp_replace_somewhere(json& v, std::mt19937& rng) {
  json* at = &v;
  while ((at->is_array() || at->is_object()) && !at->empty() && rng() % 4 != 0) {
    auto it = at->begin();
    std::advance(it, rng() % at->size());
    at = &*it;
  }
  *at = disp_random_value(rng);
}

// What the reply's declared shape promises of a mode, a monitor and a logical monitor.
bool disp_mode_typed(const json& m) {
  bool scales = m["scales"].is_array() && std::all_of(m["scales"].begin(), m["scales"].end(),
                                                     [](const json& s) { return s.is_number(); });
  return m.size() == 8 && m["id"].is_string() && m["width"].is_number() && m["height"].is_number() &&
         m["refresh"].is_number() && m["preferred_scale"].is_number() && scales && m["current"].is_boolean() &&
         m["preferred"].is_boolean();
}
bool disp_monitor_typed(const json& m) {
  bool modes = m["modes"].is_array() && std::all_of(m["modes"].begin(), m["modes"].end(), disp_mode_typed);
  return m.size() == 7 && m["connector"].is_string() && m["vendor"].is_string() && m["product"].is_string() &&
         (m["display_name"].is_string() || m["display_name"].is_null()) &&
         (m["builtin"].is_boolean() || m["builtin"].is_null()) && modes &&
         (m["current_mode"].is_null() || (disp_mode_typed(m["current_mode"]) && m["current_mode"]["current"] == true));
}
bool disp_logical_typed(const json& l) {
  const json& on = l["monitors"];
  bool monitors = on.is_null() || (on.is_array() && std::all_of(on.begin(), on.end(),
                                                               [](const json& c) { return c.is_string(); }));
  return l.size() == 6 && l["x"].is_number() && l["y"].is_number() && l["scale"].is_number() &&
         l["transform"].is_number() && l["primary"].is_boolean() && monitors;
}

TEST(PeripheralsDisplayState, MutatedStates) {
  std::mt19937 rng(25);
  const std::string text = disp_mutter_output();
  const json base = *peripherals::parse_display_state(text);
  for (int round = 0; round < 3000; ++round) {
    json state = base;
    for (int n = 1 + rng() % 3; n > 0; --n) disp_replace_somewhere(state, rng);
    json monitors = peripherals::monitor_records(state);
    json logical = peripherals::logical_records(state);
    ASSERT_TRUE(monitors.is_array() && logical.is_array());
    EXPECT_LE(monitors.size(), 2u + 1);
    for (const auto& m : monitors) EXPECT_TRUE(disp_monitor_typed(m)) << m;
    for (const auto& l : logical) EXPECT_TRUE(disp_logical_typed(l)) << l;
    json mode = peripherals::layout_mode(state);
    EXPECT_TRUE(mode.is_null() || mode.is_number()) << mode;
  }
  // Cut and scrambled busctl output: absent or some value, never a crash.
  for (size_t cut = 0; cut <= text.size(); cut += 7) {
    auto s = peripherals::parse_display_state(text.substr(0, cut));
    if (s) peripherals::monitor_records(*s);
  }
  for (int round = 0; round < 500; ++round) {
    std::string t = text;
    for (int n = 0; n < 4; ++n) t[rng() % t.size()] = "[]{},:\"0\xff"[rng() % 9];
    if (auto s = peripherals::parse_display_state(t)) peripherals::logical_records(*s);
  }
}

}  // namespace
