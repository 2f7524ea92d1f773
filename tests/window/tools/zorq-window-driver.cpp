// Starts a program on the current X display and reports, one line each, the
// windows it maps ("shown WxH MS TITLE") and unmaps ("hidden WxH MS TITLE"),
// with milliseconds since launch; optionally takes a screenshot once the
// 1360x860 main window is up and asks that window to close, as a window
// manager would (WM_DELETE_WINDOW). Ends with "exit STATUS MS".
//
//   zorq-window-driver [--close] [--shot FILE] [--timeout S] [--settle MS] -- PROGRAM ARGS...
//
// --settle: how long the main window is left alone before the shot and the
// close (default 1500 ms); --wait-log DIR TEXT: and until a file in DIR holds TEXT.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

struct Seen {
  std::string title;
  int w = 0, h = 0;
  bool viewable = false;
};

std::string title_of(Display* d, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

int spawn_wait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return st;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Whether some file of the folder holds the text (always true without a folder).
bool log_has(const std::string& dir, const std::string& text) {
  if (dir.empty()) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.find(text) != std::string::npos) return true;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  bool close = false;
  std::string shot;
  int timeout_s = 60;
  long settle_ms = 1500;
  std::string wait_dir, wait_text;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--close")) close = true;
    else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = argv[++i];
    else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout_s = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--settle") && i + 1 < argc) settle_ms = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--wait-log") && i + 2 < argc) {
      wait_dir = argv[++i];
      wait_text = argv[++i];
    }
    else if (!std::strcmp(argv[i], "--")) { ++i; break; }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: zorq-window-driver [--close] [--shot FILE] [--timeout S] [--settle MS] -- PROGRAM ARGS...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 3;
  }
  XSetErrorHandler(ignore_errors);
  auto t0 = Clock::now();
  auto ms = [&] { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()); };
  pid_t child;
  if (posix_spawn(&child, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[i]);
    return 3;
  }
  std::map<Window, Seen> seen;
  bool main_handled = false;
  long main_seen_at = -1;
  Window main_window = 0;
  int status = -1;
  while (ms() < timeout_s * 1000L) {
    int st;
    if (waitpid(child, &st, WNOHANG) == child) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    Window root_ret, parent;
    Window* kids = nullptr;
    unsigned n = 0;
    // One time stamp per look, so changes seen together carry the same time.
    long now = ms();
    if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) {
      // Windows destroyed since the last look count as hidden.
      for (auto& [win, s] : seen) {
        if (!s.viewable || std::find(kids, kids + n, win) != kids + n) continue;
        std::printf("hidden %dx%d %ld %s\n", s.w, s.h, now, s.title.c_str());
        std::fflush(stdout);
        s.viewable = false;
      }
      for (unsigned k = 0; k < n; ++k) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[k], &a)) continue;
        std::string title = title_of(d, kids[k]);
        if (title.empty()) continue;
        bool viewable = a.map_state == IsViewable;
        Seen& s = seen[kids[k]];
        if (viewable != s.viewable) {
          std::printf("%s %dx%d %ld %s\n", viewable ? "shown" : "hidden", a.width, a.height, now, title.c_str());
          std::fflush(stdout);
        }
        s = {title, a.width, a.height, viewable};
        if (viewable && a.width == 1360 && a.height == 860 && main_seen_at < 0) {
          main_seen_at = now;
          main_window = kids[k];
        }
        // Let the page paint before the screenshot and the close.
        if (!main_handled && main_seen_at >= 0 && ms() - main_seen_at > settle_ms && log_has(wait_dir, wait_text)) {
          main_handled = true;
          if (!shot.empty()) spawn_wait({"/usr/bin/import", "-window", "root", shot});
          if (close) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = main_window;
            ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, main_window, False, NoEventMask, &ev);
            XFlush(d);
            std::printf("close %ld\n", ms());
            std::fflush(stdout);
          }
        }
      }
      if (kids) XFree(kids);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status < 0) {
    kill(child, SIGTERM);
    int st;
    waitpid(child, &st, 0);
  }
  std::printf("exit %d %ld\n", status, ms());
  XCloseDisplay(d);
  return 0;
}
