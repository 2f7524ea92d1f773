/*
 * Plays the channel sounds through pw-play and measures a short microphone capture made with
 * pw-record. The recorder is spawned directly instead of through host.run because it has to run
 * until it is told to stop: mic_test_with starts it, waits, kills and reaps it, and then reads the
 * file. measure_recording works on bytes alone, and the wait and the sound folder are parameters,
 * so these parts can be driven without real time passing or installed sounds.
 */
#include "modules/peripherals/sound_tests.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/numbers.hpp"

extern char** environ;

namespace peripherals {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr const char* kSoundFolder = "/usr/share/sounds/freedesktop/stereo";
constexpr const char* kLeft = "audio-channel-front-left.oga";
constexpr const char* kRight = "audio-channel-front-right.oga";
constexpr size_t kWavHeader = 44;
// Must stay at or above kWavHeader: measure_recording relies on it when it cuts the header off.
constexpr size_t kMinRecording = 1000;
constexpr const char* kNoAudio =
    "No audio captured — microphone may be muted, disabled in privacy settings, or absent";

// Two tests in one process would share the recording file.
std::mutex mic_lock;

// Removes the recording however the test ends.
struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    // The error_code overload keeps the destructor from throwing when the file cannot be removed,
    // for instance during unwinding.
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// The recorder started with the runner's locale, its three standard streams
// on /dev/null; -1 when it could not start.
pid_t start_quiet(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    // Inherited values are dropped first, so the two added below are the sole entries for these
    // names.
    if (v.starts_with("LC_ALL=") || v.starts_with("LANG=")) continue;
    env.emplace_back(v);
  }
  env.emplace_back("LC_ALL=C.UTF-8");
  env.emplace_back("LANG=C.UTF-8");
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers refer into the strings of all and env, so both lists must be complete first:
  // growing them later could move the strings and leave the pointers dangling.
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // A blocked signal mask and ignored signals survive exec. The child therefore starts with
  // nothing blocked and default handling throughout, whatever the calling thread had set.
  sigset_t none, every;
  sigemptyset(&none);
  sigfillset(&every);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &every);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not report through errno.
  int err = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return err == 0 ? pid : -1;
}

// Kills the recorder and reaps it, so no zombie is left and the file gets no further writes from
// it. waitpid is repeated when a signal interrupts it.
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

core::Envelope speaker_test_in(const core::Host& host, const std::string& channel, const fs::path& sounds) {
  if (!host.has_tool("pw-play")) return core::envelope::missing("pw-play");
  std::vector<std::string> names;
  if (channel == "right") names = {kRight};
  else if (channel == "left") names = {kLeft};
  else names = {kLeft, kRight};
  for (const auto& name : names) {
    fs::path file = sounds / name;
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as present whatever its target.
    if (!fs::exists(fs::symlink_status(file, ec)))
      return core::envelope::avail(core::envelope::Status::Unsupported,
                                   "Test sounds not installed (sound-theme-freedesktop)", nullptr);
    (void)host.run("pw-play", {file.string()}, std::chrono::seconds(10));
  }
  // "played" lists the files handed to pw-play; its result is not looked at, so the note covers
  // the case of no sound.
  return core::envelope::ok(
      json{{"played", names}, {"note", "If you heard nothing, check the output device, volume and mute state."}});
}

core::Envelope speaker_test(const core::Host& host, const std::string& channel) {
  return speaker_test_in(host, channel, kSoundFolder);
}

// Reads everything after the header as little-endian signed 16-bit samples, matching the s16 mono
// format mic_test_with asks for. A steady level of 16384 gives peak 0.5 and 20·log10(0.5), rounded
// to -6.0 dBFS.
std::optional<json> measure_recording(std::string_view wav) {
  if (wav.size() < kMinRecording) return std::nullopt;
  std::string_view body = wav.substr(kWavHeader);
  // An odd last byte, half a sample, is dropped.
  const size_t count = body.size() / 2;
  uint32_t loudest = 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    auto lo = static_cast<unsigned char>(body[2 * i]);
    auto hi = static_cast<unsigned char>(body[2 * i + 1]);
    auto sample = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    // Widened to 32 bits because the magnitude of -32768 does not fit in int16_t.
    int32_t magnitude = sample < 0 ? -static_cast<int32_t>(sample) : sample;
    loudest = std::max<uint32_t>(loudest, static_cast<uint32_t>(magnitude));
    double x = sample / 32768.0;
    sum += x * x;
  }
  const double peak = loudest / 32768.0;
  const double mean_square = count ? sum / static_cast<double>(count) : 0.0;
  // The logarithm of zero is minus infinity, so pure silence is reported as -120.
  const double rms_dbfs =
      mean_square > 0 ? std::round(20.0 * std::log10(std::sqrt(mean_square)) * 10.0) / 10.0 : -120.0;
  // Judged on the unrounded peak: a loudest sample of 327 (0.00998) is silence and 328 is not,
  // while clipping starts at 32113.
  const char* verdict = peak < 0.01   ? "Silence — check the microphone is selected, unmuted and not blocked"
                        : peak > 0.98 ? "Signal clipping — lower the input volume"
                                      : "Microphone is picking up sound";
  return json{{"peak", core::util::round_to(peak, 3)}, {"rms_dbfs", rms_dbfs}, {"verdict", verdict}};
}

core::Envelope mic_test_with(const core::Host& host, const RecordingWait& wait, int seconds) {
  auto recorder = host.tool_lookup("pw-record");
  if (!recorder) return core::envelope::missing("pw-record");
  std::lock_guard hold(mic_lock);
  // Declared after the lock, so it is destroyed first: the file is gone before another test can
  // take the lock. The process id keeps the files of separate processes apart.
  RemoveOnExit wav{core::util::data_subdir("tmp") / fmt::format("mic-{}.wav", ::getpid())};
  pid_t pid = start_quiet(*recorder, {"--rate", "16000", "--channels", "1", "--format", "s16", wav.path.string()});
  if (pid < 0) return core::envelope::avail(core::envelope::Status::Unsupported, "Could not start recording", nullptr);
  try {
    wait(wav.path);
  } catch (...) {
    // Without this a throwing wait would leave the recorder running.
    stop(pid);
    throw;
  }
  // The recorder must be gone before the file is read, so that it is not still being written.
  stop(pid);
  auto measured = measure_recording(core::util::read_file(wav.path).value_or(""));
  if (!measured) return core::envelope::avail(core::envelope::Status::Unsupported, kNoAudio, nullptr);
  (*measured)["seconds"] = seconds;
  (*measured)["recording_kept"] = false;
  return core::envelope::ok(std::move(*measured));
}

core::Envelope mic_test(const core::Host& host) {
  return mic_test_with(
      host, [](const fs::path&) { std::this_thread::sleep_for(std::chrono::seconds(3)); }, 3);
}

}  // namespace peripherals
