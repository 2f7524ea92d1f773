// Random input through every driver parser: tool lines of any bytes and
// fwupd or journal values of any JSON type never crash them, and what they
// give keeps its shape.
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/drivers/firmware.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/logs/journal.hpp"

namespace {
using nlohmann::json;

// Joins up to 30 pieces taken from the formats the parsers look for, so that input often gets past
// their first checks. The tab is listed twice to come up twice as often. Whenever the countdown is
// a multiple of 9 a random byte goes in instead: a string of 30 pieces gets three, at 27, 18 and
// 9.
std::string drv_fuzz_text(std::mt19937& rng) {
  static const std::string pieces[] = {"\t", "\t", "ii ", "hi ", ",", "-", " ", "\n", "\r", "{", "}", "blacklist ",
                                       "device for ", ": ", "'", "printer-make-and-model='", "nvidia-", "-dkms",
                                       "\xff", "\xe2\x82", "é", "+", "99999999999999999999", "3", "a"};
  std::uniform_int_distribution<size_t> len(0, 30), pick(0, std::size(pieces) - 1), byte(0, 255);
  std::string s;
  for (size_t n = len(rng); n > 0; --n)
    s += (n % 9 == 0) ? std::string(1, static_cast<char>(byte(rng))) : pieces[pick(rng)];
  return s;
}

// Builds a random value whose keys are field names the parsers read. Arrays and objects are
// possible down to depth 3 only; at depth 4 the range shrinks to the plain kinds, which ends the
// recursion.
json drv_fuzz_json(std::mt19937& rng, int depth = 0) {
  static const char* keys[] = {"Devices", "DeviceId", "Name", "Flags", "Releases", "Version", "UpdateState",
                               "UpdateError", "MESSAGE", "PRIORITY", "__REALTIME_TIMESTAMP", "_SYSTEMD_UNIT",
                               "id", "name", "flags", "releases", "summary", "percent", "ac", "type", "online"};
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 5 : 7);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    // Shifts the generator's 32-bit range to -2147483648 up to 2147483647, so negative numbers are
    // as likely as positive ones.
    case 2: return static_cast<int64_t>(rng()) - (1ll << 31);
    case 3: return 3.0;
    case 4: return "needs-reboot";
    case 5: return "x";
    case 6: {
      json a = json::array();
      for (int i = rng() % 4; i > 0; --i) a.push_back(drv_fuzz_json(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      // Up to four keys are drawn, and a repeated one overwrites the earlier value, so the object
      // can end up smaller.
      for (int i = rng() % 5; i > 0; --i) o[keys[rng() % std::size(keys)]] = drv_fuzz_json(rng, depth + 1);
      return o;
    }
  }
}

}  // namespace

TEST(DriversFuzz, ParsersTakeAnyInput) {
  // The seed differs from run to run, so the trace set below is the record of the text that made a
  // check fail.
  std::mt19937 rng(std::random_device{}());
  const core::util::Regex pattern(drivers::kDriverPackagePattern, core::util::Regex::kDollarEndOnly);
  for (int i = 0; i < 3000; ++i) {
    const std::string t = drv_fuzz_text(rng);
    // The text is repaired first because dump throws on invalid UTF-8, which the random bytes
    // often produce.
    SCOPED_TRACE(json(core::util::repair_utf8(t)).dump());
    // Calls whose result is dropped, here and below, only have to return without crashing or
    // throwing.
    drivers::parse_taint(std::string_view(t));
    json m = drivers::module_fields(t);
    EXPECT_TRUE(m["name"].is_string());
    // The name is taken out of the line, so it can never be longer than the line itself.
    if (auto b = drivers::blacklisted_module(t)) { EXPECT_LE(b->size(), t.size()); }
    drivers::manifest_package_row(pattern, t);
    for (const auto& row : drivers::manifest_packages(t)) EXPECT_TRUE(row["package"].is_string());
    drivers::lpstat_device_line(t);
    drivers::printer_model(t);
    drivers::installed_nvidia_packages(t);
    EXPECT_LE(drivers::strip_brace_lines(t).size(), t.size());
    json rec = drivers::recommendation_rows(t, t, {});
    EXPECT_TRUE(rec.is_array());
    drivers::fwupd_devices(t);
    for (const auto& e : logs::journal_entries(t)) EXPECT_TRUE(e["message"].is_string());
    drivers::is_valid_module_name(t);

    const json v = drv_fuzz_json(rng);
    json entry = logs::journal_entry(v);
    EXPECT_TRUE(entry["message"].is_string());
    // Even null or a bare number must give an entry with all ten fields, so readers need not test
    // for missing ones.
    EXPECT_EQ(entry.size(), 10u);
    drivers::firmware_device_row(v);
    drivers::firmware_history_row(v);
    drivers::firmware_update_row(v);
    drivers::usb_driver_row(v);
    drivers::pci_kind(t, v);
    drivers::ac_state(v);
    json rows = json::array({drivers::firmware_history_row(v), drivers::firmware_history_row(drv_fuzz_json(rng))});
    // Only two rows go in, so no more than two can be counted as failed.
    EXPECT_LE(drivers::failed_history_rows(rows), 2u);
    // Passes on the Devices value when there is one and the whole value otherwise, so lists and
    // unrelated types both reach the parser. The contains test has to come first, as reading a
    // missing key from a const object is undefined. A result, when given, must carry at least one
    // note.
    auto c = drivers::checks_from(v.is_object() && v.contains("Devices") ? v["Devices"] : v, "x", std::nullopt, v);
    if (c) { EXPECT_FALSE(c->notes.empty()); }
    // The same random value fills all four JSON arguments, so each of them meets types it does not
    // expect.
    drivers::compat_data(v, v, v, v, std::nullopt, false);
  }
}
