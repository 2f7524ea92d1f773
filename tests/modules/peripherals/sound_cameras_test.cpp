// Cameras (video nodes under a root folder, the holder search over /proc),
// the speaker test and the microphone test against fake PipeWire tools, the
// WAV measurement, and night light over a compiled test schema.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/fake_tools.hpp"
#include "modules/peripherals/cameras.hpp"
#include "modules/peripherals/night_light.hpp"
#include "modules/peripherals/sound_tests.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::TempDir;
using zorq_test::write_file;

namespace {

// A WAV file: the 44-byte header (content not read) and the samples.
std::string snd_wav(const std::vector<int16_t>& samples, size_t extra_bytes = 0) {
  std::string out(44, 'H');
  for (int16_t s : samples) {
    // The unsigned copy makes the shift well defined for negative samples. The low byte goes
    // first, so -32768 (0x8000) is stored as 00 80.
    auto u = static_cast<uint16_t>(s);
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  out.append(extra_bytes, '\x7f');
  return out;
}
// Silence with a single loud sample in the middle, so the peak is known exactly while the RMS
// stays tiny. It needs n of at least 1, as v[n / 2] would be out of range otherwise.
std::vector<int16_t> snd_tone(size_t n, int16_t loudest) {
  std::vector<int16_t> v(n, 0);
  v[n / 2] = loudest;
  return v;
}

TEST(PeripheralsMic, Measurement) {
  EXPECT_EQ(peripherals::measure_recording(""), std::nullopt);
  EXPECT_EQ(peripherals::measure_recording(std::string(43, 'x')), std::nullopt);
  EXPECT_EQ(peripherals::measure_recording(std::string(999, 'x')), std::nullopt);
  // 44 header bytes and 478 two-byte samples, just one byte more than the input refused above.
  auto silence = peripherals::measure_recording(snd_wav(std::vector<int16_t>(478, 0)));  // 1,000 bytes
  ASSERT_TRUE(silence);
  // The logarithm of zero is minus infinity, which JSON cannot hold, so digital silence is
  // reported as a finite -120.
  EXPECT_EQ(*silence, json::parse(R"({"peak":0.0,"rms_dbfs":-120.0,
      "verdict":"Silence — check the microphone is selected, unmuted and not blocked"})"));
  // -32768 / 32768 is exactly full scale, 1.0 or 0 dBFS. Its magnitude does not fit in an int16_t,
  // so it must be widened before the sign is dropped. The trailing half sample must not count.
  auto full = peripherals::measure_recording(snd_wav(std::vector<int16_t>(500, -32768), 1));  // an odd byte
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, json::parse(R"({"peak":1.0,"rms_dbfs":0.0,"verdict":"Signal clipping — lower the input volume"})"));
  // 328 / 32768 is 0.01001 and 327 / 32768 is 0.00998, so these two neighbours sit on either side
  // of the 0.01 limit for silence.
  EXPECT_EQ((*peripherals::measure_recording(snd_wav(snd_tone(478, 328))))["verdict"], "Microphone is picking up sound");
  EXPECT_EQ((*peripherals::measure_recording(snd_wav(snd_tone(478, 327))))["verdict"],
            "Silence — check the microphone is selected, unmuted and not blocked");
  // The reported peak is rounded. 327 would round to 0.01 as well yet counts as silence, so the
  // verdict has to use the unrounded value.
  EXPECT_EQ((*peripherals::measure_recording(snd_wav(snd_tone(478, 328))))["peak"], 0.01);
  // The smallest sample that reaches 0.98 of full scale; 32112 would give 0.97998.
  EXPECT_EQ((*peripherals::measure_recording(snd_wav(snd_tone(478, 32113))))["verdict"],
            "Signal clipping — lower the input volume");  // 0.98001
  std::vector<int16_t> half(16000, 0);
  // Each sample has magnitude 0.5, so peak and RMS agree: 20 * log10(0.5) is -6.02, reported as
  // -6.0. The alternating signs average to zero, which a plain mean would mistake for silence.
  for (size_t i = 0; i < half.size(); ++i) half[i] = i % 2 ? 16384 : -16384;
  EXPECT_EQ(*peripherals::measure_recording(snd_wav(half)),
            json::parse(R"({"peak":0.5,"rms_dbfs":-6.0,"verdict":"Microphone is picking up sound"})"));
}

TEST(PeripheralsSpeaker, Channels) {
  TempDir sounds;
  write_file(sounds.path / "audio-channel-front-left.oga", "L");
  write_file(sounds.path / "audio-channel-front-right.oga", "R");
  const std::string left = (sounds.path / "audio-channel-front-left.oga").string();
  const std::string right = (sounds.path / "audio-channel-front-right.oga").string();
  struct Case {
    std::string channel;
    std::vector<std::string> played;
  };
  const std::vector<std::string> both = {"audio-channel-front-left.oga", "audio-channel-front-right.oga"};
  // Just the exact words "left" and "right" choose one side; other case, empty and very long input
  // fall back to both. The explicit length 6 keeps the NUL inside the string, so a comparison that
  // stopped there would wrongly see "left".
  for (const auto& c : std::vector<Case>{{"left", {"audio-channel-front-left.oga"}},
                                         {"right", {"audio-channel-front-right.oga"}},
                                         {"both", both},
                                         {"LEFT", both},
                                         {"", both},
                                         {std::string("left\0x", 6), both},
                                         {std::string(1 << 20, 'r'), both}}) {
    // New tools for each case, so the call log holds this case's calls alone.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("pw-play", "exit 3\n");  // a failing player is ignored
    json e = peripherals::speaker_test_in(tools.host(), c.channel, sounds.path).value;
    EXPECT_EQ(e["_availability"]["status"], "available");
    EXPECT_EQ(e["data"]["played"], json(c.played));
    EXPECT_EQ(e["data"]["note"], "If you heard nothing, check the output device, volume and mute state.");
    // The log must match exactly: one player run per file, left before right, with the full path,
    // although the answer lists bare file names.
    std::string expected;
    for (const auto& name : c.played) expected += "pw-play " + (sounds.path / name).string() + "\n";
    EXPECT_EQ(tools.calls(), expected);
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("pw-play", "exit 0\n");
    // The player is there but the sound folder is not. The empty call log below shows that nothing
    // is started in that case.
    json e = peripherals::speaker_test_in(tools.host(), "both", sounds.path / "missing").value;
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"], "Test sounds not installed (sound-theme-freedesktop)");
    EXPECT_EQ(tools.calls(), "");
  }
  // The opposite case: the sounds exist, but no pw-play was added.
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  json e = peripherals::speaker_test_in(tools.host(), "both", sounds.path).value;
  EXPECT_EQ(e["_availability"]["reason"],
            "pw-play is not installed. Install with: sudo apt install pipewire-bin");
}

// Waits until the recorder has put its file in place.
void snd_wait_for(const fs::path& p) {
  // With an error_code a failed lookup means "not there yet" instead of throwing out of the wait.
  std::error_code ec;
  zorq_test::eventually([&] { return fs::exists(p, ec); }, std::chrono::seconds(20), std::chrono::milliseconds(2));
}

TEST(PeripheralsMic, RecorderRuns) {
  TempDir home;
  // Recordings go under this folder, so the test can check afterwards that none is left behind.
  zorq_test::ScopedEnv data("ZORQ_DATA_DIR", (home.path / "data").c_str());
  // A foreign locale in the parent, to show that the recorder is still started with C.UTF-8.
  zorq_test::ScopedEnv lang("LANG", "de_DE.UTF-8");
  const fs::path tmp = home.path / "data/tmp";
  const std::string tone = (home.path / "tone.wav").string();
  write_file(tone, snd_wav(std::vector<int16_t>(2000, 16384)));
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    json e = peripherals::mic_test_with(tools.host(), snd_wait_for, 3).value;
    EXPECT_EQ(e["_availability"]["reason"],
              "pw-record is not installed. Install with: sudo apt install pipewire-bin");
  }
  {
    // Writes the tone beside the target, moves it in place, then records on until killed.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // The loop leaves the last argument, the output file, in $last. Moving the finished copy into
    // place means a waiter never sees half a file. With exec, sleep takes over the shell's
    // process, so stopping the recorder leaves no child behind.
    tools.add("pw-record", "for a; do last=$a; done\necho \"$LC_ALL $LANG\" >> '" + tools.dir.path.string() +
                               "/env'\ncp '" + tone + "' \"$last.part\" && mv \"$last.part\" \"$last\"\nexec sleep 600\n");
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto wait = [&](const fs::path& p) {
      // fetch_add returns the count before the increment, so anything but 0 means another
      // recording is being waited for at this moment.
      if (inside.fetch_add(1) != 0) overlapped = true;
      snd_wait_for(p);
      inside.fetch_sub(1);
    };
    json results[2];
    // Both tests start at once on the same host and must take turns, because the two waits may not
    // overlap.
    std::thread a([&] { results[0] = peripherals::mic_test_with(tools.host(), wait, 3).value; });
    std::thread b([&] { results[1] = peripherals::mic_test_with(tools.host(), wait, 3).value; });
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
    for (const auto& e : results) {
      EXPECT_EQ(e["_availability"]["status"], "available");
      EXPECT_EQ(e["data"], json::parse(R"({"peak":0.5,"rms_dbfs":-6.0,"recording_kept":false,"seconds":3,
          "verdict":"Microphone is picking up sound"})"));
    }
    // Two runs are logged in one text, and what follows "mic-" in the file name is left open, so
    // the test searches for the fixed beginning.
    EXPECT_NE(tools.calls().find("pw-record --rate 16000 --channels 1 --format s16 " + (tmp / "mic-").string()),
              std::string::npos);
    // One line for each of the two runs, with LC_ALL and LANG both overridden.
    EXPECT_EQ(zorq_test::read_file(tools.dir.path / "env"), "C.UTF-8 C.UTF-8\nC.UTF-8 C.UTF-8\n");
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  {
    // A recorder that captures nothing.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // Four bytes are far below the 1,000 needed for a measurement, so the file exists but yields
    // no result.
    tools.add("pw-record", "for a; do last=$a; done\nprintf 'RIFF' > \"$last.part\" && mv \"$last.part\" \"$last\"\n"
                           "exec sleep 600\n");
    json e = peripherals::mic_test_with(tools.host(), snd_wait_for, 3).value;
    EXPECT_EQ(e["_availability"]["status"], "unsupported");
    EXPECT_EQ(e["_availability"]["reason"],
              "No audio captured — microphone may be muted, disabled in privacy settings, or absent");
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  {
    // Found but not startable.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    write_file(tools.dir.path / "pw-record", "not a program");
    json e = peripherals::mic_test_with(tools.host(), snd_wait_for, 3).value;
    EXPECT_EQ(e["_availability"]["reason"], "Could not start recording");
    EXPECT_EQ(e["data"], nullptr);
  }
  {
    // A wait that throws still stops the recorder and removes the file.
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("pw-record", "for a; do last=$a; done\ncp '" + tone + "' \"$last.part\" && mv \"$last.part\" \"$last\"\n"
                           "exec sleep 600\n");
    EXPECT_THROW(peripherals::mic_test_with(
                     tools.host(),
                     [](const fs::path& p) {
                       // Waits for the file before throwing; otherwise the folder could be empty
                       // simply because nothing had been recorded yet.
                       snd_wait_for(p);
                       throw std::runtime_error("stop");
                     },
                     3),
                 std::runtime_error);
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

TEST(PeripheralsCameras, NodesUnderARoot) {
  TempDir t;
  // Names must start with lower-case "video", and the bare word counts too. "vid", "myvideo0" and
  // "Video3" have to be left out.
  for (const char* n : {"video2", "video10", "video0", "video1", "video", "vid", "myvideo0", "Video3"})
    write_file(t.path / "dev" / n, "");
  write_file(t.path / "sys/class/video4linux/video0/name", " Integrated Camera \n");
  // Nothing remains once the line break is trimmed, so the name is reported as null and not as an
  // empty string.
  write_file(t.path / "sys/class/video4linux/video1/name", "\n");
  // A process folder holding video1 open, and a folder without fd.
  fs::create_directories(t.path / "proc/4242/fd");
  // The link target is the plain /dev path without the test root, as the kernel shows it in /proc.
  // The node need not exist, since the link's text is what gets compared.
  fs::create_directory_symlink("/dev/video1", t.path / "proc/4242/fd/7");
  // A descriptor on something else, which the search has to pass over.
  fs::create_symlink("/dev/null", t.path / "proc/4242/fd/0");
  write_file(t.path / "proc/4242/comm", "cheese\n");
  fs::create_directories(t.path / "proc/self-less");
  fs::create_directories(t.path / "proc/17/fd");
  fs::create_symlink("/dev/video2", t.path / "proc/17/fd/3");  // no comm file

  json records = peripherals::camera_records(core::Host{.root = t.path});
  std::vector<std::string> devices;
  for (const auto& r : records) devices.push_back(r["device"]);
  // Sorted as text and not by number, so video10 comes before video2. The records below are
  // indexed in this order.
  EXPECT_EQ(devices, (std::vector<std::string>{"/dev/video", "/dev/video0", "/dev/video1", "/dev/video10",
                                               "/dev/video2"}));
  EXPECT_EQ(records[1], json::parse(R"({"device":"/dev/video0","name":"Integrated Camera","capture":null,
      "driver":null,"card":null,"bus":null,"openable":false,"in_use_by":null})"));  // a regular file is no device
  EXPECT_EQ(records[2]["name"], nullptr);
  EXPECT_EQ(records[2]["in_use_by"], "cheese");
  // An empty string means a process holds the node but its name could not be read; null, as for
  // video0, means no holder was found.
  EXPECT_EQ(records[4]["in_use_by"], "");

  // A character device that is no camera: opened, no capability answer.
  EXPECT_EQ(peripherals::camera_capabilities("/dev/null"),
            json::parse(R"({"capture":null,"driver":null,"card":null,"bus":null,"openable":true})"));

  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    // gsettings prints text, which has to arrive as a JSON boolean in privacy_disabled.
    tools.add("gsettings", "echo true\n");
    json e = peripherals::cameras(tools.host(t.path)).value;
    EXPECT_EQ(e["_availability"]["status"], "available");
    EXPECT_EQ(e["data"]["privacy_disabled"], true);
    EXPECT_EQ(e["data"]["test"],
              "Device open + V4L2 capability query performed. Use the live preview to see the picture.");
    EXPECT_EQ(e["data"]["cameras"].size(), 5u);
  }
  TempDir empty;
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("gsettings", "echo false\n");
  json e = peripherals::cameras(tools.host(empty.path)).value;
  EXPECT_EQ(e["_availability"], json::parse(R"({"status":"unsupported","reason":"No webcam detected"})"));
  // The data is an empty array here and not null, so a reader can loop over it without a special
  // case.
  EXPECT_EQ(e["data"], json::array());
  EXPECT_EQ(tools.calls(), "gsettings get org.gnome.desktop.privacy disable-camera\n");  // asked all the same
}

// Forks a child that keeps a file open, then looks it up in the real /proc. The pipe orders the
// two processes: the child reports once its open is done, so the search cannot run too early.
TEST(PeripheralsCameras, HolderSearchOverProc) {
  TempDir t;
  const std::string file = (t.path / "held").string();
  write_file(file, "");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened after the fork, so the child alone holds the file and the search cannot find the test
    // process instead.
    int fd = ::open(file.c_str(), O_RDONLY);
    char c = fd >= 0 ? 'y' : 'n';
    [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  // Blocks until the child reports. The parent has closed its own write end, so a child that dies
  // first gives end of file and a failed assertion instead of a hang.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // Read while the child is alive, as its /proc entry goes away with it. The kernel cuts this name
  // to 15 characters, so it is read back instead of being written out here.
  std::string comm = zorq_test::read_file("/proc/" + std::to_string(child) + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  // Has to come before the kill, which closes the child's descriptor.
  auto holder = peripherals::node_holder("/proc", file);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(holder, comm);
  // A file nobody holds and a missing process folder both give no holder, not an error.
  EXPECT_EQ(peripherals::node_holder("/proc", file + "-nobody"), std::nullopt);
  EXPECT_EQ(peripherals::node_holder(t.path / "none", file), std::nullopt);
}

// Night light through the real gsettings over a schema compiled for the test.
TEST(PeripheralsNightLight, RealGsettings) {
  auto gsettings = core::exec::find_program("gsettings");
  auto compiler = core::exec::find_program("glib-compile-schemas");
  if (!gsettings || !compiler) GTEST_SKIP() << "gsettings or glib-compile-schemas missing";
  TempDir t;
  // The defaults serve as the readings, since the test never sets a key.
  write_file(t.path / "org.gnome.settings-daemon.plugins.color.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.settings-daemon.plugins.color" path="/org/gnome/settings-daemon/plugins/color/">
    <key name="night-light-enabled" type="b"><default>true</default></key>
    <key name="night-light-temperature" type="u"><default>2700</default></key>
    <key name="night-light-schedule-automatic" type="b"><default>false</default></key>
    <key name="night-light-schedule-from" type="d"><default>20.5</default></key>
    <key name="night-light-schedule-to" type="d"><default>6.0</default></key>
  </schema>
</schemalist>
)");
  auto compiled = core::exec::run(*compiler, {t.path.string()}, std::chrono::seconds(30));
  ASSERT_TRUE(compiled && compiled->code == 0);
  // Both variables must be set before the call, because gsettings inherits them. The memory
  // backend keeps the user's own stored settings out of the answer.
  zorq_test::ScopedEnv dir("GSETTINGS_SCHEMA_DIR", t.path.c_str());
  zorq_test::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  json e = peripherals::night_light(core::host()).value;
  EXPECT_EQ(e["_availability"]["status"], "available");
  // The values stay as the text gsettings prints, so booleans are strings and the unsigned
  // temperature keeps its "uint32" prefix.
  EXPECT_EQ(e["data"], json::parse(R"({"enabled":"true","temperature":"uint32 2700","automatic":"false",
      "from":"20.5","to":"6.0"})"));
}

}  // namespace
