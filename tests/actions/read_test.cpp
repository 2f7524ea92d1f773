// Reading failures: the exact texts, and which failure wins when several apply.
#include <string>

#include <gtest/gtest.h>

#include "actions/action.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

using actions::Action;

namespace {

std::string failure(const std::string& text) {
  auto parsed = core::json_io::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  if (!parsed) return "<unparsable>";
  auto r = Action::deserialize(*parsed);
  if (r) return "<read>";
  EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
  return r.error().message;
}

std::string all_kinds_expected() {
  std::string names = zorq_test::read_file(zorq_test::fixture("actions/kind_names.txt"));
  std::string out = "one of ";
  std::size_t pos = 0;
  bool first = true;
  while (pos < names.size()) {
    auto nl = names.find('\n', pos);
    if (!first) out += ", ";
    out += "`" + names.substr(pos, nl - pos) + "`";
    first = false;
    pos = nl + 1;
  }
  return out;
}

}  // namespace

TEST(ActionRead, FailureTexts) {
  struct Case {
    const char* in;
    const char* message;
  } cases[] = {
      // The form of the whole value.
      {R"("apt_clean")", R"(invalid type: string "apt_clean", expected internally tagged enum Action)"},
      {"null", "invalid type: null, expected internally tagged enum Action"},
      {"7", "invalid type: integer `7`, expected internally tagged enum Action"},
      {"-7", "invalid type: integer `-7`, expected internally tagged enum Action"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Action"},
      {"2.5", "invalid type: floating point `2.5`, expected internally tagged enum Action"},
      // The kind.
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"Kind":"apt_clean"})", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"([null])", "invalid type: null, expected variant identifier"},
      {R"([["apt_clean"]])", "invalid type: sequence, expected variant identifier"},
      {R"({"kind":{}})", "invalid type: map, expected variant identifier"},
      // The kind wins over any field, whatever the order of the entries.
      {R"({"aaa":1,"kind":5,"zzz":2})", "invalid type: integer `5`, expected variant identifier"},
      // Missing required fields, in declared order, after all entries were read.
      {R"({"kind":"mount"})", "missing field `device`"},
      {R"({"kind":"backup_restore","job_id":"j"})", "missing field `snapshot`"},
      {R"({"kind":"backup_run","0":"x"})", "missing field `job_id`"},
      {R"({"kind":"apt_hold","Package":"vim","package ":"vim","packages":"vim","hold":true})",
       "missing field `package`"},
      {R"({"kind":"apt_install"})", "missing field `packages`"},
      {R"({"kind":"user_create","name":"a","full_name":"A"})", "missing field `admin`"},
      {R"({"kind":"snap_switch","name":"x"})", "missing field `channel`"},
      // Field types.
      {R"({"kind":"apt_install","packages":"vim"})",
       R"(invalid type: string "vim", expected a sequence)"},
      {R"({"kind":"apt_install","packages":["vim",1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"kind":"user_create","name":"a","full_name":"A","admin":null})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"set_auto_updates","enabled":true,"download":null})",
       "invalid type: null, expected a boolean"},
      {R"({"kind":"mount","device":null})", "invalid type: null, expected a string"},
      {R"({"kind":"wifi_connect","ssid":"x","password":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"kind":"display_apply","connector":"c","mode_id":"m","scale":"2","transform":0})",
       R"(invalid type: string "2", expected f64)"},
      {R"({"kind":"display_apply","connector":"c","mode_id":"m","scale":null,"transform":0})",
       "invalid type: null, expected f64"},
      // Entries are met in key order: "admin" fails before "name".
      {R"({"kind":"user_create","name":5,"admin":"yes","full_name":"A"})",
       R"(invalid type: string "yes", expected a boolean)"},
      // A bad field wins over a missing one.
      {R"({"kind":"backup_restore","paths":7})", "invalid type: integer `7`, expected a sequence"},
      // Integer ranges.
      {R"({"kind":"process_signal","pid":-1,"signal":"term"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"process_signal","pid":1.0,"signal":"term"})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"kind":"process_signal","pid":4294967296,"signal":"term"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"process_signal","pid":1e3,"signal":"term"})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"kind":"process_signal","pid":"1","signal":"term"})",
       R"(invalid type: string "1", expected u32)"},
      {R"({"kind":"process_renice","pid":1,"nice":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"kind":"process_renice","pid":1,"nice":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"kind":"process_renice","pid":1,"nice":0.5})",
       "invalid type: floating point `0.5`, expected i32"},
      {R"({"kind":"disk_benchmark","dir":"/tmp","size_mb":-4})",
       "invalid value: integer `-4`, expected u64"},
      {R"({"kind":"disk_benchmark","dir":"/tmp","size_mb":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"kind":"process_signal","pid":100000.0,"signal":"term"})",
       "invalid type: floating point `100000.0`, expected u32"},
      {R"({"kind":"process_signal","pid":-0.0001,"signal":"term"})",
       "invalid type: floating point `-0.0001`, expected u32"},
      {R"({"kind":"cron_toggle","line_no":-1,"enabled":true})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"kind":"cron_toggle","line_no":true,"enabled":true})",
       "invalid type: boolean `true`, expected usize"},
      // Operation enums.
      {R"({"kind":"service","unit":"a","op":"reset-failed"})",
       "unknown variant `reset-failed`, expected one of `start`, `stop`, `restart`, `reload`, "
       "`enable`, `disable`, `mask`, `unmask`, `reset_failed`"},
      {R"({"kind":"service","unit":"a","op":"Stop"})",
       "unknown variant `Stop`, expected one of `start`, `stop`, `restart`, `reload`, `enable`, "
       "`disable`, `mask`, `unmask`, `reset_failed`"},
      {R"({"kind":"process_signal","pid":2,"signal":""})",
       "unknown variant ``, expected one of `term`, `kill`, `stop`, `cont`, `hup`"},
      {R"({"kind":"process_signal","pid":2,"signal":" stop"})",
       "unknown variant ` stop`, expected one of `term`, `kill`, `stop`, `cont`, `hup`"},
      {R"({"kind":"docker","id":"c","op":"delete"})",
       "unknown variant `delete`, expected one of `start`, `stop`, `restart`, `pause`, "
       "`unpause`, `remove`"},
      {R"({"kind":"vm","name":"v","op":"force-off"})",
       "unknown variant `force-off`, expected one of `start`, `shutdown`, `reboot`, "
       "`force_off`, `suspend`, `resume`"},
      {R"({"kind":"process_signal","pid":2,"signal":{"kill":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"kind":"process_signal","pid":2,"signal":{"kill":[]}})",
       "invalid type: sequence, expected unit"},
      {R"({"kind":"process_signal","pid":2,"signal":{"nope":1}})",
       "unknown variant `nope`, expected one of `term`, `kill`, `stop`, `cont`, `hup`"},
      {R"({"kind":"process_signal","pid":2,"signal":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":"process_signal","pid":2,"signal":{"kill":null,"term":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":"process_signal","pid":2,"signal":3})",
       "invalid type: integer `3`, expected string or map"},
      {R"({"kind":"process_signal","pid":2,"signal":null})",
       "invalid type: null, expected string or map"},
      // The manifest carried whole.
      {R"({"kind":"install_from_manifest","manifest":"x"})",
       R"(invalid type: string "x", expected struct Manifest)"},
      {R"({"kind":"install_from_manifest","manifest":{"apt":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"kind":"install_from_manifest","manifest":{"snap":[{"channel":"stable"}]}})",
       "missing field `name`"},
      // Array form: too short, too long.
      {R"(["snap_connect","plug"])",
       "invalid length 2, expected struct variant Action::SnapConnect with 3 elements"},
      {R"(["backup_run"])", "invalid length 0, expected struct variant Action::BackupRun with 1 element"},
      {R"(["ufw_rule","allow"])",
       "invalid length 1, expected struct variant Action::UfwRule with 4 elements"},
      {R"(["backup_run","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["apt_hold","vim",true,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["apt_clean",null])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["apt_upgrade",[],1])", "invalid length 2, expected 1 element in sequence"},
      // Elements are read before the surplus is counted.
      {R"(["apt_hold",1,true,1])", "invalid type: integer `1`, expected a string"},
      {R"(["set_auto_updates",true,null])", "invalid type: null, expected a boolean"},
      // Description escapes.
      {R"({"kind":"mount","device":["a\"b\\c\n"]})", "invalid type: sequence, expected a string"},
      {R"("a\"b\\c\n\u0001")",
       R"(invalid type: string "a\"b\\c\n\u0001", expected internally tagged enum Action)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.in), c.message) << c.in;
}

TEST(ActionRead, UnknownKindListsAllKindsInOrder) {
  const std::string expected = all_kinds_expected();
  EXPECT_EQ(expected.rfind("one of `apt_update_index`, `apt_install`, `apt_remove`", 0), 0u);
  EXPECT_NE(expected.find("`diagnostic_bundle`, `privileged_read`"), std::string::npos);
  for (const char* name : {"AptClean", "APT_CLEAN", "", " apt_clean", "apt_clean "}) {
    core::json v = {{"kind", name}};
    auto r = Action::deserialize(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "unknown variant `" + std::string(name) + "`, expected " + expected);
    // The array form checks its first element the same way.
    auto ra = Action::deserialize(core::json::array({name, 1}));
    ASSERT_FALSE(ra.ok());
    EXPECT_EQ(ra.error().message, r.error().message);
  }
}

TEST(ActionRead, CommandArgumentErrors) {
  auto ok = actions::action_arg(core::json{{"action", {{"kind", "apt_clean"}}}}, "action_preview");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->kind(), "apt_clean");

  auto mount = actions::action_arg(core::json{{"action", {{"kind", "mount"}}}}, "action_preview");
  ASSERT_FALSE(mount.ok());
  EXPECT_EQ(mount.error().message,
            "invalid args `action` for command `action_preview`: missing field `device`");

  auto no_kind = actions::action_arg(core::json{{"action", core::json::object()}}, "action_execute");
  EXPECT_EQ(no_kind.error().message,
            "invalid args `action` for command `action_execute`: missing field `kind`");

  for (const auto& args : {core::json::object(), core::json::array(), core::json()}) {
    auto missing = actions::action_arg(args, "action_execute");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message,
              "invalid args `action` for command `action_execute`: command action_execute "
              "missing required key action");
  }
}

TEST(ActionRead, TextReaderRefusesDuplicateKeys) {
  auto r = Action::from_text(R"({"kind":"mount","device":"a","device":"b"})");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("duplicate field `device`"), std::string::npos);
  EXPECT_FALSE(Action::from_text("{\"kind\":\"mount\"").ok());
  EXPECT_TRUE(Action::from_text(" {\"kind\":\"apt_clean\"}\n").ok());
}
