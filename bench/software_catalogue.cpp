// The launcher list and the application catalogue beside the bare tools, in
// one run, alternating round by round; medians and ratios printed.
//
//   launchers: software::launcher_rows over 5,000 generated .desktop files
//              beside `grep -l '^Type=Application'` over the same files
//              (goal: within 1.5x);
//   apps:      software::apps on this machine beside each of the programs it
//              runs, alone (dpkg -S of the system launchers, the two
//              dpkg-query listings); goal: within 1.2x of the slowest.
//
//   bench-software_catalogue [rounds]   (default 15)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/software/apps.hpp"
#include "modules/software/launchers.hpp"
#include "support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One program, output discarded, waited for; its time in ms.
double run_bare(std::vector<std::string> args) {
  auto t0 = Clock::now();
  zorq_bench::run_quiet(std::move(args));
  return ms_since(t0);
}

// 5,000 launchers of the sizes found in /usr/share/applications: most of
// type Application, some links and some without a type.
std::vector<std::string> generate(const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<std::string> files;
  for (int i = 0; i < 5000; ++i) {
    fs::path p = dir / ("app" + std::to_string(i) + ".desktop");
    std::ofstream out(p);
    out << "[Desktop Entry]\n";
    out << (i % 10 == 0 ? "Type=Link\n" : i % 25 == 1 ? "" : "Type=Application\n");
    out << "Name=Application " << (i * 7919) % 5000 << "\nGenericName=Generic tool\n";
    for (const char* lang : {"de", "fr", "es", "it", "ja", "pt_BR", "ru", "zh_CN"})
      out << "Name[" << lang << "]=Anwendung " << i << "\nComment[" << lang << "]=Does things in " << lang << "\n";
    out << "Comment=Does things\nExec=/usr/bin/app" << i << " --name=x %U\nIcon=app" << i
        << "\nTerminal=false\nCategories=Utility;Development;\nMimeType=text/plain;text/x-c;\n"
        << "Keywords=edit;code;\nStartupNotify=true\n\n[Desktop Action new]\nName=New\nExec=/usr/bin/app"
        << i << " --new\n";
    files.push_back(p.string());
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const fs::path work = fs::temp_directory_path() / ("zorq-bench-launchers-" + std::to_string(::getpid()));
  const fs::path home = work / "home", root = work / "root";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  std::vector<std::string> files = generate(root / "usr/share/applications");

  std::vector<std::string> grep = {"grep", "-l", "^Type=Application"};
  grep.insert(grep.end(), files.begin(), files.end());
  std::vector<double> ours, peer;
  size_t rows = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    rows = software::launcher_rows(core::Host{.root = root}).size();
    ours.push_back(ms_since(t0));
    peer.push_back(run_bare(grep));
  }
  std::printf("launchers (%zu rows of %zu files): launcher_rows %.2f ms, grep -l %.2f ms: %.2fx (goal <= 1.5x)\n",
              rows, files.size(), median(ours), median(peer), median(ours) / median(peer));
  fs::remove_all(work);

  // The catalogue on this machine's own launchers and package database.
  std::vector<std::string> dpkg_s = {"dpkg", "-S"};
  for (const auto& l : software::launcher_rows(core::host()))
    if (l["source"] == "system") dpkg_s.push_back(l["path"].get<std::string>());
  const std::vector<std::string> facts = {"dpkg-query", "-W", "-f=${Package}\t${Version}\t${Installed-Size}\n"};
  const std::vector<std::string> makers = {"dpkg-query", "-W", "-f=${Package}\t${Maintainer}\n"};
  std::vector<double> apps, s, f, m;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto reply = software::apps(core::host());
    apps.push_back(ms_since(t0));
    if (dpkg_s.size() > 2) s.push_back(run_bare(dpkg_s));
    f.push_back(run_bare(facts));
    m.push_back(run_bare(makers));
  }
  const double slowest = std::max({median(s), median(f), median(m)});
  std::printf("apps (%zu system launchers): apps %.2f ms; alone: dpkg -S %.2f ms, dpkg-query facts %.2f ms, "
              "dpkg-query maintainers %.2f ms; apps / slowest: %.2fx (goal <= 1.2x)\n",
              dpkg_s.size() - 2, median(apps), median(s), median(f), median(m), median(apps) / slowest);
  return 0;
}
