/*
 * Checks logging from the filter text down to the lines found on disk. The filter tests parse
 * directive strings, or read them from ZORQ_LOG, and ask the result which level applies to a
 * target. The sink tests pass in messages with fixed times, so a change of day needs no waiting.
 * The last test joins the parts: it sets up logging in a temporary folder, logs through the
 * macros, the functions and spdlog itself, then gives up the guard and reads the files. ZORQ_LOG
 * is shared by the whole process, so the test that sets it clears it again.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "core/log.hpp"
#include "core/log_sink.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::log::Level;

namespace {
// One filter text and the levels it should give. A case marked invalid must leave the expect list
// empty, because the loop over it dereferences the parsed filter.
struct FilterCase {
  const char* text;
  bool valid;
  // target, expected level
  std::vector<std::pair<const char*, Level>> expect;
};
}  // namespace

TEST(LogFilter, Directives) {
  // Targets match on whole "::" parts: "zorq::app=off" covers zorq::app::x but not zorq::apple,
  // which falls to the bare "info". Without a bare level an unmatched target is off, and of two
  // bare levels the later one wins. Blank items are skipped, but at least one directive must
  // remain, so " , " is invalid. One bad directive rejects the whole text, as
  // "info,zorq::app=debug[span]" shows.
  const std::vector<FilterCase> cases = {
      {"debug", true, {{"zorq", Level::debug}, {"zorq::app", Level::debug}, {"other", Level::debug}}},
      {"INFO", true, {{"zorq::app", Level::info}}},
      {"zorq::app=off,info", true, {{"zorq::app", Level::off}, {"zorq::app::x", Level::off},
                                    {"zorq::apple", Level::info}, {"zorq", Level::info},
                                    {"zorq::core::store", Level::info}}},
      {"zorq=debug,zorq::core::store=error", true, {{"zorq::app", Level::debug},
                                                    {"zorq::core::store", Level::error},
                                                    {"other", Level::off}}},
      // Most specific wins regardless of order.
      {"zorq::core::store=trace, zorq=warn ,", true, {{"zorq::core::store", Level::trace},
                                                      {"zorq::core", Level::warn}}},
      {"warn,error", true, {{"zorq", Level::error}}},
      {"", false, {}},
      {" , ", false, {}},
      {"verbose", false, {}},
      {"zorq::app=loud", false, {}},
      {"zorq::app=", false, {}},
      {"=info", false, {}},
      {"zorq::=info", false, {}},
      {"zorq app=info", false, {}},
      {"info,zorq::app=debug[span]", false, {}},
  };
  for (const auto& c : cases) {
    auto f = core::log::parse_filter(c.text);
    // ASSERT leaves the test on a mismatch, so a text that was wrongly rejected is not
    // dereferenced on the next line.
    ASSERT_EQ(f.has_value(), c.valid) << c.text;
    for (const auto& [target, level] : c.expect) EXPECT_EQ(f->level_for(target), level) << c.text << " " << target;
  }
}

TEST(LogFilter, AllowsAndMostVerbose) {
  auto f = *core::log::parse_filter("zorq::app=off,info,zorq::core=debug");
  // Off blocks even errors, although the bare "info" would let them through.
  EXPECT_FALSE(f.allows("zorq::app", Level::error));
  EXPECT_TRUE(f.allows("zorq", Level::info));
  EXPECT_FALSE(f.allows("zorq", Level::debug));
  EXPECT_TRUE(f.allows("zorq::core::store", Level::debug));
  // The maximum over all directives: debug from zorq::core outranks the bare info and the off.
  EXPECT_EQ(f.most_verbose(), Level::debug);
}

TEST(LogFilter, EnvironmentFallsBackToInfo) {
  // The null pointer stands for an unset variable, which is a different case from one set to an
  // empty string.
  for (const char* v : {static_cast<const char*>(nullptr), "nonsense", ""}) {
    if (v)
      setenv("ZORQ_LOG", v, 1);
    else
      unsetenv("ZORQ_LOG");
    auto f = core::log::filter_from_env();
    EXPECT_EQ(f.level_for("zorq::app"), Level::info);
    EXPECT_EQ(f.level_for("anything"), Level::info);
  }
  // A valid value is used as it stands, which shows that info above came from the fallback.
  setenv("ZORQ_LOG", "debug", 1);
  EXPECT_EQ(core::log::filter_from_env().level_for("zorq"), Level::debug);
  unsetenv("ZORQ_LOG");
}

TEST(LogSink, NewFileForEachUtcDay) {
  zorq_test::TempDir dir;
  auto sink = std::make_shared<core::log::DayFileSink>(dir.path, "agent");
  using clock = spdlog::log_clock;
  // 2025-03-01 23:59:59 UTC and one second later.
  auto t1 = clock::from_time_t(1740873599);
  auto t2 = clock::from_time_t(1740873600);
  // Messages under the facade logger already carry their target in the text and are written as
  // they are. Under another logger the name is put in front, so "plain" from "zorq" becomes "zorq:
  // plain".
  sink->log(spdlog::details::log_msg(t1, {}, core::log::kFacadeLogger, spdlog::level::info, "zorq: late"));
  // The line break must come out as a space, so that one message cannot look like two log lines.
  sink->log(spdlog::details::log_msg(t2, {}, core::log::kFacadeLogger, spdlog::level::warn, "zorq::app: early\nforged"));
  sink->log(spdlog::details::log_msg(t2, {}, "zorq", spdlog::level::err, "plain"));
  // The sink is still open here, so each line has to be in the file by the time log() returns.
  std::string day1 = zorq_test::read_file(dir.path / "agent.log.2025-03-01");
  std::string day2 = zorq_test::read_file(dir.path / "agent.log.2025-03-02");
  EXPECT_EQ(day1, "2025-03-01T23:59:59.000000Z  INFO zorq: late\n");
  EXPECT_EQ(day2,
            "2025-03-02T00:00:00.000000Z  WARN zorq::app: early forged\n"
            "2025-03-02T00:00:00.000000Z ERROR zorq: plain\n");
}

TEST(LogSink, UnopenableFolderThrows) {
  zorq_test::TempDir dir;
  // The sink does not create the folder, and the failure shows at construction instead of at the
  // first message.
  EXPECT_ANY_THROW(core::log::DayFileSink(dir.path / "missing", "app"));
}

TEST(Logging, FacadeAndDefaultLoggerReachTheFileThroughTheFilter) {
  zorq_test::TempDir dir;
  core::log::LogGuard guard;
  std::string err;
  ASSERT_TRUE(core::log::init_logging_at(dir.path, "app", *core::log::parse_filter("info,zorq::app=off"), guard, &err))
      << err;
  ASSERT_TRUE(guard.active());
  int evaluated = 0;
  // Counts how often an argument is evaluated. It is passed only to messages the filter drops, so
  // the total must stay 0: the macros check the level before they touch their arguments.
  auto count = [&] { return ++evaluated; };
  ZLOG_INFO("zorq", "visible {}", 1);
  ZLOG_DEBUG("zorq", "hidden debug {}", count());
  ZLOG_ERROR("zorq::app", "hidden app {}", count());
  core::log::warn("zorq::core::store", "corrupt {}: {}; moving aside", "x.json", "bad");
  // Messages sent straight to spdlog pass the same filter and appear under the target "zorq".
  spdlog::warn("from spdlog {}", 7);
  spdlog::debug("spdlog debug hidden");
  {
    // A second set-up leaves the first in place.
    core::log::LogGuard second;
    // The call succeeds but hands over no ownership, so the end of this block must not stop the
    // logging set up first.
    ASSERT_TRUE(core::log::init_logging_at(dir.path, "agent", core::log::Filter{}, second));
    EXPECT_FALSE(second.active());
  }
  ZLOG_INFO("zorq", "still here");
  // Assigning an empty guard shuts logging down. The next message is dropped, and the files can
  // then be read in full.
  guard = core::log::LogGuard();
  ZLOG_INFO("zorq", "after drop");
  EXPECT_EQ(evaluated, 0);

  std::string text;
  // The files are joined because the run may cross midnight UTC and leave two. The name check also
  // proves that the second set-up created no "agent" file.
  for (const auto& e : fs::directory_iterator(dir.path)) {
    EXPECT_EQ(e.path().filename().string().rfind("app.log.", 0), 0u) << e.path();
    text += zorq_test::read_file(e.path());
  }
  EXPECT_NE(text.find(" INFO zorq: visible 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" WARN zorq::core::store: corrupt x.json: bad; moving aside\n"), std::string::npos);
  EXPECT_NE(text.find(" WARN zorq: from spdlog 7\n"), std::string::npos);
  EXPECT_NE(text.find("still here"), std::string::npos);
  // All three messages that should be filtered out contain this word, so one search covers them.
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(text.find("after drop"), std::string::npos);
}
