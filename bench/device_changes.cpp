// One pass of the device change record (hardware::record_device_changes)
// over a fake tree of 64 USB devices with 3 interfaces each and 40 block
// entries, beside a plain read of the same files with bare system calls in
// the same run. The goal: at most 2x the plain read. Then the process's
// resident memory over 10,000 passes, which should stay flat (the record
// runs on every alert pass for the life of the process).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "modules/hardware/events.hpp"

namespace fs = std::filesystem;

namespace {

// Set in main before any benchmark runs; both benchmarks and the memory loop read the same tree.
fs::path g_root;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text << "\n";
}

// Builds the tree that both sides walk. Each of the 64 devices gets ten attribute files, a power
// folder and three interface folders, so a pass meets 640 attributes and 192 interfaces.
void build_tree(const fs::path& root) {
  const fs::path devices = root / "sys/bus/usb/devices";
  const fs::path drivers = root / "sys/bus/usb/drivers";
  // The driver links made below point here by absolute path; without these folders they would
  // dangle.
  for (const char* d : {"usbhid", "usb-storage", "btusb"}) fs::create_directories(drivers / d);
  const char* classes[] = {"03", "08", "e0"};
  for (int i = 0; i < 64; ++i) {
    const std::string bus = "1-" + std::to_string(i + 1);
    const fs::path dev = devices / bus;
    put(dev / "idVendor", "046d");
    put(dev / "idProduct", "c52b");
    put(dev / "manufacturer", "Acme");
    put(dev / "product", "Receiver " + std::to_string(i));
    put(dev / "bDeviceClass", "00");
    put(dev / "speed", "480");
    put(dev / "version", " 2.00");
    put(dev / "removable", "removable");
    put(dev / "authorized", "1");
    put(dev / "bMaxPower", "100mA");
    fs::create_directories(dev / "power");
    for (int k = 0; k < 3; ++k) {
      // Interface folders carry the device name, a colon and the configuration and interface
      // numbers, for example "1-5:1.0". plain_pass() tells them from attributes by that colon.
      const fs::path itf = dev / (bus + ":1." + std::to_string(k));
      // Class and driver go together by k: 03 with usbhid, 08 with usb-storage, e0 with btusb.
      put(itf / "bInterfaceClass", classes[k]);
      fs::create_symlink(drivers / (k == 0 ? "usbhid" : k == 1 ? "usb-storage" : "btusb"), itf / "driver");
    }
  }
  // The letter repeats after 26 entries, and the index behind it keeps the names apart: 0 gives
  // "sda0", 26 gives "sda26", 27 gives "sdb27".
  for (int i = 0; i < 40; ++i)
    fs::create_directories(root / "sys/class/block" / ("sd" + std::string(1, char('a' + i % 26)) + std::to_string(i)));
}

// The same files, read with bare system calls and nothing built from them.
size_t read_file_raw(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  // A single read is enough, as every file in this tree is far shorter than the buffer; the extra
  // read that would confirm the end of file is saved.
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  // A failed read counts as zero bytes, like a file that does not open.
  return n > 0 ? size_t(n) : 0;
}

// Calls `each` with every entry name that does not start with a dot, which also drops "." and
// "..". A folder that cannot be opened gives no calls. The name is copied into a string because a
// later readdir may overwrite the entry.
template <class F>
void list_dir(const std::string& path, F&& each) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') each(std::string(e->d_name));
  ::closedir(d);
}

// The byte total has no meaning of its own; returning it gives the benchmark a result that depends
// on every read, so none can be optimised away.
size_t plain_pass(const fs::path& root) {
  static const char* attrs[] = {"idVendor",  "idProduct", "manufacturer", "product",    "bDeviceClass",
                                "speed",     "version",   "removable",    "authorized", "bMaxPower"};
  size_t bytes = 0;
  const std::string devices = (root / "sys/bus/usb/devices").string();
  list_dir(devices, [&](const std::string& name) {
    const std::string dev = devices + "/" + name;
    for (const char* a : attrs) bytes += read_file_raw(dev + "/" + a);
    list_dir(dev, [&](const std::string& sub) {
      // Skips the attribute files and the power folder, which have no colon in their names.
      if (sub.find(':') == std::string::npos) return;
      bytes += read_file_raw(dev + "/" + sub + "/bInterfaceClass");
      char target[4096];
      // readlink does not end the target with a null byte, so only the returned length is used.
      ssize_t n = ::readlink((dev + "/" + sub + "/driver").c_str(), target, sizeof target);
      bytes += n > 0 ? size_t(n) : 0;
    });
  });
  // Block entries are listed but not opened; their name lengths go into the total.
  list_dir((root / "sys/class/block").string(), [&](const std::string& name) { bytes += name.size(); });
  return bytes;
}

void BM_PlainRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plain_pass(g_root));
}

void BM_DeviceChangePass(benchmark::State& state) {
  hardware::DeviceSlot slot;
  hardware::record_device_changes(core::Host{.root = g_root}, slot);  // the first pass primes the slot
  for (auto _ : state) {
    auto events = hardware::record_device_changes(core::Host{.root = g_root}, slot);
    // The tree does not change between passes, so an event here means the loop timed something
    // other than the steady case.
    if (!events.empty()) state.SkipWithError("a steady tree gave events");
  }
}

// Finds the VmRSS line and converts what follows its six-character label: atol skips the blanks
// and stops before the unit. Gives -1 when the file or the line is missing.
long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = zorq_bench::scratch_folders("devices");
  if (base.empty()) return 1;
  g_root = base / "root";
  build_tree(g_root);

  for (auto [name, fn] : {std::pair{"BM_PlainRead", &BM_PlainRead}, {"BM_DeviceChangePass", &BM_DeviceChangePass}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\npass / plain read: %.2fx\n", reporter.ratio("BM_DeviceChangePass", "BM_PlainRead"));
  benchmark::Shutdown();

  // Read after the benchmarks, so memory they already took is part of the starting figure and not
  // mistaken for growth.
  long before = rss_kb();
  long at_1000 = 0;
  // A fresh slot, primed by the first pass of the loop. What it needs to hold the tree shows up
  // between the first two figures; growth with every pass would show between the second and the
  // third.
  hardware::DeviceSlot slot;
  for (int i = 0; i < 10'000; ++i) {
    (void)hardware::record_device_changes(core::Host{.root = g_root}, slot);
    // The check follows the pass, so index 999 is the moment after the thousandth one.
    if (i == 999) at_1000 = rss_kb();
  }
  std::printf("RSS kB: before %ld, after 1,000 passes %ld, after 10,000 passes %ld\n", before, at_1000, rss_kb());
  fs::remove_all(base);
  return 0;
}
