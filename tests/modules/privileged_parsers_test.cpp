// The parsers behind the reads only root may make: SMART findings, the
// firewall state and dmidecode's memory report, on fixtures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/hardware/dmidecode.hpp"
#include "modules/hardware/records.hpp"
#include "modules/security/ufw.hpp"
#include "modules/storage/smart.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;

// Flattens a report's findings into (severity, text) pairs in the order the parser lists them, so
// comparing with an expected vector checks wording, severity and order at once. The note is
// checked here on each call, which means even a report without findings must still carry it.
std::vector<std::pair<std::string, std::string>> pp_findings(const json& report) {
  json r = storage::smart_findings(report);
  EXPECT_EQ(r["note"],
            "SMART reports what the drive firmware measures. It cannot predict the exact remaining lifespan of a "
            "drive.");
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : r["findings"]) out.emplace_back(f["severity"], f["text"]);
  return out;
}

// The rows sit on both sides of the limits: 79% used is ok, 80% and 99% are warnings, 120% is
// critical. Spare capacity turns critical at the threshold itself, not only below it, and 10
// stands in when the log has no threshold. A float, a negative count and a number in quotes each
// produce no finding. A critical_warning of 0 is left out, while media_errors of 0 is reported as
// ok.
TEST(SmartFindings, NvmeThresholdsAndFormats) {
  struct Case {
    const char* log;
    std::vector<std::pair<std::string, std::string>> want;
  } cases[] = {
      {R"({"percentage_used":79})", {{"ok", "Endurance used: 79% of the manufacturer's rated write endurance (an estimate, not a remaining-lifespan prediction)"}}},
      {R"({"percentage_used":80})", {{"warning", "Endurance used: 80% of the manufacturer's rated write endurance (an estimate, not a remaining-lifespan prediction)"}}},
      {R"({"percentage_used":99})", {{"warning", "Endurance used: 99% of the manufacturer's rated write endurance (an estimate, not a remaining-lifespan prediction)"}}},
      {R"({"percentage_used":120})", {{"critical", "Endurance used: 120% of the manufacturer's rated write endurance (an estimate, not a remaining-lifespan prediction)"}}},
      {R"({"percentage_used":85.0,"power_on_hours":-1,"unsafe_shutdowns":"3"})", {}},
      {R"({"available_spare":10})", {{"critical", "Available spare: 10% (threshold 10%)"}}},
      {R"({"available_spare":11})", {{"ok", "Available spare: 11% (threshold 10%)"}}},
      {R"({"available_spare":50,"available_spare_threshold":50})", {{"critical", "Available spare: 50% (threshold 50%)"}}},
      {R"({"critical_warning":0,"media_errors":0})", {{"ok", "Media/data integrity errors: 0"}}},
      {R"({"media_errors":2,"critical_warning":20})",
       {{"warning", "Media/data integrity errors: 2"}, {"critical", "NVMe critical warning flags: 0x14"}}},
      {R"({"unsafe_shutdowns":7,"power_on_hours":5,"data_units_written":1000})",
       {{"info", "Data written: 488.3 MB"}, {"info", "Power-on hours: 5"}, {"info", "Unsafe shutdowns: 7"}}},
  };
  // The verdict is the string "yes" rather than a boolean, so no self-assessment line may appear
  // in front of the expected findings. Worked values: flags 20 print in hex as 0x14, and 1000 data
  // units of 512,000 bytes are 512,000,000 bytes, which divided by 1,048,576 gives 488.3 MB. Media
  // errors come before the warning flags although the json object sorts its keys the other way, so
  // the parser sets the order.
  for (const auto& c : cases) {
    json report = {{"smart_status", {{"passed", "yes"}}}, {"nvme_smart_health_information_log", json::parse(c.log)}};
    EXPECT_EQ(pp_findings(report), c.want) << c.log;
  }
}

TEST(SmartFindings, VerdictAttributesAndOddReports) {
  auto ata = json::parse(zorq_test::read_file(zorq_test::fixture("storage/smart-ata.json")));
  // The order is part of the check: verdict first, then the attribute values, then the failed
  // attributes. One attribute can appear twice, as Wear_Leveling_Count does, once for its value
  // and once for its failure. The failure value is printed as JSON, hence the quotes inside the
  // text.
  std::vector<std::pair<std::string, std::string>> want = {
      {"ok", "Overall SMART self-assessment: PASSED"},
      {"warning", "Reallocated_Sector_Ct: 8 (non-zero indicates media problems)"},
      {"info", "Wear_Leveling_Count: normalized 97 (wear indicator; vendor specific)"},
      {"critical", "Attribute Wear_Leveling_Count failed: \"now\""},
      {"critical", "Attribute No_Id failed: \"past\""},
  };
  EXPECT_EQ(pp_findings(ata), want);
  // Only a real boolean gives a verdict: false is critical here, while the string "yes" in the
  // NVMe cases gives nothing.
  EXPECT_EQ(pp_findings(json{{"smart_status", {{"passed", false}}}}),
            (std::vector<std::pair<std::string, std::string>>{
                {"critical", "SMART self-assessment FAILED — back up this drive now"}}));
  // A wear attribute without a value prints null.
  EXPECT_EQ(pp_findings(json::parse(R"({"ata_smart_attributes":{"table":[{"id":233,"name":"W"}, 5, null]}})")),
            (std::vector<std::pair<std::string, std::string>>{
                {"info", "W: normalized null (wear indicator; vendor specific)"}}));
  // A wrong type at the root, in the NVMe log or in the attribute table must end in an empty list,
  // not in a json type error. The table above does the same for single entries, where 5 and null
  // are skipped.
  for (const char* odd : {"null", "[]", "\"x\"", R"({"nvme_smart_health_information_log":[1]})",
                          R"({"ata_smart_attributes":{"table":{}}})"})
    EXPECT_TRUE(pp_findings(json::parse(odd)).empty()) << odd;
}

TEST(UfwStatus, VerboseAndNumberedOutputs) {
  json s = security::parse_ufw_status(zorq_test::read_file(zorq_test::fixture("security/ufw-verbose.txt")),
                                      zorq_test::read_file(zorq_test::fixture("security/ufw-numbered.txt")));
  EXPECT_EQ(s["status"], "active");
  EXPECT_EQ(s["logging"], "on (low)");
  EXPECT_EQ(s["defaults"], "deny (incoming), allow (outgoing), disabled (routed)");
  // Columns part at runs of two or more spaces, so "ALLOW IN" stays whole even where only two
  // spaces surround it. Missing columns become null, and a trailing "# web test" stays in raw but
  // not in from. Rules keep their input order and are not sorted by number.
  json want = json::parse(R"([
    {"number":1,"to":"22/tcp","action":"ALLOW IN","from":"Anywhere","raw":"22/tcp                     ALLOW IN    Anywhere"},
    {"number":10,"to":"Anywhere","action":"DENY IN","from":"203.0.113.7","raw":"Anywhere                   DENY IN     203.0.113.7"},
    {"number":null,"to":"80/tcp","action":"ALLOW IN","from":"Anywhere","raw":"80/tcp  ALLOW IN  Anywhere"},
    {"number":2,"to":"443","action":null,"from":null,"raw":"443"},
    {"number":3,"to":"8080/tcp","action":"ALLOW IN","from":"Anywhere","raw":"8080/tcp                   ALLOW IN    Anywhere                   # web test"}
  ])");
  EXPECT_EQ(s["rules"], want);

  // The comparison is exact, so a carriage return left on a value would give "active\r" and fail.
  json crlf = security::parse_ufw_status(zorq_test::read_file(zorq_test::fixture("security/ufw-verbose-crlf.txt")), "");
  EXPECT_EQ(crlf, json::parse(R"j({"status":"active","defaults":"","logging":"on (low)","rules":[]})j"));
  // Labels must match in case and spacing: "status:" and "Default:deny" are both ignored. Status
  // then falls back to "unknown", the other texts to empty, and "[ 1 " without a closing bracket
  // adds no rule.
  EXPECT_EQ(security::parse_ufw_status("Default:deny\nstatus: active\n", "[ 1 \n"),
            json::parse(R"({"status":"unknown","defaults":"","logging":"","rules":[]})"));
}

// A bad number does not cost the rule: 4294967295, the largest 32-bit value, is kept, and one more
// gives a null number on a rule that still counts. Only a line that does not begin with a bracket
// after its spaces, or never closes it, is no rule.
TEST(UfwRule, NumbersAndMissingBrackets) {
  struct Case {
    const char* line;
    json number;  // discarded when no rule
    bool rule;
  } cases[] = {{"[+7] a", 7, true},          {"[4294967295] a", 4294967295u, true}, {"[4294967296] a", nullptr, true},
               {"[] a", nullptr, true},      {"[-1] a", nullptr, true},             {"[+] a", nullptr, true},
               {"   [ 5 ]  a", 5, true},     {"x [1] a", nullptr, false},           {"[1 a", nullptr, false}};
  for (const auto& c : cases) {
    auto r = security::parse_ufw_rule(c.line);
    ASSERT_EQ(r.has_value(), c.rule) << c.line;
    if (r) { EXPECT_EQ((*r)["number"], c.number) << c.line; }
  }
}

TEST(DmidecodeMemory, MemoryDeviceBlocksOnly) {
  std::string text = zorq_test::read_file(zorq_test::fixture("hardware/dmidecode-memory.txt"));
  json m = hardware::parse_dmidecode_memory(text);
  // Must hold before the indexing below, since operator[] past the end of a non-const json array
  // would quietly fill it with nulls.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0]["size"], "8 GB");
  EXPECT_EQ(m[0]["bank_locator"], "P0 CHANNEL A");
  EXPECT_EQ(m[0]["part_number"], "M471A1K43DB1-CWE");
  EXPECT_EQ(m[0]["serial_number"], "4A3B2C1D");  // the parser keeps what it is given
  EXPECT_EQ(m[1]["locator"], "DIMM 1b");        // a repeated key: the later value
  // Asked with contains, because reading the key through operator[] would insert it.
  EXPECT_FALSE(m[0].contains("number_of_devices"));
  EXPECT_EQ(hardware::parse_dmidecode_memory("no blocks here\n\n"), json::array());

  // The filter judges the label before the colon, whatever the indent: "Serial Number" and "Asset
  // Tag" lines are dropped, but "Serial" alone or "Serial Number" as a value is kept. It is a step
  // apart from the parser, which still returns the serial number above.
  struct Case {
    const char* line;
    bool kept;
  } cases[] = {{"\tSerial Number: 1", false}, {"Serial Number: 1", false}, {"   Asset Tag: x", false},
               {"\tPart Number: 1", true},    {"\tSerial: 1", true},       {"Locator: Serial Number", true}};
  for (auto c : cases) EXPECT_EQ(hardware::is_shareable_dmi_line(c.line), c.kept) << c.line;
}

}  // namespace
