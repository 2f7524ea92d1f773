// The inventory: each section's data copied (null when its reply has none,
// whatever its availability), the sections read in their order, and the whole
// query's keys on this machine with no tools installed.
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/regex.hpp"
#include "modules/fake_tools.hpp"
#include "modules/hardware/inventory.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

// The section readers are plain functions and cannot capture a test's local state, so they log
// their calls in this shared list. It lives as long as the process, so a test has to clear it
// before use.
std::vector<std::string>& inv_reads() {
  static std::vector<std::string> reads;
  return reads;
}

// Each section reads the host the inventory was handed.
core::Envelope inv_available(const core::Host& host) {
  inv_reads().push_back("available");
  // The root goes into the data so that the result shows which host the reader was given.
  return core::envelope::ok(json{{"model", host.root.string()}});
}
core::Envelope inv_missing(const core::Host&) {
  inv_reads().push_back("missing");
  // A reply for a missing tool carries no data of its own, so the section becomes null in the
  // inventory.
  return core::envelope::missing("lspci");
}
core::Envelope inv_partial(const core::Host&) {
  inv_reads().push_back("partial");
  // Partial replies do have data, and it must be copied just like that of an available one.
  return core::envelope::avail(core::envelope::Status::Partial, "No modules",
                               json{{"modules", json::array()}, {"total_bytes", 8}});
}
core::Envelope inv_no_data(const core::Host&) {
  inv_reads().push_back("no data");
  // Claims to be available but has no data member. The copy must depend on the data being there,
  // not on the status.
  return core::Envelope{json{{"_availability", {{"status", "available"}}}}};
}
core::Envelope inv_not_object(const core::Host&) {
  inv_reads().push_back("not an object");
  // An array has no members to look up, so asking it for its data by key must be avoided or it
  // would throw.
  return core::Envelope{json::array({1, 2})};
}

TEST(HardwareInventory, SectionsCopyOnlyTheirData) {
  // The keys are deliberately out of alphabetical order: b, a, c, e, d. The call log can then tell
  // table order from sorted order.
  const hardware::InventorySection sections[] = {
      {"b", &inv_partial}, {"a", &inv_available}, {"c", &inv_missing}, {"e", &inv_no_data}, {"d", &inv_not_object}};
  inv_reads().clear();
  json out = hardware::inventory_of(core::Host{.root = "/X1"}, sections, "2026-12-14T19:00:00+00:00");
  EXPECT_EQ(inv_reads(), (std::vector<std::string>{"partial", "available", "missing", "no data", "not an object"}));
  // JSON objects compare without regard to the order of their members, so this checks the contents
  // while the log above checks the order of reading.
  EXPECT_EQ(out, json::parse(R"({"generated":"2026-12-14T19:00:00+00:00","a":{"model":"/X1"},
      "b":{"modules":[],"total_bytes":8},"c":null,"d":null,"e":null})"));
  // Without sections the timestamp is the sole member, passed through as given without any check
  // of its format.
  EXPECT_EQ(hardware::inventory_of(core::host(), {}, "t"), json::parse(R"({"generated":"t"})"));
}

TEST(HardwareInventory, SectionOrder) {
  std::vector<std::string> keys;
  // The order has to be checked on the table itself, because the finished JSON object sorts its
  // keys and no longer shows it.
  for (const auto& s : hardware::inventory_sections()) keys.emplace_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"system", "cpu", "memory", "board", "gpu", "storage", "network", "usb",
                                            "pci", "audio", "input", "sensors", "displays", "battery"}));
}

TEST(HardwareInventory, WholeQueryWithoutTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no lspci, lsblk, udevadm, busctl, ...
  json e = hardware::inventory(tools.host()).value;
  EXPECT_EQ(e["_availability"]["status"], "available");
  const json& d = e["data"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  // items() walks the keys in sorted order. The list is the fourteen sections plus "generated", so
  // a section without data still has to appear, as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"audio", "battery", "board", "cpu", "displays", "generated", "gpu",
                                            "input", "memory", "network", "pci", "sensors", "storage", "system",
                                            "usb"}));
  EXPECT_EQ(d["pci"], nullptr);      // missing_dependency without lspci
  EXPECT_EQ(d["storage"], nullptr);  // unsupported without lsblk
  EXPECT_TRUE(d["displays"]["drm"].is_array());  // partial: its data still travels
  EXPECT_TRUE(d["battery"]["batteries"].is_array());
  // The buffer is zeroed and one byte is held back from the call, so the name ends in a NUL even
  // if it fills the space.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(d["system"]["hostname"], host);
  // Requires whole seconds and a numeric offset with a colon. A trailing "Z" or a fraction of a
  // second would fail.
  EXPECT_TRUE(core::util::Regex("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$")
                  .search(d["generated"].get<std::string>()))
      << d["generated"];
}

}  // namespace
