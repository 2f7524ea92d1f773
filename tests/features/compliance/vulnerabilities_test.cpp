// Vulnerabilities: confirmed rows from canned pending-update replies, and the
// Pro client's reader over canned runs and a fake client.
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/exec.hpp"
#include "features/compliance/vulnerabilities.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {
using nlohmann::json;
using core::exec::CommandOutput;

// Builds a run that came to an end, whatever its exit code. A run that never gave a result, such
// as a time-out, is an error value instead, and the reader must tell the two apart.
core::AppResult<CommandOutput> vu_ran(std::string out, std::string err, int code) {
  return CommandOutput{std::move(out), std::move(err), code};
}

TEST(ComplianceVulnerabilities, ConfirmedRows) {
  // Only openssl and curl qualify. The flag must be the boolean true: false, the string "true" and
  // a missing flag all leave the row out, and so does an element that is not an object.
  const json apt = {{"data",
                     {{"packages", json::parse(R"J([
      {"name":"openssl","from":"3.0.2-0ubuntu1.15","to":"3.0.2-0ubuntu1.16","origin":"Ubuntu:22.04/jammy-security","security":true},
      {"name":"vim","from":"2:8.2","to":"2:8.3","origin":"Ubuntu:22.04/jammy-updates","security":false},
      {"name":"curl","from":"7.81.0-1ubuntu1.15","to":"7.81.0-1ubuntu1.16","security":true},
      {"name":"odd","security":"true"},
      {"name":"none"},
      "not a row"
    ])J")}}}};
  // The empty second argument stands for a Pro status that holds nothing, which is why "pro" is
  // null further down.
  const json e = compliance::vulnerabilities_from(apt, {}).value;
  EXPECT_EQ(e["_availability"]["status"], "available");
  EXPECT_EQ(e["data"]["confirmed"]["count"], 2);
  // "from" becomes "installed" and "to" becomes "fixed_in". The curl row has no origin and must
  // show null instead of being dropped.
  EXPECT_EQ(e["data"]["confirmed"]["packages"], json::parse(R"J([
      {"package":"openssl","installed":"3.0.2-0ubuntu1.15","fixed_in":"3.0.2-0ubuntu1.16","origin":"Ubuntu:22.04/jammy-security"},
      {"package":"curl","installed":"7.81.0-1ubuntu1.15","fixed_in":"7.81.0-1ubuntu1.16","origin":null}
    ])J"));
  EXPECT_EQ(e["data"]["suspicious"], json::array());
  EXPECT_EQ(e["data"]["pro"], nullptr);
  EXPECT_EQ(e["data"]["confirmed"]["meaning"],
            "Published Ubuntu security updates that are not installed yet. Each one fixes at least one known "
            "vulnerability (USN/CVE). Installing them resolves the exposure.");

  // No packages member at all: partial, the data still whole.
  for (const json& bad : {json(nullptr), json::object(), json({{"data", nullptr}}), json({{"data", {{"note", "x"}}}}),
                          json({{"data", {{"packages", nullptr}}}})}) {
    // A null reply, missing data, null data, data without the member and a null member are all
    // treated alike. The caller still gets the full structure with a count of zero, so it need not
    // test for missing parts.
    const json p = compliance::vulnerabilities_from(bad, {}).value;
    EXPECT_EQ(p["_availability"]["status"], "partial") << bad;
    EXPECT_EQ(p["_availability"]["reason"], "APT update information unavailable");
    EXPECT_EQ(p["data"]["confirmed"]["count"], 0);
    EXPECT_EQ(p["data"]["suspicious"], json::array());
  }
  // A packages member that is not an array is present: available with no rows.
  const json odd = compliance::vulnerabilities_from({{"data", {{"packages", "x"}}}}, {}).value;
  // The contrast with the null member above: only null or absence makes the reply partial, while a
  // value of the wrong type simply yields no rows.
  EXPECT_EQ(odd["_availability"]["status"], "available");
  EXPECT_EQ(odd["data"]["confirmed"]["count"], 0);
}

TEST(ComplianceVulnerabilities, ProReader) {
  const std::string install =
      "Install ubuntu-pro-client (pro) to see ESM coverage and universe packages without security maintenance.";
  // One row of the table. The run is stored as a result type, so a finished run and an error fit
  // the same field, and "what" names the row when it fails.
  struct Case {
    const char* what;
    bool installed;
    core::AppResult<CommandOutput> run;
    json pro;
    std::string note;
  };
  // A missing client is decided before the run is looked at, so the valid output in the first row
  // is ignored. A non-zero exit also discards valid output and takes the first line of standard
  // error without its carriage return; with no such line the note ends after the colon. Exit 0
  // with unreadable output gives null and no note. An array parses, so it gives the object with
  // empty members, and a "packages" value that is not an array gives no pending entries but keeps
  // the summary.
  const Case cases[] = {
      {"missing", false, vu_ran("{}", "", 0), nullptr, install},
      {"time-out", true, core::AppError::make(core::ErrorCode::Timeout, "pro timed out after 40s"), nullptr,
       "pro timed out after 40s"},
      {"two error lines", true, vu_ran("{\"summary\":1}", "Error: not root\r\nsecond line\n", 1), nullptr,
       "pro security-status failed: Error: not root"},
      {"silent failure", true, vu_ran("", "", 2), nullptr, "pro security-status failed: "},
      {"empty output", true, vu_ran("", "", 0), nullptr, ""},
      {"not JSON", true, vu_ran("{\"summary\": 1} trailing", "", 0), nullptr, ""},
      {"array", true, vu_ran(" [1, 2]\n", "", 0),
       json({{"summary", nullptr}, {"esm_pending", json::array()}, {"livepatch", nullptr}}), ""},
      {"no packages", true, vu_ran("{\"summary\":{\"a\":1},\"packages\":{}}", "", 0),
       json({{"summary", {{"a", 1}}}, {"esm_pending", json::array()}, {"livepatch", nullptr}}), ""},
  };
  for (const auto& c : cases) {
    const auto s = compliance::pro_status(c.installed, c.run);
    EXPECT_EQ(*s.pro, c.pro) << c.what;
    EXPECT_EQ(s.note, c.note) << c.what;
  }

  const std::string out = zorq_test::read_file(zorq_test::fixture("compliance/pro/security-status.json"));
  // Text on standard error does not matter when the exit code is 0, so the note must stay empty.
  const auto s = compliance::pro_status(true, vu_ran(out, "warning on stderr\n", 0));
  EXPECT_EQ(s.note, "");
  EXPECT_EQ((*s.pro)["summary"]["num_universe_packages"], 88);
  EXPECT_EQ((*s.pro)["livepatch"], json({{"fixed_cves", json::array()}}));
  // Pending and attach-related entries only, in the client's order.
  EXPECT_EQ((*s.pro)["esm_pending"], json::parse(R"J([
      {"package":"libzip4","fixed_in":"1.7.3-1ubuntu2+esm1","service":"esm-apps","status":"pending_attach"},
      {"package":"imagemagick","fixed_in":"8:6.9.11.60+dfsg-1.3ubuntu0.22.04.5+esm1","service":"esm-apps","status":"pending_enable"},
      {"package":"libexif12","fixed_in":null,"service":"esm-apps","status":"upgrade_unavailable_not_attached"}
    ])J"));

  // The reply carries the reader's result as it is.
  const json e = compliance::vulnerabilities_from({{"data", {{"packages", json::array()}}}}, s).value;
  // Uses the status read from the fixture above, which ties the reader and the reply builder
  // together.
  EXPECT_EQ(e["data"]["pro"], *s.pro);
  EXPECT_EQ(e["data"]["pro_note"], "");
}

// The handler finds and runs the client itself: missing, failing and answering.
TEST(ComplianceVulnerabilities, FakeClient) {
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  // Made once, before any client exists, and reused for all three queries. The client must
  // therefore be looked for on each call and not once when the host is created.
  const core::Host host = tools.host();
  json d = compliance::vulnerabilities(host).value["data"];
  EXPECT_EQ(d["pro"], nullptr);
  EXPECT_EQ(d["pro_note"],
            "Install ubuntu-pro-client (pro) to see ESM coverage and universe packages without security maintenance.");

  // Prints two lines to standard error, of which only the first may reach the note.
  tools.add("pro", "echo 'first problem' >&2\necho 'second problem' >&2\nexit 1\n");
  d = compliance::vulnerabilities(host).value["data"];
  EXPECT_EQ(d["pro_note"], "pro security-status failed: first problem");
  // This is the whole call log: one query runs the client exactly once, and with these arguments.
  EXPECT_EQ(tools.calls(), "pro security-status --format json\n");

  // Replaces the failing client with one that prints the fixture. The single quotes keep a path
  // with spaces in one piece.
  tools.add("pro", "cat '" + zorq_test::fixture("compliance/pro/security-status.json").string() + "'\n");
  d = compliance::vulnerabilities(host).value["data"];
  EXPECT_EQ(d["pro_note"], "");
  // The same file as in ProReader, so these are the three entries spelled out there.
  EXPECT_EQ(d["pro"]["esm_pending"].size(), 3u);
}

// Random client output never crashes the reader, and whatever parses gives an object.
TEST(ComplianceVulnerabilities, RandomClientOutput) {
  // The fixed seed gives the same sequence of outputs in every run, so a failing round can be
  // repeated.
  std::mt19937 rng(124);
  // Mostly JSON tokens, so that some rounds form valid documents, together with a byte that is not
  // valid UTF-8 and must not make the reader throw.
  const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"packages\"", "\"status\"", "\"pending\"",
                                "\"summary\"", "1", "null", " ", "\xff", "\"attached\"", "\"livepatch\""};
  for (int round = 0; round < 3000; ++round) {
    std::string out;
    // From 0 to 29 pieces, so empty output is among the cases.
    const size_t n = rng() % 30;
    for (size_t i = 0; i < n; ++i) out += pieces[rng() % std::size(pieces)];
    const auto s = compliance::pro_status(true, vu_ran(out, "", 0));
    // The type is tested before the member is read, because indexing a value that is neither null
    // nor an object by name would throw.
    EXPECT_TRUE(s.pro->is_null() || (s.pro->is_object() && (*s.pro)["esm_pending"].is_array())) << out;
    // The exit code is 0 in each round, and unreadable output alone must not produce a note.
    EXPECT_EQ(s.note, "");
  }
}

}  // namespace
