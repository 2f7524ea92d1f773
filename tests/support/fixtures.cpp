/*
 * Gives tests temporary folders, whole-file reads and writes, child processes with an adjusted
 * environment, and probes of what the machine allows. Both ways of starting the program take their
 * environment from child_environment and pass posix_spawn pointers into local strings, so those
 * strings must not change or go away before the call. run_program collects the output and reaps
 * its child; spawn_agent returns at once and leaves the waiting to its caller.
 */
#include "support/fixtures.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zorq_test {
namespace fs = std::filesystem;

fs::path make_temp_dir(const std::string& prefix) {
  const char* t = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both mean /tmp. mkdtemp replaces the X's in place, so tmpl then
  // holds the real path.
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

TempDir::~TempDir() {
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path, ec);
}

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

fs::path fixture(const std::string& rel) { return fixtures_root() / rel; }

namespace {
std::string drain(int fd) {
  std::string s;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}
}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& set, const std::vector<std::string>& drop) {
  auto starts = [](const std::string& kv, const std::string& prefix) {
    return kv.compare(0, prefix.size(), prefix) == 0;
  };
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool out = false;
    for (const auto& d : drop) out = out || starts(kv, d);
    // The prefix keeps its '=', so HOME=/x replaces HOME but leaves HOMEDIR alone; an entry of
    // `set` must therefore contain one. A `drop` entry is compared as given and can match many
    // names.
    for (const auto& o : set) out = out || starts(kv, o.substr(0, o.find('=') + 1));
    if (!out) envs.push_back(kv);
  }
  envs.insert(envs.end(), set.begin(), set.end());
  return envs;
}

ProgramResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> envs = child_environment(env);
  std::vector<char*> envp, argv;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = program();
  argv.push_back(prog.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  // O_CLOEXEC keeps these descriptors out of the child; the copies made at 1 and 2 lack the flag
  // and survive the exec.
  if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
  // The parent's write ends close next: while it held one, drain would never see end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  ProgramResult r;
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return r;
  }
  std::string e;
  // Both pipes are drained at once. Read in turn, a child that filled the second would block and
  // never close the first.
  std::thread te([&] { e = drain(err[0]); });
  r.out = drain(out[0]);
  te.join();
  r.err = std::move(e);
  int st = 0;
  waitpid(pid, &st, 0);
  // A death by signal is reported as a shell does it: SIGKILL (9) gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

pid_t spawn_agent(const std::vector<std::string>& set, const std::vector<std::string>& drop) {
  std::vector<std::string> envs = child_environment(set, drop);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = program(), flag = "--agent";
  char* argv[] = {prog.data(), flag.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit, std::chrono::milliseconds pause) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(pause);
  }
  // One last try, for a condition that came true during the final sleep.
  return cond();
}

bool tool_namespace_available() {
  static const bool available =
      std::system("unshare -m sh -c 'mount -t tmpfs zorq-test /usr/local/sbin' >/dev/null 2>&1") == 0;
  return available;
}

StoppedLockHolder::StoppedLockHolder(const fs::path& lock) {
  pid = ::fork();
  if (pid == 0) {
    // The lock lasts as long as this open file, which the stopped child keeps open until it is
    // killed.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int st = 0;
  // WUNTRACED makes waitpid return on a stop too. An exit instead means the open or the lock
  // failed, and that child is already reaped.
  if (pid < 0 || ::waitpid(pid, &st, WUNTRACED) != pid || !WIFSTOPPED(st)) pid = -1;
}

StoppedLockHolder::~StoppedLockHolder() {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

uid_t unused_uid() {
  std::set<uid_t> used;
  if (DIR* d = ::opendir("/proc")) {
    while (struct dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::ifstream status(std::string("/proc/") + e->d_name + "/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("Uid:", 0) == 0) {
          // The line lists the real, effective, saved and filesystem ids, and each counts as used.
          std::istringstream ids(line.substr(4));
          uid_t id;
          while (ids >> id) used.insert(id);
          break;
        }
    }
    ::closedir(d);
  }
  // Far above the ids accounts are given, below the 16-bit boundary's echoes.
  std::mt19937 rng(std::random_device{}());
  for (;;) {
    // Draws from 200000 to 1199999, again after a clash.
    const uid_t id = 200000 + rng() % 1000000;
    if (!used.count(id) && ::getpwuid(id) == nullptr && ::getgrgid(id) == nullptr) return id;
  }
}

}  // namespace zorq_test
