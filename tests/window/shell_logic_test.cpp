// What the shell relies on without a display: path resolution and the page
// policy, the command table, the task-event coalescing and the bridges.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <nlohmann/json.hpp>

#include "window/assets.hpp"
#include "window/context.hpp"
#include "window/environment.hpp"
#include "window/permissions.hpp"
#include "window/process_policy.hpp"
#include "window/ipc/commands.hpp"
#include "core/log.hpp"
#include "core/util/folders.hpp"
#include "support/fixtures.hpp"
#include "window/ipc/task_events.hpp"
#include "window/ipc/ui_bridge.hpp"

namespace fs = std::filesystem;
using namespace window::assets;
using window::ipc::commands::Reply;

namespace {

// A small front end: two documents, a nested index and two scripts.
struct SmallFrontEnd {
  // Members are destroyed in reverse order, so the context goes first, then the table it was built
  // from, and the folder last.
  zorq_test::TempDir dir;
  std::unique_ptr<OwnedTable> owned;
  window::AppContext ctx;
  // The order matters: the files must be on disk before table_from_folder reads the folder, and
  // the policy in the context is built from the finished table. A file added here later than that
  // call would be in neither.
  SmallFrontEnd() {
    zorq_test::write_file(dir.path / "index.html", "<!doctype html><title>main</title>");
    zorq_test::write_file(dir.path / "splash.html", "<style nonce=\"__ZORQ_STYLE_NONCE__\">a{}</style>");
    zorq_test::write_file(dir.path / "docs/index.html", "docs");
    zorq_test::write_file(dir.path / "about.html", "about");
    zorq_test::write_file(dir.path / "assets/a-1.js", "console.log(1)");
    zorq_test::write_file(dir.path / "assets/b-2.js", "console.log(2)");
    // The length is given because the data begins with a zero byte: read as a C string it would be
    // empty. The three escapes and the four letters make 7 bytes.
    zorq_test::write_file(dir.path / "assets/font.woff2", std::string("\0\1\2wOF2", 7));
    owned = table_from_folder(dir.path);
    ctx = window::build_context(owned->table);
  }
};

// Stands in for the window and records what the bridges ask of it. Only the event list is locked;
// the other records and the focus flag are plain, so use them from one thread.
class FakeApp : public window::ipc::AppHandle {
 public:
  void emit(const std::string& e, const std::string& p) override {
    std::lock_guard l(mu);
    events.emplace_back(e, p);
  }
  bool main_has_focus() override { return focused; }
  void show_notification(const std::string& t, const std::string& b) override { notices.push_back(t + "|" + b); }
  // The delay is noted but not waited for, and the callback runs before this returns, so a test
  // can check both straight after the call.
  void reveal_main(uint64_t delay, std::function<void()> done) override {
    reveals.push_back(delay);
    if (done) done();
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> notices;
  std::vector<uint64_t> reveals;
  bool focused = false;
};

nlohmann::json parsed(const Reply& r) { return nlohmann::json::parse(r.text); }

// A command is either answered while it is prepared, as with bad arguments, or leaves work to be
// run. The work runs here on the calling thread, so a test has the reply at once.
Reply call(std::string_view name, const nlohmann::json& args) {
  auto c = window::ipc::commands::prepare(name, args, nullptr);
  if (c.now) return *c.now;
  return c.work();
}

}  // namespace

// The small front end gives each step a case. "/about" has no file of that name, so about.html is
// served; "/docs" has no docs.html either, so its nested index is. "/settings" matches nothing and
// gets the entry document, with the fallback flag set. The path with ".." ends the same way and
// does not reach a file outside the table.
TEST(AssetResolution, PathThenHtmlThenIndexThenEntryDocument) {
  SmallFrontEnd fe;
  struct Case {
    const char* request;
    const char* served;
    bool fallback;
  } cases[] = {
      {"", "/index.html", false},          {"/", "/index.html", false},
      {"/about", "/about.html", false},    {"/about.html", "/about.html", false},
      {"/docs", "/docs/index.html", false}, {"/docs/", "/docs/index.html", false},
      {"/settings", "/index.html", true},  {"/assets/missing-x.js", "/index.html", true},
      {"/../etc/passwd", "/index.html", true},
  };
  for (const auto& c : cases) {
    // Reset for each case, so a flag set by an earlier request cannot pass for this one's.
    bool fallback = false;
    const AssetEntry* e = resolve(fe.owned->table, c.request, &fallback);
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_EQ(e->path, c.served) << c.request;
    EXPECT_EQ(fallback, c.fallback) << c.request;
  }
}

// The types are compared whole, so a charset parameter added to one would fail here. A name
// without an extension gets the general binary type.
TEST(AssetResolution, ContentTypesAreBareMimeTypes) {
  EXPECT_EQ(content_type("/assets/x.js"), "text/javascript");
  EXPECT_EQ(content_type("/index.html"), "text/html");
  EXPECT_EQ(content_type("/assets/x.css"), "text/css");
  EXPECT_EQ(content_type("/assets/f.woff2"), "font/woff2");
  EXPECT_EQ(content_type("/assets/f.woff"), "font/woff");
  EXPECT_EQ(content_type("/assets/blob"), "application/octet-stream");
}

TEST(PagePolicy, DocumentsGetScriptHashesAndTheSplashAFreshNonce) {
  SmallFrontEnd fe;
  auto index = serve(fe.owned->table, "/", fe.ctx.csp);
  ASSERT_TRUE(index && index->csp);
  // The closing semicolon is part of the expected text: it proves that the two hashes, in the
  // table's order, are the last sources allowed and that no third follows.
  std::string expected_scripts = "script-src 'self' " + fe.owned->table.script_hashes[0] + " " +
                                 fe.owned->table.script_hashes[1] + ";";
  EXPECT_NE(index->csp->find(expected_scripts), std::string::npos) << *index->csp;
  EXPECT_EQ(index->csp->find("nonce"), std::string::npos) << "no style element, no nonce";
  // The policy is compared as a whole, so a directive added, dropped or moved has to be changed
  // here too.
  EXPECT_EQ(*index->csp,
            "default-src 'self'; img-src 'self' data: asset:; style-src 'self' 'unsafe-inline'; " +
                expected_scripts + " connect-src ipc: zorq://app; media-src 'self' mediastream: blob:");

  auto a = serve(fe.owned->table, "/splash.html", fe.ctx.csp);
  auto b = serve(fe.owned->table, "/splash.html", fe.ctx.csp);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body.find(kStyleNoncePlaceholder), std::string::npos);
  // The 7 is the length of the attribute's name, its equals sign and the opening quote, so the cut
  // starts at the value and ends before the next quote.
  size_t at = a->body.find("nonce=\"") + 7;
  std::string nonce = a->body.substr(at, a->body.find('"', at) - at);
  EXPECT_GE(nonce.size(), 22u);
  // Page and policy must carry the same nonce. Browsers ignore 'unsafe-inline' for styles once a
  // nonce is listed, so a mismatch would leave the splash without its styles.
  EXPECT_NE(a->csp->find("'nonce-" + nonce + "'"), std::string::npos);
  EXPECT_NE(a->body, b->body) << "each load gets its own nonce";

  // The policy goes with documents only; a script is served without one.
  auto js = serve(fe.owned->table, "/assets/a-1.js", fe.ctx.csp);
  ASSERT_TRUE(js);
  EXPECT_FALSE(js->csp);
}

TEST(PagePolicy, EmbeddedSplashHonoursReducedMotion) {
  auto splash = serve(embedded(), "/splash.html", window::build_context(embedded()).csp);
  ASSERT_TRUE(splash);
  const std::string& html = splash->body;
  size_t media = html.find("@media (prefers-reduced-motion:reduce)");
  ASSERT_NE(media, std::string::npos);
  // The block is taken to end where a rule's closing brace is followed, on the next line, by the
  // brace of the media query. The cut depends on that layout of the splash page, so reformatting
  // its styles can change what is searched.
  std::string block = html.substr(media, html.find("}\n}", media) - media);
  for (const char* sel : {".mark", ".name", ".tag", ".status", ".cog g", ".bar::after"})
    EXPECT_NE(block.find(sel), std::string::npos) << sel;
  EXPECT_NE(block.find("animation:none"), std::string::npos);
  // The escaped bytes are the UTF-8 form of the ellipsis character.
  EXPECT_NE(html.find("Starting up\xE2\x80\xA6"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// The splash draws in the window's font, the very file the main page ships.
TEST(PagePolicy, EmbeddedSplashNamesAnEmbeddedFont) {
  auto splash = serve(embedded(), "/splash.html", window::build_context(embedded()).csp);
  ASSERT_TRUE(splash);
  const std::string& html = splash->body;
  size_t at = html.find("url(\"/assets/");
  ASSERT_NE(at, std::string::npos) << "no font named";
  // Skips the five characters of url(" so that the path starts at its slash, the form in which the
  // table's entries are looked up.
  at += 5;
  std::string path = html.substr(at, html.find('"', at) - at);
  EXPECT_NE(path.find("Inter"), std::string::npos) << path;
  EXPECT_NE(embedded().find(path), nullptr) << path;
}

TEST(AppContext, WindowsAndOrigin) {
  auto ctx = window::build_context(embedded());
  ASSERT_EQ(ctx.windows.size(), 2u);
  EXPECT_EQ(ctx.windows[0].label, "main");
  // The main window starts hidden while the splash starts visible; show_main, tested further down,
  // is what asks for it to be revealed.
  EXPECT_FALSE(ctx.windows[0].visible);
  EXPECT_EQ(ctx.windows[0].min_width, 960);
  const auto* splash = ctx.window("splash");
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->width, 460);
  EXPECT_FALSE(splash->decorations);
  EXPECT_TRUE(window::is_app_uri("zorq://app/index.html"));
  // The first two share all the letters of the real origin and differ only in what follows, so a
  // bare prefix test would let them in. The origin without its final slash is refused as well.
  for (const char* other : {"zorq://app.evil/", "zorq://apps/", "http://app/", "zorq://app", "file:///etc/passwd"})
    EXPECT_FALSE(window::is_app_uri(other)) << other;
}

TEST(AppContext, IdentityAndWindowDefinitions) {
  auto ctx = window::build_context(embedded());
  EXPECT_EQ(ctx.identity.product_name, "Zerlap Orvan");
  EXPECT_EQ(ctx.identity.version, ZORQ_VERSION);
  EXPECT_EQ(ctx.identity.identifier, "org.zerlap.orvan");
  EXPECT_EQ(ctx.identity.description, "Zerlap Orvan for Ubuntu");
  EXPECT_EQ(ctx.identity.package_name, "zerlap-orvan");
  struct Case {
    const char* label;
    const char* page;
    int w, h, min_w, min_h;
    bool visible, resizable, maximizable, minimizable, decorations, skip_taskbar;
  } cases[] = {
      {"main", "index.html", 1360, 860, 960, 600, false, true, true, true, true, false},
      {"splash", "splash.html", 460, 300, 0, 0, true, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    const auto* w = ctx.window(c.label);
    ASSERT_NE(w, nullptr) << c.label;
    EXPECT_EQ(w->page, c.page) << c.label;
    EXPECT_EQ(w->title, "Zerlap Orvan") << c.label;
    EXPECT_EQ(std::make_pair(w->width, w->height), std::make_pair(c.w, c.h)) << c.label;
    EXPECT_EQ(std::make_pair(w->min_width, w->min_height), std::make_pair(c.min_w, c.min_h)) << c.label;
    EXPECT_EQ(w->visible, c.visible) << c.label;
    EXPECT_EQ(w->resizable, c.resizable) << c.label;
    EXPECT_EQ(w->maximizable, c.maximizable) << c.label;
    EXPECT_EQ(w->minimizable, c.minimizable) << c.label;
    EXPECT_EQ(w->decorations, c.decorations) << c.label;
    EXPECT_EQ(w->skip_taskbar, c.skip_taskbar) << c.label;
    // These three hold for both windows, which is why they have no column in the table.
    EXPECT_TRUE(w->centered && w->closable && w->focus) << c.label;
  }
}

TEST(AppContext, BuiltOnAnEightMiBStackAndAFailedBuildExits101) {
  // Filled in by the builder on the other thread and read here after the call has returned. The
  // attributes are those of the running thread, so this is the stack it really got, not the one
  // asked for.
  size_t stack = 0;
  auto ctx = window::build_context_on_own_thread([&] {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &stack);
    pthread_attr_destroy(&a);
    return window::build_context(embedded());
  });
  EXPECT_GE(stack, 8u * 1024u * 1024u);
  EXPECT_EQ(ctx.windows.size(), 2u);
  // The failing build runs in a child process, so its exit does not end the test program. The
  // message is looked for in what the child wrote to standard error.
  EXPECT_EXIT(window::build_context_on_own_thread([]() -> window::AppContext { throw std::runtime_error("bad version"); }),
              testing::ExitedWithCode(101), "application context failed during creation");
}

TEST(Commands, ArgumentErrorsAndUnknownNamesAreTextErrors) {
  struct Case {
    const char* cmd;
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {"query", nlohmann::json::object(), "invalid args `name` for command `query`: command query missing required key name"},
      {"query", nlohmann::json::array(), "invalid args `name` for command `query`: command query missing required key name"},
      {"query", {{"name", 5}}, "invalid args `name` for command `query`: invalid type: integer `5`, expected a string"},
      {"task_get", nlohmann::json::object(), "invalid args `id` for command `task_get`: command task_get missing required key id"},
      {"task_cancel", {{"id", nullptr}}, "invalid args `id` for command `task_cancel`: invalid type: null, expected a string"},
      {"log_ui_error", {{"message", "x"}, {"context", 1}},
       "invalid args `context` for command `log_ui_error`: invalid type: integer `1`, expected a string"},
      {"action_preview", nlohmann::json::object(),
       "invalid args `action` for command `action_preview`: command action_preview missing required key action"},
      {"action_preview", {{"action", {{"kind", "mount"}}}},
       "invalid args `action` for command `action_preview`: missing field `device`"},
      {"window_show", nlohmann::json::object(), "unknown command 'window_show'"},
      {"plugin:event|listen", nlohmann::json::object(), "unknown command 'plugin:event|listen'"},
  };
  // An error reply is JSON too, here a single string, so the parsed reply is compared with a JSON
  // string and not with the raw text. An array in place of the argument object is reported like a
  // missing key.
  for (const auto& c : cases) {
    Reply r = call(c.cmd, c.args);
    EXPECT_FALSE(r.ok) << c.cmd;
    EXPECT_EQ(parsed(r), nlohmann::json(c.error)) << c.cmd;
  }
  // The action is read before "confirm".
  Reply r = call("action_execute", {{"action", {{"kind", "nope"}}}, {"confirm", 5}});
  // Both arguments are wrong in this call, so an error that names the action shows which was read
  // first. Only the beginning is compared: the list of known kinds that follows may grow without
  // breaking the test.
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(parsed(r).get<std::string>().rfind(
                "invalid args `action` for command `action_execute`: unknown variant `nope`, expected one of ", 0),
            0u);
}

TEST(Commands, QueryAndTasksAnswer) {
  // A failed query answers with an object holding a code and a message, unlike argument errors,
  // which are bare strings.
  Reply unknown = call("query", {{"name", "no.such"}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(parsed(unknown)["code"], "invalid_input");
  EXPECT_EQ(parsed(unknown)["message"], "Unknown query 'no.such'");

  Reply caps = call("query", {{"name", "app.capabilities"}, {"args", nullptr}});
  ASSERT_TRUE(caps.ok) << caps.text;
  EXPECT_TRUE(parsed(caps).contains("_availability"));

  // An unknown id is no failure of task_get, which answers null; task_cancel says in words that
  // there is no such task. A null in place of the arguments is accepted by tasks_list.
  EXPECT_EQ(call("task_get", {{"id", "none"}}).text, "null");
  EXPECT_EQ(parsed(call("task_cancel", {{"id", "none"}})), "no such task");
  EXPECT_TRUE(parsed(call("tasks_list", nullptr)).is_array());

  // The plan in its own member order; nothing runs.
  Reply preview = call("action_preview", {{"action", {{"kind", "mkdir"}, {"path", "/tmp/zq-never/x"}}}});
  ASSERT_TRUE(preview.ok) << preview.text;
  // Checked on the raw text because nlohmann::json sorts members by name when it parses, which
  // would hide the order the front end receives.
  EXPECT_EQ(preview.text.rfind("{\"module\":\"files\",\"title\":", 0), 0u) << preview.text;
  EXPECT_FALSE(std::filesystem::exists("/tmp/zq-never"));
  // The preview ends with what running it confirms; a start with another
  // plan than the one shown is refused.
  auto digest = parsed(preview)["digest"];
  EXPECT_EQ(digest["kind"], "mkdir");
  EXPECT_EQ(digest["arguments"], nlohmann::json({{"path", "/tmp/zq-never/x"}}));
  // Makes the confirmed plan differ from the one worked out again at the start. The confirmed plan
  // now removes one package and the fresh one removes none, hence "1 fewer package" in the message
  // below.
  digest["removes"] = {"bash"};
  Reply changed = call("action_execute", {{"action", {{"kind", "mkdir"}, {"path", "/tmp/zq-never/x"}}},
                                          {"confirm", nullptr},
                                          {"plan", digest}});
  ASSERT_FALSE(changed.ok);
  EXPECT_EQ(parsed(changed)["message"],
            "The plan changed since you confirmed it: 1 fewer package would be removed. Review it again.");
  EXPECT_FALSE(std::filesystem::exists("/tmp/zq-never"));
  // A refused start answers the planner's error and starts nothing.
  Reply exec = call("action_execute", {{"action", {{"kind", "file_delete"}, {"paths", {"/etc/hostname"}}}}, {"confirm", nullptr}});
  ASSERT_FALSE(exec.ok);
  // The code tells this refusal from the one above: the path itself is protected, whatever plan
  // was confirmed.
  EXPECT_EQ(parsed(exec)["code"], "protected");
}

TEST(Commands, UiErrorIsRedactedAndEscapedInLogAndAudit) {
  zorq_test::TempDir logs;
  core::log::LogGuard guard;
  ASSERT_TRUE(core::log::init_logging_at(logs.path, "app", *core::log::parse_filter("info"), guard));
  // One call carries two secrets, a newline that could begin a false log entry, and a terminal
  // escape that must come out as the visible characters \x1b.
  Reply r = call("log_ui_error", {{"message", "boom token=abcd1234secret\nERROR forged line"},
                                  {"context", "at page\x1b[31m password=hunter2"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(call("log_ui_error", {{"message", "plain failure"}, {"context", nullptr}}).text, "null");
  // Gives up the live guard before the log folder is read.
  guard = core::log::LogGuard();
  std::string log;
  for (const auto& e : fs::directory_iterator(logs.path)) log += zorq_test::read_file(e.path());
  // Every log line is masked once more on its way out, so what follows a
  // masked value up to the next blank goes with it.
  EXPECT_NE(log.find("ui error: boom token=[REDACTED] forged line (at page\\x1b[31m password=[REDACTED]"),
            std::string::npos)
      << log;
  // With the newline escaped, no blank separates the token's value from "ERROR", so the second
  // masking takes that word as well and the line goes on with "forged line".
  EXPECT_EQ(log.find("\nERROR forged"), std::string::npos) << "no forged line";
  EXPECT_EQ(log.find("abcd1234secret"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_NE(log.find("ui error: plain failure ()\n"), std::string::npos) << "no context: empty brackets";

  // The audit is in the data folder, not in this test's log folder, so lines from elsewhere may be
  // in it. The checks therefore search for text and do not compare the whole.
  std::string audit;
  for (const auto& e : fs::directory_iterator(core::util::data_dir() / "history"))
    if (e.path().extension() == ".jsonl") audit += zorq_test::read_file(e.path());
  EXPECT_NE(audit.find("\"event\":\"ui_error\""), std::string::npos) << audit;
  EXPECT_NE(audit.find("boom token=[REDACTED]"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("abcd1234secret"), std::string::npos);
  EXPECT_EQ(audit.find("at page"), std::string::npos) << "the context stays out of the audit line";
}

TEST(TaskEvents, ChattyTasksAreThrottledButStatusChangesGoAtOnce) {
  using Sent = std::vector<std::string>;
  // The times are numbers passed in by the test, so the 250 ms interval is walked through without
  // any real waiting.
  window::ipc::TaskEventCoalescer c(250);
  Sent sent;
  auto record = [&](const std::string& p) { sent.push_back(p); };
  // Empties the record as it reads it, so each check sees only what was sent since the last one.
  auto take = [&] { return std::exchange(sent, {}); };

  // The result tells the caller whether to arm a timer. The first update of a task is sent at
  // once, so nothing is left to wait for.
  EXPECT_FALSE(c.offer_and_send("t1", "running", "p0", 1000, record));
  EXPECT_EQ(take(), Sent{"p0"});
  // Progress within the interval is held back; only the latest is kept.
  EXPECT_TRUE(c.offer_and_send("t1", "running", "p1", 1010, record)) << "arms the timer";
  // p2 takes the place of p1, and the timer armed for p1 will deliver it, so a second one is not
  // asked for.
  EXPECT_FALSE(c.offer_and_send("t1", "running", "p2", 1020, record)) << "one timer at a time";
  EXPECT_EQ(take(), Sent{});
  // Another task is not held back by the first.
  c.offer_and_send("t2", "running", "q0", 1030, record);
  EXPECT_EQ(take(), Sent{"q0"});

  // p0 went out at 1000, so the next update is due at 1250. At 1100 nothing is sent, and true
  // tells the caller to keep the timer.
  EXPECT_TRUE(c.send_due(1100, record)) << "p2 still waits";
  EXPECT_EQ(take(), Sent{});
  // Exactly 250 after p0 counts as due. With p2 gone nothing is held back, so the timer may stop.
  EXPECT_FALSE(c.send_due(1250, record));
  EXPECT_EQ(take(), Sent{"p2"});

  // The end of a task is sent at once and drops what was held back.
  c.offer_and_send("t1", "running", "p3", 1260, record);
  // Only 11 ms have passed since p2, but the status differs from the last one, so this skips the
  // interval. p3, held back since 1260, is dropped: sent later it would show a finished task as
  // running.
  c.offer_and_send("t1", "success", "done", 1261, record);
  EXPECT_EQ(take(), Sent{"done"});
  c.send_due(5000, record);
  EXPECT_EQ(take(), Sent{});
  // After the interval a plain update goes straight out.
  c.offer_and_send("t2", "running", "q1", 1400, record);
  // q0 went out at 1030 and this came at 1400, 370 ms later, so the interval is over.
  EXPECT_EQ(take(), Sent{"q1"});
}

// Forces the one order that could go wrong: the task ends while a held-back update is being handed
// out. If the coalescer let the other thread send in that gap, the record would read p0, done, p1.
TEST(TaskEvents, AHeldBackUpdateNeverArrivesAfterTheTaskEnded) {
  window::ipc::TaskEventCoalescer c(250);
  std::mutex mu;
  std::vector<std::string> sent;
  // Called from both threads, hence the lock.
  auto record = [&](const std::string& p) {
    std::lock_guard l(mu);
    sent.push_back(p);
  };
  EXPECT_FALSE(c.offer_and_send("t", "running", "p0", 1000, record));
  EXPECT_TRUE(c.offer_and_send("t", "running", "p1", 1010, record)) << "held back: the timer is armed";
  std::thread ender;
  // The kernel's thread id is kept because /proc names threads by it, which std::thread::id does
  // not give. Zero means that the thread has not got that far.
  std::atomic<pid_t> ender_tid{0};
  std::atomic<bool> ender_done{false};
  bool keep = c.send_due(1300, [&](const std::string& p) {
    // The task ends on another thread while the flush is handing out p1; p1
    // is recorded only once that thread has sent or is asleep waiting.
    ender = std::thread([&] {
      // Stored before the offer, since the offer may block and the waiting side needs the id to
      // see that it does.
      ender_tid = static_cast<pid_t>(::syscall(SYS_gettid));
      c.offer_and_send("t", "success", "done", 1301, record);
      ender_done = true;
    });
    EXPECT_TRUE(zorq_test::eventually([&] {
      // Either outcome ends the wait. A thread that has finished was not held up, and its "done"
      // is already recorded ahead of p1, so the comparison at the end fails; a sleeping one is
      // waiting its turn.
      if (ender_done) return true;
      const pid_t tid = ender_tid;
      if (tid == 0) return false;
      // Field 3 of the thread's stat: S while it sleeps on the lock.
      const std::string stat = zorq_test::read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
      // The thread's name stands in brackets and may itself hold blanks or brackets, so the search
      // is for the last one. In "12 (name) S" the state is two characters after it.
      const size_t close = stat.rfind(')');
      return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    }));
    record(p);
  });
  // Joined before the record is read without its lock. Nothing may wait for a task that has ended,
  // so the flush does not ask for another timer.
  ender.join();
  EXPECT_FALSE(keep);
  EXPECT_EQ(sent, (std::vector<std::string>{"p0", "p1", "done"}));
}

TEST(Bridges, FirstInstallWinsAndNotifierRespectsFocus) {
  auto first = std::make_shared<FakeApp>();
  auto second = std::make_shared<FakeApp>();
  // The bridges belong to the whole process, so this holds only while nothing has installed an
  // emitter earlier in the same run.
  EXPECT_EQ(window::ipc::event_emitter(), nullptr);
  window::ipc::set_event_emitter(first);
  window::ipc::set_event_emitter(second);
  // Only this test's own pointer is left, so the refused handle was not kept anywhere.
  EXPECT_EQ(second.use_count(), 1) << "the second handle is released";
  (*window::ipc::event_emitter())("alerts_changed", nlohmann::json{{"n", 1}});
  ASSERT_EQ(first->events.size(), 1u);
  EXPECT_EQ(first->events[0], (std::pair<std::string, std::string>{"alerts_changed", "{\"n\":1}"}));

  window::ipc::set_desktop_notifier(first);
  // With the main window in focus the notice is dropped, not saved up: after the focus goes, the
  // same call yields one entry and not two.
  first->focused = true;
  (*window::ipc::desktop_notifier())("Disk", "almost full");
  EXPECT_TRUE(first->notices.empty());
  first->focused = false;
  (*window::ipc::desktop_notifier())("Disk", "almost full");
  EXPECT_EQ(first->notices, std::vector<std::string>{"Disk|almost full"});
}

// Whether the main window has been shown is also kept for the whole process, so the first call
// here must be the first one in the run.
TEST(Bridges, MainIsRevealedOnceAndNotBeforeTheMinimum) {
  FakeApp app;
  EXPECT_TRUE(window::ipc::show_main(app));
  ASSERT_EQ(app.reveals.size(), 1u);
  // Called at once in a fresh process: the splash must still stay up a while.
  EXPECT_GT(app.reveals[0], 0u);
  // The delay is what remains of the splash's minimum, so it cannot be longer than the minimum
  // itself.
  EXPECT_LE(app.reveals[0], window::ipc::kSplashMinimumMs);
  bool done = false;
  // A later call reveals nothing but still runs its callback, so a caller waiting on it is not
  // left hanging. The count of reveals stays at one, which shows that the callback did not come
  // through the window.
  EXPECT_FALSE(window::ipc::show_main(app, [&] { done = true; }));
  EXPECT_TRUE(done);
  EXPECT_EQ(app.reveals.size(), 1u);
  EXPECT_TRUE(window::ipc::main_shown());
}

// Settings put in the environment for the web processes are undone for a
// program the window starts: one that was absent is removed, one that had a
// value gets it back, and so is one the program made before it loaded the
// window module.
TEST(WebEnvironment, ProgramsStartedFromTheWindowGetTheEnvironmentAsItWas) {
  g_unsetenv("ZORQ_TEST_WEB_ABSENT");
  g_setenv("ZORQ_TEST_WEB_HAD", "own", TRUE);
  g_setenv("ZORQ_TEST_WEB_BEFORE_LOAD", "1", TRUE);
  // Only notes a variable that is already set. It is treated as absent before, so a started
  // program gets it removed although this process had it with a value.
  window::note_set_for_web("ZORQ_TEST_WEB_BEFORE_LOAD");
  window::set_env_for_web("ZORQ_TEST_WEB_ABSENT", "1");
  window::set_env_for_web("ZORQ_TEST_WEB_HAD", "own:more");
  EXPECT_STREQ(g_getenv("ZORQ_TEST_WEB_ABSENT"), "1");
  EXPECT_STREQ(g_getenv("ZORQ_TEST_WEB_HAD"), "own:more");

  // The changes are undone in the launch context alone; this process keeps its settings for the
  // web processes.
  GAppLaunchContext* launch = g_app_launch_context_new();
  window::undo_env_changes(launch);
  gchar** env = g_app_launch_context_get_environment(launch);
  EXPECT_EQ(g_environ_getenv(env, "ZORQ_TEST_WEB_ABSENT"), nullptr);
  EXPECT_STREQ(g_environ_getenv(env, "ZORQ_TEST_WEB_HAD"), "own");
  EXPECT_EQ(g_environ_getenv(env, "ZORQ_TEST_WEB_BEFORE_LOAD"), nullptr);
  // The rest of the environment must still be passed on; a context that started from nothing would
  // satisfy the two absence checks above.
  EXPECT_NE(g_environ_getenv(env, "PATH"), nullptr);
  g_strfreev(env);
  g_object_unref(launch);
  g_unsetenv("ZORQ_TEST_WEB_ABSENT");
  g_unsetenv("ZORQ_TEST_WEB_HAD");
  g_unsetenv("ZORQ_TEST_WEB_BEFORE_LOAD");
}

// The web processes' memory settings go through the environment: what the
// user set there wins, their own glibc tunables are kept beside ours, and a
// machine with a GPU keeps the script compilers and its renderer but uses
// the C library's allocator too.
TEST(WebEnvironment, MemorySettingsLeaveTheUsersOwnValuesAlone) {
  // Every variable named in the cases has to be listed here, because this list is what gets
  // cleared before each case and restored at the end. One left out would leak from case to case.
  const char* names[] = {"GLIBC_TUNABLES",    "Malloc",
                         "WEBKIT_DISABLE_DMABUF_RENDERER", "JSC_useJIT",
                         "JSC_largeHeapSize", "JSC_numberOfGCMarkers",
                         "GDK_GL",            "WEBKIT_WEB_RENDER_DEVICE_FILE"};
  struct Case {
    const char* what;
    bool gpu;
    std::vector<std::pair<const char*, const char*>> before;  // the user's environment
    std::vector<std::pair<const char*, const char*>> after;   // nullptr: absent
  };
  // A case checks only the variables in its second list; the others may take any value. A user's
  // tunables are extended after a colon, but a threshold already among them leaves the whole
  // string as it was.
  const Case cases[] = {
      {"nothing set, no GPU",
       false,
       {},
       {{"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=1048576"},
        {"Malloc", "1"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
        {"JSC_useJIT", "false"},
        {"JSC_largeHeapSize", "8388608"},
        {"JSC_numberOfGCMarkers", "1"},
        {"GDK_GL", "disable"},
        {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"}}},
      {"the user's tunables come first",
       false,
       {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=2"}},
       {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=1048576"}}},
      {"the user's own threshold",
       false,
       {{"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=0"}},
       {{"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=0"}}},
      {"the user's own GL settings",
       false,
       {{"GDK_GL", "gles"}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129"}},
       {{"GDK_GL", "gles"}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129"}}},
      {"the user's own script engine settings",
       false,
       {{"JSC_useJIT", "true"}, {"JSC_largeHeapSize", "33554432"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"},
        {"Malloc", "0"}},
       {{"JSC_useJIT", "true"}, {"JSC_largeHeapSize", "33554432"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"},
        {"Malloc", "0"}, {"JSC_numberOfGCMarkers", "1"}}},
      {"a GPU",
       true,
       {},
       {{"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=1048576"},
        {"Malloc", "1"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", nullptr},
        {"JSC_useJIT", nullptr},
        {"JSC_largeHeapSize", nullptr},
        {"JSC_numberOfGCMarkers", nullptr},
        {"GDK_GL", nullptr},
        {"WEBKIT_WEB_RENDER_DEVICE_FILE", nullptr}}},
  };
  // Values are copied, since the pointer from g_getenv may not survive a later change to the
  // environment. The optional keeps a variable that was absent apart from one that was empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* n : names) {
    const char* v = g_getenv(n);
    saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
  for (const Case& c : cases) {
    // Cleared first, then given the user's values, then the policy: it has to find those values in
    // place to leave them alone.
    for (const char* n : names) g_unsetenv(n);
    for (const auto& [n, v] : c.before) g_setenv(n, v, TRUE);
    window::apply_process_memory_policy(c.gpu);
    for (const auto& [n, v] : c.after) {
      if (v)
        EXPECT_STREQ(g_getenv(n), v) << c.what << ": " << n;
      else
        EXPECT_EQ(g_getenv(n), nullptr) << c.what << ": " << n;
    }
  }
  // Reached even when a check fails, because the loop above uses EXPECT and not ASSERT, so later
  // tests get the environment back.
  for (const auto& [n, v] : saved) {
    if (v)
      g_setenv(n.c_str(), v->c_str(), TRUE);
    else
      g_unsetenv(n.c_str());
  }
}

// Only the camera preview of the app's own page in the main window is
// granted: a microphone, a request with audio, another window, a foreign or
// look-alike page and anything that is not a capture request are refused.
TEST(Permissions, OnlyVideoWithoutAudioFromTheMainWindowsOwnPage) {
  using window::PermissionAsk;
  const std::string own = std::string(window::kAppOrigin) + "/index.html";
  struct Case {
    const char* name;
    PermissionAsk ask;
    bool allowed;
  };
  // The fields of a request are, in order: capture request, video, audio, from the main window,
  // and the page's address. Apart from "microphone alone", each refused row differs from the first
  // in one field, so a condition that is lost shows up under its own name.
  const Case cases[] = {
      {"camera preview", {true, true, false, true, own}, true},
      {"camera with microphone", {true, true, true, true, own}, false},
      {"microphone alone", {true, false, true, true, own}, false},
      {"capture of nothing", {true, false, false, true, own}, false},
      {"from the splash window", {true, true, false, false, own}, false},
      {"a foreign page", {true, true, false, true, "zorqtest://other/"}, false},
      {"a look-alike origin", {true, true, false, true, "zorq://appx/index.html"}, false},
      {"no page yet", {true, true, false, true, ""}, false},
      {"not a capture request (location, notifications)", {false, true, false, true, own}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(window::permission_allowed(c.ask), c.allowed) << c.name;
}
