/*
 * Builds the surroundings of a notification test: private config, data and tool folders, a clock
 * the test controls, a recorder in place of the window and desktop, and an HTTP receiver on
 * loopback. The environment variables and the recorder belong to the whole process, so SetUp
 * redirects the first and empties the second, and TearDown waits for deliveries before it restores
 * the variables. Receiver handles one connection at a time on its own thread and shares the bodies
 * with the test under a mutex.
 */
#include "support/notifications.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "modules/notifications/centre.hpp"
#include "features/alerts/checks.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"
#include "window/ipc/ui_bridge.hpp"
#include "support/host.hpp"
#include "support/loopback.hpp"

namespace notif_test {
namespace fs = std::filesystem;

namespace {

class RecordingApp : public window::ipc::AppHandle {
 public:
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard g(m);
    seen.events.emplace_back(event, payload);
  }
  bool main_has_focus() override { return false; }
  void show_notification(const std::string& title, const std::string& body) override {
    std::lock_guard g(m);
    seen.desktop.emplace_back(title, body);
  }
  void reveal_main(uint64_t, std::function<void()> done) override {
    if (done) done();
  }
  std::mutex m;
  Seen seen;
};

RecordingApp& app() {
  // Registers the recorder once, on first use. The pointer is never deleted, so the recorder stays
  // alive through the process's exit.
  static auto* a = [] {
    auto shared = std::make_shared<RecordingApp>();
    window::ipc::set_event_emitter(shared);
    window::ipc::set_desktop_notifier(shared);
    return new std::shared_ptr<RecordingApp>(shared);
  }();
  return **a;
}

std::optional<std::string> get_env(const char* k) {
  // Copied at once, since a later setenv may invalidate what getenv returned.
  const char* v = std::getenv(k);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void put_env(const char* k, const std::optional<std::string>& v) {
  if (v)
    setenv(k, v->c_str(), 1);
  else
    unsetenv(k);
}

}  // namespace

void reset_bridges() {
  auto& a = app();
  std::lock_guard g(a.m);
  a.seen = {};
}

Seen seen() {
  auto& a = app();
  std::lock_guard g(a.m);
  // Copied under the lock, so the caller can inspect the result without holding it.
  return a.seen;
}

int64_t local_ms(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide whether summer time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

void NotifTest::SetUp() {
  cfg_ = dir_.path / "cfg";
  data_ = dir_.path / "data";
  tools_ = dir_.path / "tools";
  fs::create_directories(tools_);
  old_cfg_ = get_env("ZORQ_CONFIG_DIR");
  old_data_ = get_env("ZORQ_DATA_DIR");
  setenv("ZORQ_CONFIG_DIR", cfg_.c_str(), 1);
  setenv("ZORQ_DATA_DIR", data_.c_str(), 1);
  // Comes after the variables change, so that prefs cached from the earlier folders are not
  // reused.
  app::drop_cached_prefs();
  folders_.emplace(std::vector<std::string>{tools_.string()});
  now_ = local_ms(2026, 5, 1, 12, 0);
  notifications::forget_repeats();
  reset_bridges();
}

void NotifTest::TearDown() {
  // Waits while the folders and variables are still this test's; a later delivery would meet the
  // restored ones.
  EXPECT_EQ(notifications::wait_for_deliveries(std::chrono::seconds(30)), 0u);
  folders_.reset();
  put_env("ZORQ_CONFIG_DIR", old_cfg_);
  put_env("ZORQ_DATA_DIR", old_data_);
  app::drop_cached_prefs();
}

fs::path NotifTest::add_tool(const std::string& name, const std::string& script) {
  auto p = tools_ / name;
  zorq_test::write_file(p, script);
  // write_file leaves the script without execute permission; this sets mode 0700.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

bool NotifTest::link_tool(const std::string& name) {
  // The host looks up bare names in tools_ alone, so a real command has to be linked there. The
  // first folder holding it wins.
  for (const char* d : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    fs::path real = fs::path(d) / name;
    std::error_code ec;
    if (fs::is_regular_file(real, ec)) {
      fs::create_symlink(real, tools_ / name);
      return true;
    }
  }
  return false;
}

core::Host NotifTest::host(const fs::path& root) {
  core::Host h = zorq_test::tools_host({tools_}, root);
  // Reads now_ at each call, so moving it also moves the clock of hosts already made. They must
  // not outlive the fixture.
  h.wall_ms = [this] { return now_; };
  return h;
}

void NotifTest::write_rules(const std::string& json_text) { zorq_test::write_file(cfg_ / "alert-rules.json", json_text); }

void NotifTest::rules_with(const core::json& patch) {
  core::json r = notifications::Rules::defaults().serialize_value();
  // A merge patch goes key by key through objects, replaces arrays whole, and removes a key whose
  // patch value is null.
  r.merge_patch(patch);
  write_rules(r.dump());
}

std::vector<notifications::Note> NotifTest::inbox() {
  std::vector<notifications::Note> copy;
  notifications::with_notes([&](std::vector<notifications::Note>& n) { copy = n; });
  return copy;
}

void NamedMachineTest::SetUp() {
  NotifTest::SetUp();
  zorq_test::write_file(dir_.path / "root/proc/sys/kernel/hostname", "box-7\n");
}

void NotifTest::set_local_only(bool on) {
  zorq_test::write_file(cfg_ / "settings.json", on ? R"({"local_only": true})" : R"({"local_only": false})");
  app::drop_cached_prefs();
}

// ---- receiver ----

Receiver::Receiver(int status) : status_(status) {
  const auto listener = zorq_test::listen_loopback(16);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  if (listen_fd_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("receiver could not listen on 127.0.0.1");
  // Started last, because serve polls both the socket and the pipe.
  thread_ = std::thread([this] { serve(); });
}

Receiver::~Receiver() {
  (void)!::write(stop_[1], "x", 1);
  // The byte wakes serve from its endless poll. The descriptors close only after the join, as the
  // thread uses them until then.
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_[0]);
  ::close(stop_[1]);
}

std::string Receiver::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> Receiver::bodies(size_t n) {
  std::unique_lock lk(m_);
  // After 20 seconds whatever has arrived is returned, so the caller must check the size.
  cv_.wait_for(lk, std::chrono::seconds(20), [&] { return bodies_.size() >= n; });
  return bodies_;
}

size_t Receiver::count() {
  std::lock_guard g(m_);
  return bodies_.size();
}

namespace {
// Reads one request: headers, an interim answer when the client waits for
// one, then Content-Length bytes of body.
std::optional<std::string> read_request(int fd) {
  std::string buf;
  char chunk[4096];
  size_t head_end;
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buf.append(chunk, static_cast<size_t>(n));
  }
  std::string head = buf.substr(0, head_end);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t length = 0;
  // 15 is the length of "content-length:", and stoul skips the space after it. Without the header
  // the length is 0.
  if (auto p = head.find("content-length:"); p != std::string::npos) length = std::stoul(head.substr(p + 15));
  // A client that sent this header may hold its body back until the interim answer comes.
  if (head.find("expect: 100-continue") != std::string::npos) (void)!::write(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25);
  // Reads can run past the blank line: with a length of 10 and 3 bytes already here, the loop
  // fetches the other 7.
  std::string body = buf.substr(head_end + 4);
  while (body.size() < length) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    body.append(chunk, static_cast<size_t>(n));
  }
  return body;
}
}  // namespace

void Receiver::serve() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // Checked before accepting, so connections still queued at shutdown are left unanswered.
    if (p[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto body = read_request(fd);
    {
      // Kept before the answer: once the sender has its status, the body is here.
      std::lock_guard g(m_);
      // A request cut short still counts, as an empty body.
      bodies_.push_back(body.value_or(""));
      cv_.notify_all();
    }
    // Status 0 closes the connection without a reply.
    if (status_ != 0) {
      std::string answer = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(fd, answer.data(), answer.size());
    }
    ::close(fd);
  }
}

}  // namespace notif_test
