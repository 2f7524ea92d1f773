// The kind table and the round trip of one fixture action per kind.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

using actions::Action;
using actions::Kind;

namespace {

std::vector<std::string> lines_of(const std::string& rel) {
  std::vector<std::string> out;
  std::string text = zorq_test::read_file(zorq_test::fixture(rel));
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    if (nl > pos) out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

Action read(const std::string& text) {
  auto r = Action::from_text(text);
  EXPECT_TRUE(r.ok()) << text << " -> " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Action::make(Kind::AptClean).value();
}

}  // namespace

TEST(ActionKinds, NamesInDeclarationOrderAndSnakeCaseOfVariants) {
  const auto expected = lines_of("actions/kind_names.txt");
  ASSERT_EQ(expected.size(), 128u);
  ASSERT_EQ(actions::kinds().size(), 128u);
  std::set<std::string> distinct;
  std::size_t fieldless = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& k = actions::kinds()[i];
    EXPECT_EQ(k.name, expected[i]);
    EXPECT_EQ(k.number, i);
    EXPECT_EQ(static_cast<std::size_t>(k.kind), i);
    EXPECT_EQ(actions::kind_from_name(k.name), k.kind);
    EXPECT_LE(k.fields.size(), 5u);
    if (k.fields.empty()) ++fieldless;
    for (const auto& f : k.fields) EXPECT_NE(f.name, "kind");
    distinct.insert(k.name);
  }
  EXPECT_EQ(distinct.size(), 128u);
  EXPECT_EQ(fieldless, 11u);
  EXPECT_EQ(actions::kind_info(Kind::SetGsetting).name, "set_gsetting");
  EXPECT_EQ(actions::kind_info(Kind::ConnSetDns).variant, "ConnSetDns");
  EXPECT_EQ(actions::kind_info(Kind::Vm).name, "vm");
  EXPECT_FALSE(actions::kind_from_name("AptClean"));
}

// One fixture line per kind, written as the compact writer must write it.
TEST(ActionKinds, EveryKindReadsWritesAndReadsBackUnchanged) {
  const auto lines = lines_of("actions/kinds.jsonl");
  ASSERT_EQ(lines.size(), 128u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    Action a = read(lines[i]);
    EXPECT_EQ(static_cast<std::size_t>(a.kind_id()), i);
    EXPECT_EQ(a.kind(), actions::kinds()[i].name);

    // Compact text: byte-exact against the fixture, and reads back equal.
    const std::string text = a.serialized();
    EXPECT_EQ(text, lines[i]);
    EXPECT_EQ(read(text), a);

    // JSON value: sorted keys, the same members; reads back equal.
    const auto value = a.to_value().value();
    EXPECT_EQ(core::json_io::dump_compact(value),
              core::json_io::dump_compact(core::json::parse(lines[i])));
    auto back = Action::deserialize(value);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, a);

    // The array form with every field in declared order is the same action.
    core::json arr = core::json::array({a.kind()});
    for (const auto& f : a.info().fields) arr.push_back(value.at(f.name));
    auto from_array = Action::deserialize(arr);
    ASSERT_TRUE(from_array.ok()) << from_array.error().message;
    EXPECT_EQ(*from_array, a);
  }
}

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
       R"({"kind":"process_signal","pid":5,"signal":"kill"})"},
      {R"({"kind":"process_signal","pid":5,"signal":{"kill":{}}})",
       R"({"kind":"process_signal","pid":5,"signal":"kill"})"},
      // An integer is accepted for the float field.
      {R"({"kind":"display_apply","connector":"c","mode_id":"m","scale":2,"transform":0})",
       R"({"kind":"display_apply","connector":"c","mode_id":"m","scale":2.0,"transform":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(read(c.in).serialized(), c.out);
  }
}

TEST(ActionKinds, OperationNamesAreLookedUpInTheirOwnEnumeration) {
  auto svc = read(R"({"kind":"service","unit":"a.service","op":"stop"})");
  EXPECT_EQ(svc.service_op(), actions::ServiceOp::Stop);
  EXPECT_EQ(static_cast<int>(svc.service_op()), 1);
  auto sig = read(R"({"kind":"process_signal","pid":9,"signal":"stop"})");
  EXPECT_EQ(static_cast<int>(sig.signal()), 2);
  EXPECT_EQ(read(R"({"kind":"service","unit":"a","op":"reset_failed"})").service_op(),
            actions::ServiceOp::ResetFailed);

  // Every member of every enumeration writes as its bare name and reads back.
  auto round = [](auto tag, const char* prefix, const char* suffix) {
    using E = decltype(tag);
    const auto names = actions::op_names<E>();
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto e = static_cast<E>(i);
      EXPECT_EQ(actions::op_value(e), core::json(std::string(names[i])));
      auto back = actions::read_op<E>(actions::op_value(e));
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(*back, e);
      const std::string text = prefix + ("\"" + std::string(names[i]) + "\"") + suffix;
      EXPECT_EQ(read(text).serialized(), text);
    }
  };
  round(actions::ServiceOp{}, R"({"kind":"service","unit":"u","op":)", R"(,"user":false})");
  round(actions::Signal{}, R"({"kind":"process_signal","pid":1,"signal":)", "}");
  round(actions::ContainerOp{}, R"({"kind":"docker","id":"c1","op":)", "}");
  round(actions::VmOp{}, R"({"kind":"vm","name":"v","op":)", "}");
}

TEST(ActionKinds, MakeAndTypedAccess) {
  auto a = Action::make(Kind::PartitionCreate, {{"disk", "/dev/sdb"},
                                                {"start_mib", 1},
                                                {"end_mib", std::uint64_t{2048}},
                                                {"fstype", "ext4"}});
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a->str("disk"), "/dev/sdb");
  EXPECT_EQ(a->u64("start_mib"), 1u);
  EXPECT_EQ(a->u64("end_mib"), 2048u);
  EXPECT_FALSE(a->opt("new_table").has_value());
  EXPECT_EQ(a->serialized(),
            R"({"kind":"partition_create","disk":"/dev/sdb","start_mib":1,"end_mib":2048,)"
            R"("fstype":"ext4","new_table":null})");
  EXPECT_THROW((void)a->str("fstyp"), std::logic_error);
  EXPECT_THROW((void)a->flag("disk"), std::logic_error);

  auto renice = Action::make(Kind::ProcessRenice, {{"pid", 42}, {"nice", -5}});
  ASSERT_TRUE(renice.ok());
  EXPECT_EQ(renice->u32("pid"), 42u);
  EXPECT_EQ(renice->i32("nice"), -5);

  auto sig = Action::make(Kind::ProcessSignal, {{"pid", 3}, {"signal", actions::Signal::Hup}});
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(sig->signal(), actions::Signal::Hup);

  // Misuse is refused, never a half-built action.
  EXPECT_FALSE(Action::make(Kind::Mount).ok());
  EXPECT_FALSE(Action::make(Kind::ProcessSignal, {{"pid", -1}, {"signal", actions::Signal::Term}}).ok());
  EXPECT_FALSE(Action::make(Kind::Mount, {{"device", "a"}, {"device", "b"}}).ok());
  EXPECT_FALSE(Action::make(Kind::Mount, {{"device", true}}).ok());
  EXPECT_FALSE(Action::make(Kind::Mount, {{"device", "a"}, {"label", "b"}}).ok());
}
