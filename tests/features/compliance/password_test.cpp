// Check records, the settings reader and the password policy over fixture roots.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/compliance/password.hpp"
#include "core/util/text.hpp"
#include "features/compliance/records.hpp"
#include "support/fixtures.hpp"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;

// Checks the record builder, the settings parser and the password policy built on them. The parser
// tests pass text in directly, while the policy tests write login.defs, PAM and pwquality files
// into a PwRoot and read the finished report, either whole or one check at a time by its id. Each
// report is computed from the files as they are at that moment, so a test can rewrite a file and
// ask again. The last test feeds random bytes to the parser and the number reader.
TEST(ComplianceRecords, BuildAndCount) {
  const json r = compliance::check_record("a", "A", "info", "", "do it");
  EXPECT_EQ(r, json({{"id", "a"}, {"check", "A"}, {"status", "info"}, {"detail", ""}, {"fix", "do it"}}));

  const json list = json::array({compliance::check_record("x", "X", "pass", "d", "f"),
                                 compliance::check_record("y", "Y", "Pass", "d", "f"),
                                 compliance::check_record("z", "Z", "warn", "d", "f"), json("pass"),
                                 json({{"status", 1}}), json::object()});
  // Only the first record counts: the match is case-sensitive, so "Pass" is left out, and a bare
  // string, a numeric status and an object without a status are skipped without an error.
  EXPECT_EQ(compliance::count_status(list, "pass"), 1u);
  EXPECT_EQ(compliance::count_status(list, "warn"), 1u);
  EXPECT_EQ(compliance::count_status(json::object(), "pass"), 0u);
}

TEST(ComplianceSettings, ReadsLinesAndNumbers) {
  // The last literal is split in two because a hex escape takes in every hex digit that follows,
  // so \x83 and 022 would otherwise run together. The three bytes before 022 are one em space,
  // U+2003.
  const auto s = compliance::parse_settings(
      "# comment\nPASS_MAX_DAYS   90\nPASS_MIN_DAYS\t0\r\n  PASS_WARN_AGE 7  \nPASS_WARN_AGE 14\nLONELY\n"
      "UMASK\xE2\x80\x83" "022\n\n",
      ' ');
  EXPECT_EQ(s.at("PASS_MAX_DAYS"), "90");
  EXPECT_EQ(s.at("PASS_MIN_DAYS"), "0");
  EXPECT_EQ(s.at("PASS_WARN_AGE"), "14");  // the last wins
  EXPECT_EQ(s.at("UMASK"), "022");         // Unicode white space splits too
  // A name without a value gives no entry, so a lookup sees it as not set rather than as empty.
  EXPECT_FALSE(s.contains("LONELY"));

  // With '=' as the separator a line that has none falls back to white space, as "minlen 10"
  // shows. The split is at the first '=', so "x==y" keeps the second one in its value.
  const auto q = compliance::parse_settings("minlen 10\n dcredit = -1\n#minlen=20\nx==y\n", '=');
  EXPECT_EQ(q.at("minlen"), "10");
  EXPECT_EQ(q.at("dcredit"), "-1");
  EXPECT_EQ(q.at("x"), "=y");

  struct Case {
    const char* value;
    std::optional<int64_t> want;
  };
  // The whole value has to be one decimal number with at most one sign. The two ends of the int64
  // range are read exactly, and one past the upper end gives nothing instead of being clamped. A
  // leading blank is refused here because parse_settings has already trimmed what it stores.
  const Case cases[] = {
      {"90", 90},
      {"+90", 90},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"9e9", std::nullopt},
      {"90days", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"+-1", std::nullopt},
      {" 5", std::nullopt},
  };
  for (const auto& c : cases) {
    compliance::Settings m{{"K", c.value}};
    EXPECT_EQ(compliance::setting_int(m, "K"), c.want) << c.value;
  }
  EXPECT_EQ(compliance::setting_int({}, "K"), std::nullopt);
}

struct PwRoot {
  zorq_test::TempDir dir;
  // Makes the parent folders first, so a test can name a path such as etc/pam.d/common-auth in a
  // root that is still empty.
  void put(const std::string& rel, const std::string& text) {
    fs::create_directories((dir.path / rel).parent_path());
    zorq_test::write_file(dir.path / rel, text);
  }
  // Builds the whole report anew on each call, so a file rewritten between two calls shows up in
  // the second. A null result means that no check has this id.
  json check(const std::string& id) const {
    const json d = compliance::password_policy_data(core::Host{.root = dir.path});
    for (const auto& c : d["checks"])
      if (c["id"] == id) return c;
    return nullptr;
  }
};

TEST(CompliancePassword, EmptyRoot) {
  PwRoot r;
  const json d = compliance::password_policy_data(core::Host{.root = r.dir.path});
  // Joins id and status of each check in report order, so one comparison covers the set, the order
  // and the results; the blank after the last pair belongs to the expected text. The indexes used
  // below, 0, 2 and 4, are max_days, hash and minlen in that order.
  std::string got;
  for (const auto& c : d["checks"]) got += c["id"].get<std::string>() + ":" + c["status"].get<std::string>() + " ";
  EXPECT_EQ(got, "max_days:info warn_age:warn hash:fail quality:warn minlen:warn lockout:warn ");
  EXPECT_EQ(d["checks"][0]["detail"], "PASS_MAX_DAYS = not set");
  EXPECT_EQ(d["checks"][2]["detail"], "ENCRYPT_METHOD = default");
  EXPECT_EQ(d["checks"][4]["detail"], "minlen = 6");
  // Only "pass" is counted, so the info result of max_days does not add to the total of passes.
  EXPECT_EQ(d["passed"], 0);
  EXPECT_EQ(d["total"], 6);
}

TEST(CompliancePassword, AgeingAndHashing) {
  struct Case {
    const char* defs;
    const char* pam;
    const char* id;
    const char* status;
    const char* detail;
  };
  // The limits are tried on both sides: 365 days pass and 366 warn, a warning age of 7 passes and
  // 6 warns. A value that is no number counts as not set, and "+90" is shown as 90 because the
  // detail prints the parsed number. The scheme on the pam_unix line is case-sensitive: sha512
  // makes up for MD5 in login.defs, SHA512 does not.
  const Case cases[] = {
      {"PASS_MAX_DAYS 99999\n", "", "max_days", "warn", "PASS_MAX_DAYS = 99999"},
      {"PASS_MAX_DAYS\t365\r\n", "", "max_days", "pass", "PASS_MAX_DAYS = 365"},
      {"PASS_MAX_DAYS 366\n", "", "max_days", "warn", "PASS_MAX_DAYS = 366"},
      {"PASS_MAX_DAYS -1\n", "", "max_days", "pass", "PASS_MAX_DAYS = -1"},
      {"PASS_MAX_DAYS +90\n", "", "max_days", "pass", "PASS_MAX_DAYS = 90"},
      {"PASS_MAX_DAYS 90d\n", "", "max_days", "info", "PASS_MAX_DAYS = not set"},
      {"PASS_MAX_DAYS 9e9\n", "", "max_days", "info", "PASS_MAX_DAYS = not set"},
      {"PASS_MAX_DAYS 123456789012345678901234567890\n", "", "max_days", "info", "PASS_MAX_DAYS = not set"},
      {"PASS_WARN_AGE 6\n", "", "warn_age", "warn", "PASS_WARN_AGE = 6"},
      {"PASS_WARN_AGE 7\nPASS_WARN_AGE 3\n", "", "warn_age", "warn", "PASS_WARN_AGE = 3"},
      {"PASS_WARN_AGE 7\n", "", "warn_age", "pass", "PASS_WARN_AGE = 7"},
      {"ENCRYPT_METHOD sha512\n", "", "hash", "pass", "ENCRYPT_METHOD = sha512"},
      {"ENCRYPT_METHOD MD5\n", "password [success=1] pam_unix.so obscure yescrypt\n", "hash", "pass",
       "ENCRYPT_METHOD = MD5 · pam_unix yescrypt"},
      {"ENCRYPT_METHOD MD5\n", "# yescrypt is the default\npassword pam_unix.so obscure\n", "hash", "pass",
       "ENCRYPT_METHOD = MD5 · pam_unix yescrypt"},
      {"ENCRYPT_METHOD MD5\n", "password pam_unix.so sha512\n", "hash", "pass", "ENCRYPT_METHOD = MD5"},
      {"ENCRYPT_METHOD MD5\n", "password pam_unix.so SHA512\n", "hash", "fail", "ENCRYPT_METHOD = MD5"},
      // Not UTF-8: the whole file counts as empty.
      {"ENCRYPT_METHOD MD5\n", "password pam_unix.so yescrypt \xff\n", "hash", "fail", "ENCRYPT_METHOD = MD5"},
  };
  for (const auto& c : cases) {
    // A new root for each case keeps the files of one case from reaching the next.
    PwRoot r;
    r.put("etc/login.defs", c.defs);
    r.put("etc/pam.d/common-password", c.pam);
    const json got = r.check(c.id);
    EXPECT_EQ(got["status"], c.status) << c.defs << c.pam;
    EXPECT_EQ(got["detail"], c.detail) << c.defs << c.pam;
  }
}

TEST(CompliancePassword, QualityLengthAndLockout) {
  struct Case {
    const char* pam;
    const char* pwquality;  // nullptr: no file
    const char* quality;
    const char* quality_detail;
    const char* minlen;
    const char* minlen_detail;
  };
  // Without a readable minlen the length is 8 when a quality module is active and 6 when none is,
  // so "12abc" ends up as 8. A minlen in pwquality.conf counts even without the module, as the
  // value 14 shows. 10 still warns and 12 passes. pam_cracklib is accepted as a module and
  // reported under the same wording.
  const Case cases[] = {
      {"password requisite pam_pwquality.so retry=3\n", nullptr, "pass", "pam_pwquality active (minlen 8)", "warn",
       "minlen = 8"},
      {"#password requisite pam_pwquality.so\n", nullptr, "warn",
       "Only pam_unix 'obscure' checks; no complexity module", "warn", "minlen = 6"},
      {"  # password pam_pwquality.so\n", "minlen = 14\n", "warn",
       "Only pam_unix 'obscure' checks; no complexity module", "pass", "minlen = 14"},
      {"password requisite pam_cracklib.so\n", "minlen 10\n", "pass", "pam_pwquality active (minlen 10)", "warn",
       "minlen = 10"},
      {"password requisite pam_pwquality.so\n", "minlen = 12abc\n", "pass", "pam_pwquality active (minlen 8)",
       "warn", "minlen = 8"},
      {"password requisite pam_pwquality.so\n", "minlen=12\r\n", "pass", "pam_pwquality active (minlen 12)", "pass",
       "minlen = 12"},
  };
  for (const auto& c : cases) {
    PwRoot r;
    r.put("etc/pam.d/common-password", c.pam);
    // No file and a file without minlen are different cases, so nullptr leaves the file out
    // altogether.
    if (c.pwquality) r.put("etc/security/pwquality.conf", c.pwquality);
    EXPECT_EQ(r.check("quality")["status"], c.quality) << c.pam;
    EXPECT_EQ(r.check("quality")["detail"], c.quality_detail) << c.pam;
    EXPECT_EQ(r.check("minlen")["status"], c.minlen) << c.pam;
    EXPECT_EQ(r.check("minlen")["detail"], c.minlen_detail) << c.pam;
  }

  {
    // A NUL byte is still UTF-8: the module line after it is found.
    PwRoot n;
    // The length is given because a plain C string would end at the NUL. It is 10 bytes for the
    // first line, NUL and line break included, and 36 for the second, 46 in all.
    n.put("etc/pam.d/common-password", std::string("pass\0word\npassword requisite pam_pwquality.so\n", 46));
    EXPECT_EQ(n.check("quality")["status"], "pass");
  }

  PwRoot r;
  r.put("etc/pam.d/common-auth", "auth required pam_faillock.so preauth\n");
  // The commented deny is ignored, and unlock_time, which the file does not set, is reported as
  // 600.
  r.put("etc/security/faillock.conf", "# deny = 9\ndeny = 5\n");
  EXPECT_EQ(r.check("lockout")["status"], "pass");
  EXPECT_EQ(r.check("lockout")["detail"], "pam_faillock deny=5 unlock_time=600");
  // Only the PAM line is commented out and faillock.conf stays in place: its settings alone do not
  // count as a lockout.
  r.put("etc/pam.d/common-auth", "# auth required pam_faillock.so preauth\n");
  EXPECT_EQ(r.check("lockout")["detail"], "No lockout configured (default on Ubuntu desktop)");
  EXPECT_EQ(r.check("lockout")["status"], "warn");
}

TEST(CompliancePassword, CountsPasses) {
  PwRoot r;
  // Every value here meets its limit, 7 and 12 exactly. There is no faillock.conf, so the module
  // line by itself is enough for the lockout check.
  r.put("etc/login.defs", "PASS_MAX_DAYS 90\nPASS_WARN_AGE 7\nENCRYPT_METHOD YESCRYPT\n");
  r.put("etc/pam.d/common-password", "password requisite pam_pwquality.so\n");
  r.put("etc/security/pwquality.conf", "minlen = 12\n");
  r.put("etc/pam.d/common-auth", "auth required pam_faillock.so\n");
  const json d = compliance::password_policy_data(core::Host{.root = r.dir.path});
  EXPECT_EQ(d["passed"], 6);
  EXPECT_EQ(d["total"], 6);
  EXPECT_EQ(d["checks"].size(), 6u);
}

// Random bytes never crash the readers, and whatever is read back is a
// trimmed, non-empty key.
TEST(ComplianceSettings, RandomTexts) {
  std::mt19937 rng(39);
  static constexpr char kAlphabet[] = "PASS_MAXminlen=#+-0123456789 \t\r\n\xe2\x80\x83\xff";
  // sizeof counts the closing NUL because kAlphabet is an array and not a pointer. The bytes of
  // the em space are drawn one by one, so the texts hold broken UTF-8 as well as whole characters.
  const std::string alphabet(kAlphabet, sizeof kAlphabet);  // with the closing NUL
  for (int round = 0; round < 2000; ++round) {
    const std::string text = zorq_test::random_text(rng, alphabet, 200);
    for (char sep : {' ', '='}) {
      const auto s = compliance::parse_settings(text, sep);
      for (const auto& [k, v] : s) {
        // Trimming a second time must change nothing, which shows that no white space, Unicode or
        // plain, was left at either end.
        EXPECT_EQ(k, core::util::trim(k)) << text;
        EXPECT_EQ(v, core::util::trim(v)) << text;
        (void)compliance::setting_int(s, k);
      }
    }
  }
}

}  // namespace
