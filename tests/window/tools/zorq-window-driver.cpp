// Starts a program on the current X display and reports, one line each, its
// process id ("started PID"), the windows it maps ("shown WxH MS TITLE",
// followed by "hints WxH min WxH max WxH funcs LIST decor N": what the window
// asks of a window manager) and unmaps ("hidden WxH MS TITLE"), with
// milliseconds since launch. Once the 1360x860 main window is up it can take
// a screenshot and stop the program: by asking that window to close, as a
// window manager would (WM_DELETE_WINDOW), or by a signal. Ends with
// "exit STATUS MS".
//
//   zorq-window-driver [--stop close|TERM|INT|HUP] [--again] [--shot FILE] [--shot-splash FILE] [--timeout S]
//                      [--settle MS] [--wait-log DIR TEXT] [--touch-on-main FILE]
//                      [--touch-on-hide FILE] [--pss-at MS] [--cpu-from MS --cpu-to MS]
//                      -- PROGRAM ARGS...
//
// --shot-splash FILE: a screenshot the moment the 460x300 splash first shows.
// --settle: how long the main window is left alone before the shot and the
// stop (default 1500 ms); --wait-log: and until a file in DIR holds TEXT (and,
// with --pss-at, until the figures are printed);
// --close: the same as --stop close; --again: the same stop once more when the
// main window has gone; --touch-on-main / --touch-on-hide: create FILE when
// the main window first shows / first hides; --pss-at: at MS after launch,
// print "pss TOTAL_KIB ANON_KIB USS_KIB" and "pss-of PID KIB NAME ANON_KIB USS_KIB"
// for the program and every process below it (proportional set size from
// /proc/PID/smaps_rollup, all and its anonymous part, and the private pages:
// Private_Clean + Private_Dirty); --cpu-from/--cpu-to:
// print "cpu CPU_MS WALL_MS", the processor time the program and every
// process below it used between those two instants after launch, then
// "cpu-of PID CPU_MS ENDED_CHILDREN_MS NAME" for each process alive at the
// end: its own time, and that of its children which ended in between (the
// commands it ran). The pair may repeat, for several spans in one run (in
// order, not overlapping): each span's report starts with "cpu-span FROM TO"
// and ends with "frames COUNT PIXELS": the screen updates drawn in the span
// (runs of damage reported together; Xvfb has no compositor, so every
// window's drawing lands on the screen) and the pixels they covered, then
// "damage-box X Y W H": the box around all of them, in the main window's
// coordinates ("damage-box none" when nothing was drawn).
#include <X11/Xatom.h>
#include <X11/extensions/Xdamage.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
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

void touch(const std::string& file) {
  if (file.empty()) return;
  std::ofstream out(file, std::ios::app);
}

long prop_long(Display* d, Window w, const char* name, long index, long fallback) {
  Atom prop = XInternAtom(d, name, True);
  if (prop == None) return fallback;
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long out = fallback;
  if (XGetWindowProperty(d, w, prop, 0, 16, False, AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data && format == 32 && static_cast<unsigned long>(index) < n)
    out = reinterpret_cast<long*>(data)[index];
  if (data) XFree(data);
  return out;
}

// Size hints and the Motif hints (window functions and decorations).
std::string hints_of(Display* d, Window w, int width, int height) {
  XSizeHints sh{};
  long supplied = 0;
  int minw = 0, minh = 0, maxw = 0, maxh = 0;
  if (XGetWMNormalHints(d, w, &sh, &supplied)) {
    if (sh.flags & PMinSize) minw = sh.min_width, minh = sh.min_height;
    if (sh.flags & PMaxSize) maxw = sh.max_width, maxh = sh.max_height;
  }
  long flags = prop_long(d, w, "_MOTIF_WM_HINTS", 0, 0);
  std::string funcs = "all";
  if (flags & 1) {
    long f = prop_long(d, w, "_MOTIF_WM_HINTS", 1, 1);
    funcs.clear();
    // With the "all" bit the listed functions are the ones taken away.
    bool all = f & 1;
    const std::pair<long, const char*> names[] = {{2, "resize"}, {4, "move"}, {8, "minimize"}, {16, "maximize"}, {32, "close"}};
    for (const auto& [bit, name] : names)
      if (static_cast<bool>(f & bit) != all) funcs += (funcs.empty() ? "" : ",") + std::string(name);
    if (funcs.empty()) funcs = "none";
  }
  long decor = (flags & 2) ? prop_long(d, w, "_MOTIF_WM_HINTS", 2, 1) : 1;
  char buf[256];
  std::snprintf(buf, sizeof buf, "hints %dx%d min %dx%d max %dx%d funcs %s decor %ld", width, height, minw, minh,
                maxw, maxh, funcs.c_str(), decor);
  return buf;
}

// The whole of a file, or nothing: a process may end between finding it in
// /proc and reading it, and a stream would throw on that read.
std::string text_of(const std::filesystem::path& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// The process and everything below it, by parent id.
std::vector<pid_t> tree_of(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = text_of(e.path() / "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1) continue;
    all.emplace_back(std::stoi(name), ppid);
  }
  std::vector<pid_t> out = {root};
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, parent] : all)
      if (parent == out[i]) out.push_back(pid);
  return out;
}

struct Pss {
  long all = 0, anon = 0, uss = 0;
};

Pss pss_kib(pid_t pid) {
  std::istringstream in(text_of("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  Pss out;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) out.all = std::atol(line.c_str() + 4);
    if (line.rfind("Pss_Anon:", 0) == 0) out.anon = std::atol(line.c_str() + 9);
    // Private pages: what the process alone holds (USS).
    if (line.rfind("Private_Clean:", 0) == 0) out.uss += std::atol(line.c_str() + 14);
    if (line.rfind("Private_Dirty:", 0) == 0) out.uss += std::atol(line.c_str() + 14);
  }
  return out;
}

std::string comm_of(pid_t pid) {
  std::string s = text_of("/proc/" + std::to_string(pid) + "/comm");
  return s.substr(0, s.find('\n'));
}

// User and system time of one process, in clock ticks: its own, and that
// of its children that have ended and been waited for (the commands it ran,
// counted even when they started and ended between two readings).
struct Ticks {
  long long self = 0, children = 0;
  std::string name;
};

Ticks ticks_of(pid_t p) {
  std::string stat = text_of("/proc/" + std::to_string(p) + "/stat");
  size_t close = stat.rfind(')');
  Ticks out;
  out.name = comm_of(p);
  if (close == std::string::npos) return out;
  unsigned long long ut = 0, st = 0, cut = 0, cst = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %llu %llu", &ut,
                  &st, &cut, &cst) == 4) {
    out.self = static_cast<long long>(ut + st);
    out.children = static_cast<long long>(cut + cst);
  }
  return out;
}

std::map<pid_t, Ticks> tree_ticks_of(pid_t root) {
  std::map<pid_t, Ticks> out;
  for (pid_t p : tree_of(root)) out[p] = ticks_of(p);
  return out;
}

long long sum_ticks(const std::map<pid_t, Ticks>& m) {
  long long sum = 0;
  for (const auto& [p, t] : m) sum += t.self + t.children;
  return sum;
}

void print_pss(pid_t root) {
  Pss total;
  std::vector<std::string> lines;
  for (pid_t p : tree_of(root)) {
    Pss kib = pss_kib(p);
    total.all += kib.all;
    total.anon += kib.anon;
    total.uss += kib.uss;
    lines.push_back("pss-of " + std::to_string(p) + " " + std::to_string(kib.all) + " " + comm_of(p) + " " +
                    std::to_string(kib.anon) + " " + std::to_string(kib.uss));
  }
  std::printf("pss %ld %ld %ld\n", total.all, total.anon, total.uss);
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  std::fflush(stdout);
}

int signal_of(const std::string& name) {
  if (name == "TERM") return SIGTERM;
  if (name == "INT") return SIGINT;
  if (name == "HUP") return SIGHUP;
  return 0;
}

// Whether some file of the folder holds the text (always true without a folder).
bool log_has(const std::string& dir, const std::string& text) {
  if (dir.empty()) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string all = text_of(e.path());
    if (all.find(text) != std::string::npos) return true;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  std::string stop;  // empty: only watch
  bool again = false;
  std::string shot, shot_splash, touch_on_main, touch_on_hide;
  int timeout_s = 60;
  long settle_ms = 1500;
  long pss_at = -1;
  // The spans to measure, in order; the first one not yet reported is current.
  std::vector<std::pair<long, long>> cpu_spans;
  size_t cpu_span = 0;
  long cpu_from = -1, cpu_to = -1, cpu_from_seen = -1;
  std::map<pid_t, Ticks> cpu_start;
  std::string wait_dir, wait_text;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--close")) stop = "close";
    else if (!std::strcmp(argv[i], "--stop") && i + 1 < argc) stop = argv[++i];
    else if (!std::strcmp(argv[i], "--again")) again = true;
    else if (!std::strcmp(argv[i], "--touch-on-main") && i + 1 < argc) touch_on_main = argv[++i];
    else if (!std::strcmp(argv[i], "--touch-on-hide") && i + 1 < argc) touch_on_hide = argv[++i];
    else if (!std::strcmp(argv[i], "--pss-at") && i + 1 < argc) pss_at = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--cpu-from") && i + 1 < argc) cpu_spans.emplace_back(std::atol(argv[++i]), -1);
    else if (!std::strcmp(argv[i], "--cpu-to") && i + 1 < argc && !cpu_spans.empty()) cpu_spans.back().second = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = argv[++i];
    else if (!std::strcmp(argv[i], "--shot-splash") && i + 1 < argc) shot_splash = argv[++i];
    else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout_s = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--settle") && i + 1 < argc) settle_ms = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--wait-log") && i + 2 < argc) {
      wait_dir = argv[++i];
      wait_text = argv[++i];
    }
    else if (!std::strcmp(argv[i], "--")) { ++i; break; }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: zorq-window-driver [--stop close|TERM|INT|HUP] [--again] [--shot FILE] [--timeout S] [--settle MS] -- PROGRAM ARGS...\n");
    return 2;
  }
  if (!stop.empty() && stop != "close" && signal_of(stop) == 0) {
    std::fprintf(stderr, "unknown stop %s\n", stop.c_str());
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 3;
  }
  XSetErrorHandler(ignore_errors);
  // Every drawing on the screen, one report per rectangle.
  int damage_event = 0, damage_error = 0;
  bool damage = XDamageQueryExtension(d, &damage_event, &damage_error);
  if (damage) XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
  long long frames = 0, frame_pixels = 0;
  // The box around the span's damage, in the root window's coordinates.
  int box_x0 = 0, box_y0 = 0, box_x1 = 0, box_y1 = 0;
  bool boxed = false;
  auto t0 = Clock::now();
  auto ms = [&] { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()); };
  pid_t child;
  if (posix_spawn(&child, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[i]);
    return 3;
  }
  std::printf("started %d\n", static_cast<int>(child));
  std::fflush(stdout);
  std::map<Window, Seen> seen;
  bool main_handled = false;
  bool main_hidden = false;
  bool second_sent = false;
  long main_seen_at = -1;
  Window main_window = 0;
  int status = -1;
  auto send_stop = [&] {
    if (stop == "close") {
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
    } else {
      kill(child, signal_of(stop));
      std::printf("signal %s %ld\n", stop.c_str(), ms());
    }
    std::fflush(stdout);
  };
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
    while (damage && XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type != damage_event + XDamageNotify) continue;
      const auto* dn = reinterpret_cast<const XDamageNotifyEvent*>(&ev);
      if (cpu_from_seen < 0 || cpu_to < 0) continue;
      frame_pixels += static_cast<long long>(dn->area.width) * dn->area.height;
      int x1 = dn->area.x + dn->area.width, y1 = dn->area.y + dn->area.height;
      if (!boxed) {
        std::tie(box_x0, box_y0, box_x1, box_y1) = std::tuple(dn->area.x, dn->area.y, x1, y1);
        boxed = true;
      } else {
        box_x0 = std::min<int>(box_x0, dn->area.x);
        box_y0 = std::min<int>(box_y0, dn->area.y);
        box_x1 = std::max(box_x1, x1);
        box_y1 = std::max(box_y1, y1);
      }
      if (!dn->more) ++frames;
    }
    if (pss_at >= 0 && now >= pss_at) {
      print_pss(child);
      pss_at = -1;
    }
    // The next span once the last one is reported.
    if (cpu_from < 0 && cpu_to < 0 && cpu_span < cpu_spans.size()) {
      std::tie(cpu_from, cpu_to) = cpu_spans[cpu_span++];
      cpu_from_seen = -1;
    }
    if (cpu_from >= 0 && now >= cpu_from) {
      cpu_start = tree_ticks_of(child);
      cpu_from_seen = now;
      frames = frame_pixels = 0;
      boxed = false;
      cpu_from = -1;
    }
    if (cpu_to >= 0 && cpu_from_seen >= 0 && now >= cpu_to) {
      std::printf("cpu-span %ld %ld\n", cpu_spans[cpu_span - 1].first, cpu_to);
      auto end = tree_ticks_of(child);
      // A process that ended in between is counted in its parent's waited-for children.
      long long used = sum_ticks(end) - sum_ticks(cpu_start);
      long hz = sysconf(_SC_CLK_TCK);
      std::printf("cpu %lld %ld\n", used * 1000 / hz, now - cpu_from_seen);
      for (const auto& [p, t] : end) {
        auto was = cpu_start.find(p);
        Ticks before = was == cpu_start.end() ? Ticks{} : was->second;
        std::printf("cpu-of %d %lld %lld %s\n", static_cast<int>(p), (t.self - before.self) * 1000 / hz,
                    (t.children - before.children) * 1000 / hz, t.name.c_str());
      }
      if (damage) {
        std::printf("frames %lld %lld\n", frames, frame_pixels);
        int wx = 0, wy = 0;
        Window child_ret;
        if (main_window) XTranslateCoordinates(d, main_window, DefaultRootWindow(d), 0, 0, &wx, &wy, &child_ret);
        if (boxed)
          std::printf("damage-box %d %d %d %d\n", box_x0 - wx, box_y0 - wy, box_x1 - box_x0, box_y1 - box_y0);
        else
          std::printf("damage-box none\n");
      }
      std::fflush(stdout);
      cpu_to = -1;
    }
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
          if (viewable) std::printf("%s\n", hints_of(d, kids[k], a.width, a.height).c_str());
          std::fflush(stdout);
          if (!viewable && kids[k] == main_window && !main_hidden) {
            main_hidden = true;
            touch(touch_on_hide);
          }
        }
        if (viewable && !s.viewable && a.width == 460 && a.height == 300 && !shot_splash.empty()) {
          spawn_wait({"/usr/bin/import", "-window", "root", shot_splash});
          shot_splash.clear();
        }
        s = {title, a.width, a.height, viewable};
        if (viewable && a.width == 1360 && a.height == 860 && main_seen_at < 0) {
          main_seen_at = now;
          main_window = kids[k];
          touch(touch_on_main);
        }
        // Let the page paint before the screenshot and the close.
        if (!main_handled && main_seen_at >= 0 && ms() - main_seen_at > settle_ms && pss_at < 0 && cpu_to < 0 &&
            cpu_span == cpu_spans.size() &&
            log_has(wait_dir, wait_text)) {
          main_handled = true;
          if (!shot.empty()) spawn_wait({"/usr/bin/import", "-window", "root", shot});
          if (!stop.empty()) send_stop();
        }
      }
      // A window destroyed outright counts as hidden too.
      if (main_window && !main_hidden && std::find(kids, kids + n, main_window) == kids + n) {
        main_hidden = true;
        touch(touch_on_hide);
      }
      if (again && main_hidden && main_handled && !second_sent) {
        second_sent = true;
        send_stop();
      }
      if (kids) XFree(kids);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status < 0) {
    kill(child, SIGKILL);
    int st;
    waitpid(child, &st, 0);
  }
  std::printf("exit %d %ld\n", status, ms());
  XCloseDisplay(d);
  return 0;
}
