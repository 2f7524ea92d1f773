// The four outputs of zorq-action-probe (kind name, JSON value, compact text,
// redacted copy) for every fixture action and for a set of edge cases, byte for
// byte against the outputs kept from before the typed actions.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

using actions::Action;

namespace {

std::vector<std::string> golden_lines(const std::string& rel) {
  std::vector<std::string> out;
  const std::string text = zorq_test::read_file(zorq_test::fixture(rel));
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// What the probe prints for one mode, newline included.
std::string probe_output(const Action& a, const std::string& mode) {
  if (mode == "read") return std::string(a.kind()) + '\n';
  if (mode == "value") return core::json_io::dump_compact(a.to_value()) + '\n';
  if (mode == "serialize") return a.serialize() + '\n';
  return core::json_io::dump_compact(a.redacted()) + '\n';
}

}  // namespace

TEST(ActionGolden, ProbeOutputsAreByteIdentical) {
  struct Set {
    const char* input;
    const char* golden;
  } sets[] = {{"actions/kinds.jsonl", "actions/golden/kinds"},
              {"actions/golden/edge.jsonl", "actions/golden/edge"}};
  for (const auto& set : sets) {
    const auto inputs = golden_lines(set.input);
    ASSERT_FALSE(inputs.empty());
    for (std::string mode : {"read", "value", "serialize", "redact"}) {
      SCOPED_TRACE(std::string(set.golden) + "." + mode);
      const std::string expected =
          zorq_test::read_file(zorq_test::fixture(std::string(set.golden) + "." + mode + ".txt"));
      std::string got;
      for (const auto& line : inputs) {
        auto a = Action::from_text(line);
        ASSERT_TRUE(a.ok()) << line << ": " << a.error().message;
        const std::string out = probe_output(*a, mode);
        EXPECT_NE(expected.find(out), std::string::npos) << line << "\n  gives " << out;
        got += out;
      }
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(ActionGolden, KindListIsByteIdentical) {
  std::string got;
  for (const auto& k : actions::kKinds) got += std::string(k.name) + '\n';
  EXPECT_EQ(got, zorq_test::read_file(zorq_test::fixture("actions/golden/kinds.names.txt")));
}
