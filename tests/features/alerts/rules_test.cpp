// The alert rules as the Alerts page saves and shows them: the save rule of
// every field and the masked webhook view.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/history.hpp"
#include "features/alerts/rules.hpp"
#include "modules/notifications/rules.hpp"
#include "support/notifications.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {

// The functions are called directly here, so a test can look at the result's error fields and
// compare the masked view with what load_rules reads from the store.
class AlertRules : public notif_test::NotifTest {
 protected:
  // The defaults as "alerts.rules" shows them, with some fields replaced.
  static json with(const json& patch) {
    // This is the view at the time of the call. Once an address has been stored, it holds the
    // masked form unless the patch puts another in its place.
    json r = alerts::rules();
    r.erase("webhook_set");
    // A key with a leading "-" and a null value removes the field named after the dash, so
    // "-desktop" drops "desktop". A null under a plain key is kept as a null, which is why this is
    // not a merge patch.
    for (const auto& [k, v] : patch.items()) {
      if (v.is_null() && k.starts_with("-"))
        r.erase(k.substr(1));
      else
        r[k] = v;
    }
    return json{{"rules", r}};
  }
  fs::path file() const { return cfg_ / "alert-rules.json"; }
};

}  // namespace

TEST_F(AlertRules, DefaultsWhenNothingIsStored) {
  json v = alerts::rules();
  EXPECT_EQ(v["webhook_set"], false);
  EXPECT_TRUE(v["webhook_url"].is_null());
  ASSERT_EQ(v["categories"].size(), 17u);
  // Every category is on until the user turns it off, and the key is printed so a failure names
  // the category.
  for (const auto& [k, on] : v["categories"].items()) EXPECT_EQ(on, true) << k;
  EXPECT_EQ(v["cpu_high_pct"], 90.0);
  EXPECT_EQ(v["cooldown_minutes"], 60);
  EXPECT_EQ(v["escalate_after_hours"], 24);
  // Reading the defaults must not write them to disk.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(AlertRules, RefusalsNameTheirRuleAndWriteNothing) {
  const std::string webhook = "Webhook URL must be https:// (or http://localhost for local relays)";
  std::string long_url = "https://h.example/" + std::string(501 - 18, 'a');
  ASSERT_EQ(long_url.size(), 501u);
  struct Case {
    json patch;
    std::string message;
  } cases[] = {
      {{{"webhook_url", "http://example.com/x"}}, webhook},
      {{{"webhook_url", "https://hooks.example.com"}}, webhook},
      {{{"webhook_url", "ftp://files.example.com/x"}}, webhook},
      {{{"webhook_url", "https://hooks.example.com/x\n"}}, webhook},  // "$" is the very end
      {{{"webhook_url", "https://hooks.example.com/a\nheader = \"X: y\""}}, webhook},
      {{{"webhook_url", "https://hooks.example.com/a b"}}, webhook},
      {{{"webhook_url", "http://localhost.example.net/"}}, webhook},
      {{{"webhook_url", "https://hooks.example.com:\u0663\u0660/x"}}, webhook},  // Arabic-Indic digits
      {{{"webhook_url", long_url}}, webhook},
      {{{"webhook_min", "Warning"}}, "Webhook severity must be info, warning or critical"},
      {{{"webhook_min", ""}}, "Webhook severity must be info, warning or critical"},
      {{{"quiet_start", ""}}, "Quiet hours must be HH:MM"},
      {{{"quiet_end", "7:00"}}, "Quiet hours must be HH:MM"},
      {{{"quiet_start", "22:00\n"}}, "Quiet hours must be HH:MM"},
      {{{"email_to", "ann@example"}}, "Invalid email"},
      {{{"email_to", "ann smith@example.com"}}, "Invalid email"},
      {{{"email_to", "ann@example.com\n"}}, "Invalid email"},
      {{{"cpu_high_pct", 100.1}}, "Threshold out of range"},
      {{{"cpu_high_pct", 49.9}}, "Threshold out of range"},
      {{{"disk_free_pct", 0.5}}, "Threshold out of range"},
      {{{"temp_high_c", 110.5}}, "Threshold out of range"},
      // The first failing step answers: the webhook is checked before the thresholds.
      {{{"webhook_url", "http://example.com/x"}, {"cpu_high_pct", 1}}, webhook},
      {{{"-desktop", nullptr}}, "Invalid rules: missing field `desktop`"},
      {{{"cpu_high_pct", "90"}}, "Invalid rules: `cpu_high_pct`: invalid type: string, expected a number"},
      {{{"cooldown_minutes", -1}}, "Invalid rules: `cooldown_minutes`: invalid value: -1, expected an integer from 0 "
                                   "to 18446744073709551615"},
  };
  for (const auto& c : cases) {
    // No case is ever stored, so each patch is laid over the same defaults and the cases do not
    // depend on one another.
    auto r = alerts::save_rules(with(c.patch));
    // This has to be an ASSERT, because the lines below read the error and there is none in a
    // successful result.
    ASSERT_FALSE(r.ok()) << c.patch.dump();
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, c.message) << c.patch.dump();
    EXPECT_FALSE(r.error().detail);
    EXPECT_FALSE(r.error().recovery);
  }
  // These have no usable rules object at all: null, an object without "rules", a null and a
  // string. They are refused as a whole, and since the end of the message depends on the type
  // found, only its start is compared.
  for (const json& args : {json(), json::object(), json{{"rules", nullptr}}, json{{"rules", "x"}}}) {
    auto r = alerts::save_rules(args);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.starts_with("Invalid rules: invalid type: ")) << r.error().message;
  }
  EXPECT_FALSE(fs::exists(file()));
  // A refused save must not appear in the audit log as if the rules had changed.
  EXPECT_TRUE(core::history::audit_log().read_recent(10).empty());
}

TEST_F(AlertRules, AcceptedValuesAtTheirEdges) {
  // 482 letters after the 18 characters of the prefix make exactly 500, the longest address
  // accepted.
  std::string url500 = "https://h.example/" + std::string(500 - 18, 'a');
  // Unlike the refusals, these cases build on one another, because each save is stored and the
  // next starts from the view it leaves. After the 500 character address, the later patches send
  // its masked form back, and that has to be accepted as well.
  const json cases[] = {
      {{"webhook_url", "http://localhost/x"}},
      {{"webhook_url", "http://127.0.0.1:8080/"}},
      {{"webhook_url", "http://localhost:9/relay?to=ops#x"}},
      {{"webhook_url", "https://hooks.example.com:8443/services/T0/B1/x"}},
      {{"webhook_url", url500}},
      {{"webhook_min", "info"}},
      {{"quiet_start", "22:00"}, {"quiet_end", "07:00"}},
      {{"quiet_start", "99:99"}},  // only the shape is checked
      {{"email_to", "ann@mail.example.com"}},
      {{"cpu_high_pct", 50}, {"disk_free_pct", 1}, {"temp_high_c", 50}},
      {{"cpu_high_pct", 100}, {"disk_free_pct", 50}, {"temp_high_c", 110}},
      {{"mem_high_pct", 1000}, {"battery_low_pct", -3}},  // no limits on the others
      {{"-quiet_start", nullptr}, {"-webhook_min", nullptr}},
  };
  for (const auto& patch : cases) {
    auto r = alerts::save_rules(with(patch));
    ASSERT_TRUE(r.ok()) << patch.dump() << ": " << r.error().message;
    // The rules are loaded again from the store, so the comparison is with what was kept, not with
    // the reply, where an address would be masked.
    json stored = notifications::load_rules().serialize_value();
    for (const auto& [k, v] : patch.items()) {
      // A removed field has no value to compare. What counts is that the save goes through without
      // quiet_start and webhook_min, whereas a missing desktop is refused.
      if (k.starts_with("-")) continue;
      EXPECT_EQ(stored[k], v) << k;
    }
  }
}

TEST_F(AlertRules, MaskedAddressKeepsTheSecretAndEmptyRemovesIt) {
  auto saved = alerts::save_rules(with({{"webhook_url", "https://hooks.example.com/T0/SECRET"}}));
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  // The reply to a save is masked in the same way as the view, so the path does not come back even
  // to the caller who just sent it.
  EXPECT_EQ(saved->value["data"]["webhook_url"], "https://hooks.example.com/\u2026");
  EXPECT_EQ(saved->value["data"]["webhook_set"], true);

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto audit = core::history::audit_log().read_recent(1);
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["event"], "alert_rules_saved");
  // The audit entry says only whether an email and a webhook are set, not what they are.
  EXPECT_EQ(audit[0]["detail"], json({{"email", false}, {"webhook", true}}));

  // The view handed out, saved back as it is (webhook_set included).
  json view = alerts::rules();
  ASSERT_TRUE(alerts::save_rules(json{{"rules", view}}).ok());
  // load_rules gives the full address, which the delivery needs; alerts::rules gives the masked
  // one.
  EXPECT_EQ(notifications::load_rules().webhook_url, "https://hooks.example.com/T0/SECRET");
  EXPECT_NE(zorq_test::read_file(file()).find("SECRET"), std::string::npos);
  EXPECT_EQ(alerts::rules()["webhook_set"], true);

  // An empty address means "remove", in contrast to the masked one, which means "keep".
  ASSERT_TRUE(alerts::save_rules(with({{"webhook_url", ""}})).ok());
  EXPECT_FALSE(notifications::load_rules().webhook_url);
  EXPECT_EQ(alerts::rules()["webhook_set"], false);
  // A masked view with nothing stored saves no address.
  ASSERT_TRUE(alerts::save_rules(with({{"webhook_url", "https://hooks.example.com/\u2026"}})).ok());
  // There is no address to keep, and the mask must not be taken for one, so the field stays empty.
  EXPECT_FALSE(notifications::load_rules().webhook_url);
}
