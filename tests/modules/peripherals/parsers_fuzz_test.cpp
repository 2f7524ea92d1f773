// Every peripherals parser fed cut, scrambled, mistyped, deep, huge and
// invalid-UTF-8 input: an answer of the right shape, never a crash.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/peripherals/audio.hpp"
#include "modules/peripherals/bluetooth.hpp"
#include "modules/peripherals/displays.hpp"
#include "modules/peripherals/printers.hpp"
#include "modules/peripherals/sound_tests.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

std::string pfz_fixture(const char* name) {
  return zorq_test::read_file(zorq_test::fixture(std::string("peripherals/") + name));
}

// Replaces bytes, cuts the text, or splices in odd pieces.
std::string pfz_mutate(std::string t, std::mt19937& rng) {
  // The stray 0xFF byte can never occur in UTF-8, 0xC3 opens a two-byte character that the next
  // piece may not finish, and 1e999 is too large for a double.
  static const std::vector<std::string> pieces = {"[", "]", "{", "}", ",", ":", "\"", "null", "1e999", "-1", "\xff",
                                                  "\xc3", "\n", "\r", "printer ", ": ", "MUTED", "true", "[[[[", "0.5"};
  switch (rng() % 3) {
    case 0:
      // Overwrites one to six bytes in place, so the length stays the same. The empty check guards
      // the modulo against a zero size.
      for (int n = 1 + rng() % 6; n > 0 && !t.empty(); --n) t[rng() % t.size()] = static_cast<char>(rng() % 256);
      break;
    case 1:
      // The new length is at most size - 1, so at least one byte goes and the text may end up
      // empty.
      if (!t.empty()) t.resize(rng() % t.size());
      break;
    default:
      for (int n = 1 + rng() % 4; n > 0; --n) t.insert(t.empty() ? 0 : rng() % t.size(), pieces[rng() % pieces.size()]);
  }
  return t;
}

// A JSON value with one node, somewhere along a random path, of another kind.
void pfz_retype(json& v, std::mt19937& rng) {
  json* at = &v;
  // Goes down one level at a time with a one in five chance of stopping, so even the root can be
  // replaced. Scalars and empty containers end the walk.
  while ((at->is_array() || at->is_object()) && !at->empty() && rng() % 5 != 0) {
    auto it = at->begin();
    std::advance(it, rng() % at->size());
    at = &*it;
  }
  static const json kinds[] = {nullptr, 7, -3, 2.5, "x", json::array(), json::object(), true,
                               json::parse(R"({"type":"b","data":true})")};
  *at = kinds[rng() % std::size(kinds)];
}

TEST(PeripheralsParsersFuzz, TextAndJsonParsers) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no wpctl: rows still build
  // A fixed seed makes a failure repeatable. Every mutation draws from this one generator, so
  // adding or moving a call changes all the inputs after it.
  std::mt19937 rng(30);
  const std::string lp = pfz_fixture("lpstat-lp.txt");
  const std::string bluez = pfz_fixture("bluez-objects.json");
  const std::string dump = pfz_fixture("pw-dump.json");
  const std::string mutter = pfz_fixture("mutter-apply.json");
  for (int round = 0; round < 1500; ++round) {
    json printers = peripherals::printer_records(pfz_mutate(lp, rng));
    ASSERT_TRUE(printers.is_array());
    for (const auto& p : printers) ASSERT_TRUE(p["name"].is_string() && p["status"].is_string());
    // The result is dropped on purpose: here it is enough that the call returns without crashing
    // or throwing.
    peripherals::print_job_record(pfz_mutate("lab-1-12 alice 1024 Mon", rng));
    json d = peripherals::default_destination(pfz_mutate("system default destination: lab-1", rng));
    ASSERT_TRUE(d.is_null() || d.is_string());
    // Damaged text may give no result at all, so the shape is checked only when there is one.
    if (auto b = peripherals::bluez_records(pfz_mutate(bluez, rng))) {
      ASSERT_TRUE((*b)["adapters"].is_array() && (*b)["devices"].is_array());
    }
    peripherals::parse_wpctl_volume(pfz_mutate("Volume: 0.55 [MUTED]", rng));
    if (round % 10 == 0) {
      ASSERT_TRUE(peripherals::audio_data(tools.host(), pfz_mutate(dump, rng), false)["devices"].is_array());
    }
    // The uncut text is 1001 bytes, so a cut leaves 0 to 1000 bytes, on both sides of the shortest
    // recording that is still measured.
    peripherals::measure_recording(pfz_mutate(std::string(1001, '\x40'), rng));
    if (auto s = peripherals::parse_display_state(pfz_mutate(mutter, rng))) {
      (void)peripherals::match_display_mode(s, "eDP-1", "2880x1800@60.000", 1.75);
      peripherals::apply_monitors_words(*s, "DP-1", "2560x1440@59.951", 1.0, 0);
    }
  }
  // Right text, wrong kinds at every depth.
  const json bluez_value = json::parse(bluez);
  const json dump_value = json::parse(dump);
  // Dereferenced without a check, so the untouched fixture has to parse.
  const json state = *peripherals::parse_display_state(mutter);
  for (int round = 0; round < 1500; ++round) {
    // Fresh copies each round keep the damage from piling up until nothing of the fixture is left.
    json b = bluez_value, p = dump_value, s = state;
    for (int n = 1 + rng() % 3; n > 0; --n) {
      pfz_retype(b, rng);
      pfz_retype(p, rng);
      pfz_retype(s, rng);
    }
    // Unlike the cut text above, this is always well-formed JSON, so a result is required however
    // wrong the kinds inside are. A failure prints the input.
    ASSERT_TRUE(peripherals::bluez_records(b.dump())) << b.dump();
    if (round % 10 == 0) peripherals::audio_data(tools.host(), p.dump(), true);
    auto m = peripherals::match_display_mode(s, "eDP-1", "2880x1800@60.000", 1.75);
    // A damaged state may match no mode. The words are then built with scale 1.0, because they
    // must come out whole either way.
    auto words = peripherals::apply_monitors_words(s, "eDP-1", "2880x1800@60.000", m ? *m : 1.0, 1);
    // Checked before back() is called, which is undefined on an empty vector.
    ASSERT_GE(words.size(), 11u);
    ASSERT_EQ(words.back(), "0");
  }
  // Deep nesting, 10 MB and invalid UTF-8.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string big = "[" + std::string(10 * 1024 * 1024, ' ') + "1]";
  const std::string bad = std::string("{\"data\":[{\"/org/bluez/hci0\":{\"org.bluez.Adapter1\":{\"Alias\":"
                                      "{\"data\":\"\xff\xfe\"}}}}]}");
  // The first two are well-formed JSON, one nested 100,000 levels deep and one with a single
  // number behind 10 MB of spaces. The third has sound structure but a string value that is not
  // UTF-8.
  for (const std::string& odd : {deep, big, bad}) {
    peripherals::bluez_records(odd);
    peripherals::audio_data(tools.host(), odd, false);
    peripherals::parse_display_state(odd);
    peripherals::printer_records(odd);
  }
  EXPECT_TRUE(peripherals::printer_records("printer \xff\xfe x\n\t\xc3: \xff\n")[0]["name"].is_string());
  // The two identifier bytes are 0x0101, read as three five-bit letters: 0, 8 and 1. Added to '@'
  // they give '@', 'H' and 'A'.
  EXPECT_EQ(peripherals::edid_manufacturer(std::string(1000000, '\x01')), "@HA");
}

}  // namespace
