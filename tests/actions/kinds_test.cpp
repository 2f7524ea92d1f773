// The kind table and the round trip of one fixture action per kind.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/model/fields.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

using actions::Action;

namespace {

// Checks that the kind table, the variant and the text and JSON forms of actions agree with two
// fixture files and with literal cases. lines_of supplies the fixture lines, read parses a text
// into an Action, and the tests compare what serialize, to_value and deserialize give back.
// Position ties it together: line i of either fixture describes kKinds[i] and the variant
// alternative with index i. Adding, removing or moving a kind therefore means changing both
// fixtures at the same place, and the expected count of 128.
std::vector<std::string> lines_of(const std::string& rel) {
  std::vector<std::string> out;
  std::string text = zorq_test::read_file(zorq_test::fixture(rel));
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then lands one past the size
    // and ends the loop.
    if (nl == std::string::npos) nl = text.size();
    // Blank lines are dropped, so they neither count towards the 128 nor shift the index that ties
    // a line to its kind.
    if (nl > pos) out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// A parse error is recorded with EXPECT because ASSERT returns without a value and does not
// compile in a function that has a result. The AptClean fallback only lets the caller go on, so
// one bad text can cause further mismatches after the first message.
Action read(const std::string& text) {
  auto r = Action::from_text(text);
  EXPECT_TRUE(r.ok()) << text << " -> " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Action(actions::AptClean{});
}

// "SetGsetting" -> "set_gsetting": an underscore before every capital but the
// first, all lower case.
std::string snake(std::string_view variant) {
  std::string out;
  for (std::size_t i = 0; i < variant.size(); ++i) {
    const char c = variant[i];
    if (c >= 'A' && c <= 'Z') {
      // Each capital is treated alone, so a run such as "AB" would give "a_b", not "ab". Variant
      // names have to be spelled with that in mind to match their kind name.
      if (i) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// The field names of an action's kind, in declared order.
std::vector<std::string> field_names(const Action& a) {
  // The visitor is instantiated for each alternative and learns the concrete struct from its
  // parameter. That parameter is a const reference, so decay_t has to strip it before Fields can
  // be selected.
  return std::visit(
      [](const auto& k) {
        std::vector<std::string> names;
        for (const auto& f : actions::model::Fields<std::decay_t<decltype(k)>>::refs(k))
          names.emplace_back(f.name);
        return names;
      },
      a);
}

}  // namespace

TEST(ActionKinds, NamesInDeclarationOrderAndSnakeCaseOfVariants) {
  const auto expected = lines_of("actions/kind_names.txt");
  // Both sizes are asserted before the loop, which uses one index for both lists and would
  // otherwise read past the shorter one.
  ASSERT_EQ(expected.size(), 128u);
  ASSERT_EQ(actions::kKinds.size(), 128u);
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& k = actions::kKinds[i];
    EXPECT_EQ(k.name, expected[i]);
    EXPECT_EQ(k.name, snake(k.variant));
    // A name used twice in both the table and the fixture would pass the two comparisons above;
    // only the smaller set would show it.
    distinct.insert(std::string(k.name));
  }
  EXPECT_EQ(distinct.size(), 128u);
  EXPECT_EQ(actions::ConnSetDns::kind_name, "conn_set_dns");
  EXPECT_EQ(actions::kKinds[Action(actions::Vm{}).index()].variant, "Vm");
}

// One fixture line per kind, written as the compact writer must write it.
TEST(ActionKinds, EveryKindReadsWritesAndReadsBackUnchanged) {
  const auto lines = lines_of("actions/kinds.jsonl");
  ASSERT_EQ(lines.size(), 128u);
  std::size_t fieldless = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    Action a = read(lines[i]);
    // The index comes from the order of the variant's alternatives, so this ties that order to the
    // fixture, and the next check ties the fixture to the table.
    EXPECT_EQ(a.index(), i);
    EXPECT_EQ(a.kind(), actions::kKinds[i].name);

    // Compact text: byte-exact against the fixture, and reads back equal.
    const std::string text = a.serialize();
    EXPECT_EQ(text, lines[i]);
    EXPECT_EQ(read(text), a);

    // JSON value: sorted keys, the same members; reads back equal.
    const auto value = a.to_value();
    // The fixture line is parsed into the same JSON type first, so both sides are dumped in the
    // same key order and only members and values can differ.
    EXPECT_EQ(core::json_io::dump_compact(value),
              core::json_io::dump_compact(core::json::parse(lines[i])));
    auto back = Action::deserialize(value);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, a);

    // The array form with every field in declared order is the same action.
    const auto fields = field_names(a);
    EXPECT_LE(fields.size(), 5u);
    if (fields.empty()) ++fieldless;
    // The array form has no member names: the kind comes first and the values follow by position,
    // as in ["apt_hold","vim",true].
    core::json arr = core::json::array({a.kind()});
    for (const auto& f : fields) {
      // In the object form "kind" holds the kind name, so a field of that name would collide with
      // it.
      EXPECT_NE(f, "kind");
      // at() throws for a missing key, so to_value has to write every declared field, including
      // absent optionals, which appear as null.
      arr.push_back(value.at(f));
    }
    // The array holds the kind and one entry per declared field. A larger object would mean that
    // to_value wrote a member the field list does not know.
    EXPECT_EQ(arr.size(), value.size());
    auto from_array = Action::deserialize(arr);
    ASSERT_TRUE(from_array.ok()) << from_array.error().message;
    EXPECT_EQ(*from_array, a);
  }
  EXPECT_EQ(fieldless, 11u);
}

// Each input is read and written again, and the filled-in values are checked in the output text. A
// missing optional comes out as null, a missing list as [], and a missing plain field as its
// default, such as interval_days 1.
TEST(ActionKinds, DefaultsAndOptionalsFillAbsentFields) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"kind":"set_auto_updates","enabled":true})",
       R"({"kind":"set_auto_updates","enabled":true,"download":false,"interval_days":1})"},
      {R"({"kind":"format","device":"/dev/sdb1","fstype":"ext4"})",
       R"({"kind":"format","device":"/dev/sdb1","fstype":"ext4","label":""})"},
      {R"({"kind":"apt_upgrade"})", R"({"kind":"apt_upgrade","packages":[]})"},
      {R"({"kind":"backup_restore","job_id":"j","snapshot":"s","target":"/t"})",
       R"({"kind":"backup_restore","job_id":"j","snapshot":"s","paths":[],"target":"/t"})"},
      {R"({"kind":"user_create","name":"a","full_name":"A","admin":false,"password":null})",
       R"({"kind":"user_create","name":"a","full_name":"A","admin":false,"password":null})"},
      {R"({"kind":"snap_refresh"})", R"({"kind":"snap_refresh","name":null})"},
      {R"({"kind":"snap_install","name":"x"})",
       R"({"kind":"snap_install","name":"x","channel":null,"classic":false})"},
      {R"({"kind":"wifi_connect","ssid":"home","password":null})",
       R"({"kind":"wifi_connect","ssid":"home","password":null})"},
      {R"({"kind":"wifi_connect","ssid":"home"})",
       R"({"kind":"wifi_connect","ssid":"home","password":null})"},
      {R"({"kind":"process_renice","pid":7,"nice":-20})",
       R"({"kind":"process_renice","pid":7,"nice":-20})"},
      // Entries of a kind without fields are ignored; unknown keys are skipped.
      {R"({"kind":"wifi_rescan","iface":3})", R"({"kind":"wifi_rescan"})"},
      {R"({"kind":"apt_clean","purge":true})", R"({"kind":"apt_clean"})"},
      {R"({"kind":"backup_run","job_id":"daily","JOB_ID":4,"extra":[1,2]})",
       R"({"kind":"backup_run","job_id":"daily"})"},
      // Array form: missing trailing values take defaults or absence.
      {R"(["apt_hold","vim",true])", R"({"kind":"apt_hold","package":"vim","hold":true})"},
      {R"(["apt_upgrade"])", R"({"kind":"apt_upgrade","packages":[]})"},
      {R"(["apt_autoremove"])", R"({"kind":"apt_autoremove","purge":false})"},
      {R"(["apt_install",["vim"]])", R"({"kind":"apt_install","packages":["vim"]})"},
      {R"(["apt_clean"])", R"({"kind":"apt_clean"})"},
      {R"(["snap_install","x"])",
       R"({"kind":"snap_install","name":"x","channel":null,"classic":false})"},
      // Operation names given as a one-key map.
      {R"({"kind":"process_signal","pid":5,"signal":{"kill":null}})",
       R"({"kind":"process_signal","pid":5,"signal":"kill","start_time":0})"},
      {R"({"kind":"process_signal","pid":5,"signal":{"kill":{}}})",
       R"({"kind":"process_signal","pid":5,"signal":"kill","start_time":0})"},
      // An integer is accepted for the float field.
      {R"({"kind":"display_apply","connector":"c","mode_id":"m","scale":2,"transform":0})",
       R"({"kind":"display_apply","connector":"c","mode_id":"m","scale":2.0,"transform":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(read(c.in).serialize(), c.out);
  }
}

TEST(ActionKinds, OperationNamesAreLookedUpInTheirOwnEnumeration) {
  auto svc = read(R"({"kind":"service","unit":"a.service","op":"stop"})");
  EXPECT_EQ(std::get<actions::Service>(svc).op, actions::ServiceOp::Stop);
  // The number is pinned as well as the name: "stop" is 1 among the service operations but 2 among
  // the signals below, so a lookup in the wrong enumeration would show.
  EXPECT_EQ(static_cast<int>(std::get<actions::Service>(svc).op), 1);
  auto sig = read(R"({"kind":"process_signal","pid":9,"signal":"stop"})");
  EXPECT_EQ(static_cast<int>(std::get<actions::ProcessSignal>(sig).signal), 2);
  EXPECT_EQ(std::get<actions::Service>(read(R"({"kind":"service","unit":"a","op":"reset_failed"})")).op,
            actions::ServiceOp::ResetFailed);

  // Every member of every enumeration writes as its bare name and reads back.
  auto round = [](auto tag, const char* prefix, const char* suffix) {
    using E = decltype(tag);
    // The tag argument only carries the enumeration type; its value is not used. Casting the index
    // to E requires enumerators that count up from zero without gaps, in the order of op_names.
    const auto names = actions::op_names<E>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto e = static_cast<E>(i);
      EXPECT_EQ(actions::op_name(e), names[i]);
      auto back = actions::read_op<E>(core::json(names[i]));
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(*back, e);
      // For the service operation "stop" this builds
      // {"kind":"service","unit":"u","op":"stop","user":false}.
      const std::string text = prefix + ("\"" + std::string(names[i]) + "\"") + suffix;
      EXPECT_EQ(read(text).serialize(), text);
    }
  };
  // The suffixes spell out defaults such as user and start_time because the writer includes them
  // and the comparison is exact.
  round(actions::ServiceOp{}, R"({"kind":"service","unit":"u","op":)", R"(,"user":false})");
  round(actions::Signal{}, R"({"kind":"process_signal","pid":1,"signal":)", R"(,"start_time":0})");
  round(actions::ContainerOp{}, R"({"kind":"docker","id":"c1","op":)", "}");
  round(actions::VmOp{}, R"({"kind":"vm","name":"v","op":)", "}");
}

TEST(ActionKinds, StructsStartWithTheDefaultsOfTheirFields) {
  // What a planner builds in code is what the reader builds from the same
  // members: defaults and absent optional texts alike.
  struct Case {
    Action built;
    const char* text;
  } cases[] = {
      {actions::SetAutoUpdates{.enabled = true}, R"({"kind":"set_auto_updates","enabled":true})"},
      {actions::Format{.device = "/dev/sdb1", .fstype = "ext4"},
       R"({"kind":"format","device":"/dev/sdb1","fstype":"ext4"})"},
      {actions::BackupRestore{.job_id = "j", .snapshot = "s", .target = "/t"},
       R"({"kind":"backup_restore","job_id":"j","snapshot":"s","target":"/t"})"},
      {actions::PartitionCreate{.disk = "/dev/sdb", .start_mib = 1, .end_mib = 2048, .fstype = "ext4"},
       R"({"kind":"partition_create","disk":"/dev/sdb","start_mib":1,"end_mib":2048,"fstype":"ext4"})"},
      {actions::ProcessSignal{.pid = 3, .signal = actions::Signal::Hup},
       R"({"kind":"process_signal","pid":3,"signal":"hup"})"},
      {actions::Chown{.path = "/srv", .owner = "ann"}, R"({"kind":"chown","path":"/srv","owner":"ann"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Members not named in the initializer keep the struct's own defaults, while the reader fills
    // the same gaps itself. If the two differ for a field, the comparison fails.
    EXPECT_EQ(read(c.text), c.built);
  }
  EXPECT_EQ(actions::SetAutoUpdates{}.interval_days, 1u);
}

TEST(ActionKinds, CopiesMovesAndAssignmentsKeepKindAndFields) {
  const Action wifi = actions::WifiConnect{.ssid = "home", .password = "pw"};
  const Action mount = actions::Mount{.device = "/dev/sdb1"};

  Action copy = wifi;
  EXPECT_EQ(copy, wifi);
  // The moved-from copy is not looked at again; only the target has to hold the value.
  Action moved = std::move(copy);
  EXPECT_EQ(moved, wifi);

  // Assigning across kinds replaces kind and fields.
  Action a = mount;
  a = wifi;
  EXPECT_TRUE(std::holds_alternative<actions::WifiConnect>(a));
  EXPECT_EQ(a, wifi);
  // The temporary makes this an assignment from an rvalue, whereas the one from wifi above copies
  // a const object.
  a = Action(mount);
  EXPECT_TRUE(std::holds_alternative<actions::Mount>(a));
  EXPECT_EQ(std::get<actions::Mount>(a).device, "/dev/sdb1");
  a = actions::AptClean{};
  EXPECT_EQ(a.kind(), "apt_clean");

  // Self-assignment keeps the value.
  Action& same = a;
  a = same;
  EXPECT_EQ(a.kind(), "apt_clean");
  a = std::move(same);
  EXPECT_EQ(a.kind(), "apt_clean");

  // Equal fields of different kinds are different actions.
  EXPECT_NE(Action(actions::Mount{.device = "a"}), Action(actions::Unmount{.device = "a"}));
  EXPECT_NE(mount, Action(actions::Mount{.device = "/dev/sdc1"}));

  // Every kind copies and compares through its own fields.
  const auto lines = lines_of("actions/kinds.jsonl");
  std::vector<Action> all;
  for (const auto& line : lines) all.push_back(read(line));
  std::vector<Action> copies = all;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(copies[i], all[i]);
    // Comparing the text too means that an equality which wrongly held for two different actions
    // could not hide a bad copy.
    EXPECT_EQ(copies[i].serialize(), lines[i]);
  }
}
