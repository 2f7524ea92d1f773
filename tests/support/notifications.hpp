#pragma once
// What the notification tests share: a private configuration and data folder
// per test, tool folders that hold only the fakes a test puts there, the
// window bridges replaced by a recorder, and a webhook receiver on
// 127.0.0.1.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "core/host.hpp"
#include "core/json.hpp"
#include "features/alerts/checks.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/notifications/clock.hpp"
#include "support/fixtures.hpp"

namespace notif_test {

// What the window would have received.
struct Seen {
  std::vector<std::pair<std::string, std::string>> events;  // name, payload text
  std::vector<std::pair<std::string, std::string>> desktop;  // title, body
};
// Installs the recording bridges (once per process) and empties the record.
void reset_bridges();
Seen seen();

// Local time of a date as milliseconds since 1970.
int64_t local_ms(int year, int month, int day, int hour, int minute, int second = 0);

// Every test gets fresh folders, no tools but its own, a fixed clock it can
// move (read through `host()`), its own alert check state and the recording
// bridges; deliveries still
// running are waited for before the folders go.
class NotifTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A script in the test's tool folder.
  std::filesystem::path add_tool(const std::string& name, const std::string& script);
  // A link to a real program in the test's tool folder; false when the
  // machine has none.
  bool link_tool(const std::string& name);
  void write_rules(const std::string& json_text);
  // Rules from the defaults with some fields replaced, written as the file.
  void rules_with(const core::json& patch);
  // A copy of the notification centre's notes.
  std::vector<notifications::Note> inbox();
  void set_local_only(bool on);
  // The machine as the code under test sees it: files under `root`, the
  // test's tools only and its clock `now_`.
  core::Host host(const std::filesystem::path& root = "/");

  zorq_test::TempDir dir_;
  std::filesystem::path cfg_, data_, tools_;
  int64_t now_ = 0;
  // What the alert checks keep between this test's samples.
  alerts::Checks checks_;

 private:
  std::optional<core::exec::ScopedToolFolders> folders_;
  std::optional<std::string> old_cfg_, old_data_;
};

// The same, on a machine of the test's own named "box-7".
class NamedMachineTest : public NotifTest {
 protected:
  void SetUp() override;
  core::Host host() { return NotifTest::host(dir_.path / "root"); }
};

// An HTTP receiver on 127.0.0.1 that answers every request with one status
// (0: closes without answering) and keeps the bodies.
class Receiver {
 public:
  explicit Receiver(int status);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  std::string url(const std::string& path = "/hook") const;
  // Waits until `n` requests arrived (or 20 s passed); their bodies.
  std::vector<std::string> bodies(size_t n);
  size_t count();

 private:
  void serve();
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  int status_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> bodies_;
  std::thread thread_;
};

}  // namespace notif_test
