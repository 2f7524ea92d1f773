// The compliance checklist over canned replies of its four sources.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/compliance/checklist.hpp"

namespace {
using nlohmann::json;

// The four sources wrap their data in this envelope. A null as data stands for a source that
// answered without any.
json cl_reply(json data) { return {{"_availability", {{"status", "available"}}}, {"data", std::move(data)}}; }

// The result and detail are JSON values and not strings, so that a test can also pass values of
// the wrong type.
json cl_score_check(const char* id, json result, json detail) {
  return {{"id", id}, {"check", "x"}, {"weight", 10}, {"result", std::move(result)}, {"detail", std::move(detail)},
          {"fix", ""}};
}

// A score whose nine checks pass, with the detail texts the score gives.
json cl_score() {
  // The tenth row, "exposed", fails on purpose: the checklist has no control for it, so it must
  // neither appear nor lower the counts.
  return cl_reply({{"score", 100},
                   {"checks",
                    {cl_score_check("encryption", "pass", "LUKS volume(s) present"),
                     cl_score_check("firewall", "pass", "UFW ENABLED=true"),
                     cl_score_check("sec-updates", "pass", "0 pending"),
                     cl_score_check("auto-updates", "pass", "enabled"),
                     cl_score_check("apparmor", "pass", "Y"),
                     cl_score_check("secureboot", "pass", "SecureBoot enabled"),
                     cl_score_check("lock", "pass", "true"),
                     cl_score_check("ssh", "pass", "not running"),
                     cl_score_check("perms", "pass", "ok"),
                     cl_score_check("exposed", "fail", "2 exposed")}}});
}

// The products may be any JSON value, and the status is given separately, so the two can be made
// to disagree.
json cl_products(json products, const char* status) {
  return cl_reply({{"products", std::move(products)}, {"status", status}, {"note", "n"}});
}

// The release and date are the same for every status, so a change in the control's result can only
// come from the status.
json cl_lifecycle(const char* status) {
  return cl_reply({{"status", status}, {"release", "24.04 LTS"}, {"standard_support_ends", "2029-05-31"}});
}

// A null status leaves that check's row out, and a null passed or total leaves out its key. The
// defaults 2 and 6 do not follow from the statuses given, which shows that the checklist quotes
// the reply's numbers and does not count the rows itself.
json cl_password(const char* quality, const char* minlen, const char* lockout, json passed = 2, json total = 6) {
  json checks = json::array();
  // The first element is written as a std::pair so that the type of the list can be deduced from
  // it; the plain braces after it then convert to the same type.
  for (auto [id, st] : {std::pair{"max_days", "pass"}, {"warn_age", "pass"}, {"hash", "pass"}, {"quality", quality},
                        {"minlen", minlen}, {"lockout", lockout}})
    if (st) checks.push_back({{"id", id}, {"check", "c"}, {"status", st}, {"detail", std::string(id) + " detail"},
                              {"fix", "f"}});
  json d = {{"checks", std::move(checks)}, {"note", "n"}};
  if (!passed.is_null()) d["passed"] = passed;
  if (!total.is_null()) d["total"] = total;
  return cl_reply(std::move(d));
}

// One line of id, status and evidence per control, so one string comparison covers the content and
// the order, and a mismatch shows the row. Empty evidence leaves a space at the end of the line.
std::string cl_rows(const json& d) {
  std::string out;
  for (const auto& c : d["controls"])
    out += c["id"].get<std::string>() + " " + c["status"].get<std::string>() + " " + c["evidence"].get<std::string>() +
           "\n";
  return out;
}

TEST(ComplianceChecklist, ControlTexts) {
  const json d =
      compliance::checklist(cl_score(), cl_products(json::array(), "none"), cl_lifecycle("supported"),
                            cl_password("warn", "warn", "warn"));
  std::string texts;
  for (const auto& c : d["controls"])
    texts += c["id"].get<std::string>() + "|" + c["area"].get<std::string>() + "|" + c["control"].get<std::string>() +
             "\n";
  // The order is part of the result: nine controls from the score, then antivirus from the
  // products, lifecycle, and last password and lockout, which share one source. Other tests rely
  // on it when they pick controls by index.
  EXPECT_EQ(texts,
            "encryption|Encryption|Data at rest is encrypted\n"
            "firewall|Network|Host firewall enabled\n"
            "sec-updates|Patching|No pending security updates\n"
            "auto-updates|Patching|Automatic security updates enabled\n"
            "apparmor|Hardening|Mandatory access control (AppArmor) enabled\n"
            "secureboot|Boot integrity|Secure Boot enabled\n"
            "lock|Access|Screen lock enabled\n"
            "ssh|Network|SSH server hardened or absent\n"
            "perms|Access|Sensitive file permissions\n"
            "antivirus|Endpoint protection|Endpoint protection product installed and running\n"
            "lifecycle|Patching|Operating system release is supported\n"
            "password|Access|Password complexity enforced\n"
            "lockout|Access|Account lockout configured\n");
  // A "warn" from the password source becomes a "fail" here, for the password as well as the
  // lockout. The evidence of the score controls is the detail text of their checks, unchanged.
  EXPECT_EQ(cl_rows(d),
            "encryption pass LUKS volume(s) present\n"
            "firewall pass UFW ENABLED=true\n"
            "sec-updates pass 0 pending\n"
            "auto-updates pass enabled\n"
            "apparmor pass Y\n"
            "secureboot pass SecureBoot enabled\n"
            "lock pass true\n"
            "ssh pass not running\n"
            "perms pass ok\n"
            "antivirus fail No endpoint protection product detected\n"
            "lifecycle pass 24.04 LTS · standard support until 2029-05-31\n"
            "password fail 2 of 6 password checks pass\n"
            "lockout fail lockout detail\n");
  // Of the 13 controls, antivirus, password and lockout fail, which leaves 10.
  EXPECT_EQ(d["passed"], 10);
  EXPECT_EQ(d["evaluated"], 13);
  // 10 of 13 is 76.9 percent, and the fraction is dropped.
  EXPECT_EQ(d["percent"], 76);
}

TEST(ComplianceChecklist, ScoreChecks) {
  json score = cl_score();
  auto& checks = score["data"]["checks"];
  // A result that is not exactly "pass" or "fail", such as "Pass" with a capital or the boolean
  // true, gives "unknown", while the detail is still shown as evidence.
  checks[0]["result"] = "unknown";
  checks[1]["result"] = "Pass";
  checks[2]["result"] = true;
  // A detail that is not a string gives empty evidence but leaves the result alone, so
  // auto-updates still passes.
  checks[3]["detail"] = 5;
  // A row that is not an object is passed over, so apparmor is treated as if it had no check.
  checks[4] = "not a row";
  // Erasing moves the later rows up by one: "lock" goes from index 6 to 5, where it is changed
  // below.
  checks.erase(5);  // secureboot gone
  // The first row of an id counts, not a later one.
  checks.push_back(cl_score_check("lock", "fail", "second"));
  // This is the first "lock" row. The evidence "true" expected below, and not "second", shows that
  // this row was used and not the one appended.
  checks[5]["result"] = "fail";
  const json d = compliance::checklist(score, cl_products(json::array(), "none"), cl_lifecycle("supported"),
                                       cl_password("pass", "pass", "pass"));
  // The text is cut off before the antivirus line, so only the nine controls drawn from the score
  // are compared.
  EXPECT_EQ(cl_rows(d).substr(0, cl_rows(d).find("antivirus")),
            "encryption unknown LUKS volume(s) present\n"
            "firewall unknown UFW ENABLED=true\n"
            "sec-updates unknown 0 pending\n"
            "auto-updates pass \n"
            "apparmor unknown \n"
            "secureboot unknown \n"
            "lock fail true\n"
            "ssh pass not running\n"
            "perms pass ok\n");

  // No score data at all: nine unknowns that do not count; the rest still do.
  for (const json& none : {json(nullptr), json("x"), cl_reply(nullptr), cl_reply({{"checks", "no"}})}) {
    // The score is in turn null, a plain string, an envelope with null data, and data whose checks
    // are not a list. None of these may throw, and all of them count as no checks.
    const json e = compliance::checklist(none, cl_products(json::array(), "none"), cl_lifecycle("esm_only"),
                                         cl_password("pass", "pass", "pass"));
    size_t unknown = 0;
    for (size_t i = 0; i < 9; ++i) {
      // The comparison adds 1 or 0, so the sum is the number of unknown controls.
      unknown += e["controls"][i]["status"] == "unknown";
      EXPECT_EQ(e["controls"][i]["evidence"], "");
    }
    EXPECT_EQ(unknown, 9u);
    // 13 less the nine unknown ones leaves four: antivirus, lifecycle, password and lockout. A
    // warning is evaluated but not passed, so 2 of 4 gives 50 percent.
    EXPECT_EQ(e["evaluated"], 4);
    EXPECT_EQ(e["passed"], 2);  // password and lockout; esm_only warns
    EXPECT_EQ(e["percent"], 50);
  }
}

TEST(ComplianceChecklist, ProductsAndLabels) {
  struct Case {
    json reply;
    const char* status;
    const char* evidence;
  };
  // The second product has the string "true" where a boolean belongs, and is therefore labelled as
  // not running.
  const json two = json::array({{{"product", "ClamAV"}, {"running", true}},
                                {{"product", "SentinelOne"}, {"running", "true"}}});
  // The status alone decides: "protected" passes although one product is not running, and
  // "Protected" with a capital fails. A missing or malformed product list leaves the evidence
  // empty, unlike an empty list, which gives the sentence about no product detected.
  const Case cases[] = {
      {cl_products(two, "protected"), "pass", "ClamAV (running), SentinelOne (not running)"},
      {cl_products(two, "installed_not_running"), "fail", "ClamAV (running), SentinelOne (not running)"},
      {cl_products(json::array({json::object(), 7}), "Protected"), "fail", " (not running),  (not running)"},
      {cl_reply({{"status", "protected"}}), "pass", ""},
      {cl_reply({{"products", "x"}, {"status", "none"}}), "fail", ""},
      {json::array(), "fail", ""},
  };
  for (const auto& c : cases) {
    const json d = compliance::checklist(cl_score(), c.reply, cl_lifecycle("supported"),
                                         cl_password("pass", "pass", "pass"));
    // Index 9 is antivirus, the first control after the nine from the score.
    EXPECT_EQ(d["controls"][9]["status"], c.status) << c.reply;
    EXPECT_EQ(d["controls"][9]["evidence"], c.evidence) << c.reply;
  }
  EXPECT_EQ(compliance::product_label({{"product", "ESET Endpoint Antivirus"}, {"running", false}}),
            "ESET Endpoint Antivirus (not running)");
  // The label of something that is not a product has an empty name, so it begins with the space
  // before the bracket.
  EXPECT_EQ(compliance::product_label(nullptr), " (not running)");
}

TEST(ComplianceChecklist, LifecycleAndPassword) {
  struct LcCase {
    json reply;
    const char* status;
    const char* evidence;
  };
  // "supported" passes, "ending_soon" and "esm_only" warn, "unsupported" fails, and anything else
  // is unknown, a different capital included. The evidence is built from the release and the date
  // apart from the status, with a wording of its own for each part that is missing or not a
  // string.
  const LcCase lc_cases[] = {
      {cl_lifecycle("supported"), "pass", "24.04 LTS · standard support until 2029-05-31"},
      {cl_lifecycle("ending_soon"), "warn", "24.04 LTS · standard support until 2029-05-31"},
      {cl_lifecycle("esm_only"), "warn", "24.04 LTS · standard support until 2029-05-31"},
      {cl_lifecycle("unsupported"), "fail", "24.04 LTS · standard support until 2029-05-31"},
      {cl_lifecycle("unknown"), "unknown", "24.04 LTS · standard support until 2029-05-31"},
      {cl_lifecycle("Supported"), "unknown", "24.04 LTS · standard support until 2029-05-31"},
      // Debian's partial reply: only the code name.
      {cl_reply({{"codename", "bookworm"}}), "unknown", "Release and end of support unknown"},
      {cl_reply({{"status", 1}, {"release", 24.04}}), "unknown", "Release and end of support unknown"},
      {cl_reply({{"release", "12"}, {"standard_support_ends", nullptr}}), "unknown", "12 · end of standard support unknown"},
      {cl_reply({{"standard_support_ends", "2028-06-30"}}), "unknown", "Standard support until 2028-06-30"},
  };
  for (const auto& c : lc_cases) {
    const json d = compliance::checklist(cl_score(), cl_products(json::array(), "none"), c.reply,
                                         cl_password("pass", "pass", "pass"));
    // Index 10 is the lifecycle control.
    EXPECT_EQ(d["controls"][10]["status"], c.status) << c.reply;
    EXPECT_EQ(d["controls"][10]["evidence"], c.evidence) << c.reply;
  }

  struct PwCase {
    json reply;
    const char* password;
    const char* evidence;
    const char* lockout;
  };
  // The password control passes only if both "quality" and "minlen" pass; the numbers in the
  // evidence have no say, so "2 of 6" can stand beside a pass elsewhere. Missing rows fail and do
  // not become unknown. The numbers are printed as JSON, so an absent one reads null and the
  // string "2" keeps its quotes.
  const PwCase pw_cases[] = {
      {cl_password("pass", "pass", "pass", 6, 6), "pass", "6 of 6 password checks pass", "pass"},
      {cl_password("warn", "pass", "pass"), "fail", "2 of 6 password checks pass", "pass"},
      {cl_password("pass", "warn", "warn"), "fail", "2 of 6 password checks pass", "fail"},
      {cl_password("pass", nullptr, nullptr, nullptr, nullptr), "fail", "null of null password checks pass", "fail"},
      {cl_password("pass", "", "pass", "2", 6.5), "fail", "\"2\" of 6.5 password checks pass", "pass"},
      {cl_reply(nullptr), "fail", "null of null password checks pass", "fail"},
  };
  for (const auto& c : pw_cases) {
    const json d = compliance::checklist(cl_score(), cl_products(json::array(), "none"), cl_lifecycle("supported"),
                                         c.reply);
    EXPECT_EQ(d["controls"][11]["status"], c.password) << c.reply;
    EXPECT_EQ(d["controls"][11]["evidence"], c.evidence) << c.reply;
    // The lockout is judged by its own row alone: in the second case the password fails while the
    // lockout passes.
    EXPECT_EQ(d["controls"][12]["status"], c.lockout) << c.reply;
  }
}

TEST(ComplianceChecklist, Counting) {
  // 7 passed of 12 evaluated rounds down to 58.
  json score = cl_score();
  auto& checks = score["data"]["checks"];
  // Three fails and one unknown leave five of the nine score controls passing; password and
  // lockout make it 7. Antivirus fails and the lifecycle warns, so both are evaluated but not
  // passed, and only the unknown one is left out: 13 less 1 is 12.
  checks[0]["result"] = "fail";
  checks[1]["result"] = "fail";
  checks[2]["result"] = "unknown";
  checks[3]["result"] = "fail";
  const json d = compliance::checklist(score, cl_products(json::array(), "none"), cl_lifecycle("esm_only"),
                                       cl_password("pass", "pass", "pass"));
  EXPECT_EQ(d["passed"], 7);
  EXPECT_EQ(d["evaluated"], 12);
  // 700 divided by 12 is 58.3, cut to 58.
  EXPECT_EQ(d["percent"], 58);

  const json e =
      compliance::compliance_data(cl_score(), json(), json(), json(), "host", nullptr, "2026-01-01T12:00:00+00:00");
  EXPECT_EQ(e["hostname"], "host");
  // A null os is handed through as null and not replaced by a text.
  EXPECT_EQ(e["os"], nullptr);
  EXPECT_EQ(e["framework"],
            "Baseline of common endpoint controls (CIS-style). It is a configuration self-assessment, not a certified "
            "CIS benchmark audit.");
  // The time is passed in by the caller, so the report can be compared without a clock.
  EXPECT_EQ(e["generated"], "2026-01-01T12:00:00+00:00");
  // Three of the sources are null here, and the list still has all 13 controls: a source without
  // data changes a control's status, not its presence.
  EXPECT_EQ(e["controls"].size(), 13u);
}

}  // namespace
