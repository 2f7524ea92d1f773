// Lists the functions a program runs on its short paths (--version, a
// one-shot query) and at its window's start, for the linker to place side by
// side: a start then maps a few pages of code instead of one here and there
// across megabytes.
//
//   start-order OUT PROGRAM [ARG...] [-- ARG...]...
//
// Runs PROGRAM once per argument list under ptrace with a breakpoint on the
// first byte of every function in its symbol table. Each function hit is
// written to OUT, one symbol name a line, and so is each zero-initialised
// variable that holds something other than zeros when the run ends (a
// guard of a function's static, a table filled at start): their pages are
// written at every start too. Sorted, so the file depends only on what ran.
// A local name with copies in many files is left out when the copies are
// large (below). A run that does not end by itself (the background mode)
// names its length with --stop-after=SECONDS among its arguments: it is
// asked to stop with SIGTERM then, and counts if it ends cleanly. Where the
// runs cannot be traced the list is empty.
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Function {
  uint64_t addr;  // in the file's address space
  uint64_t size;
  std::string name;
};

struct Variable {
  uint64_t addr, size;
  std::string name;
};

struct Image {
  std::vector<unsigned char> bytes;  // the whole file
  uint64_t entry = 0;
  std::vector<Function> functions;  // one per address
  // The bytes of code under each name: a local function (a clone such as
  // "f.isra.0", a helper of an anonymous namespace) can have copies in many
  // files under one name, and the linker moves them all.
  std::map<std::string, uint64_t> code_of_name;
  std::vector<Variable> zeroed;  // in .bss
  // Executable ranges: address, file offset, size.
  struct Range {
    uint64_t addr, offset, size;
  };
  std::vector<Range> code;
};

bool read_file(const char* path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool load(const char* path, Image& im) {
  if (!read_file(path, im.bytes) || im.bytes.size() < sizeof(Elf64_Ehdr)) return false;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(im.bytes.data());
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return false;
  if (eh->e_shoff + uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) > im.bytes.size()) return false;
  im.entry = eh->e_entry;
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(im.bytes.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i)
    if ((sh[i].sh_flags & SHF_EXECINSTR) && sh[i].sh_type == SHT_PROGBITS)
      im.code.push_back({sh[i].sh_addr, sh[i].sh_offset, sh[i].sh_size});
  std::map<uint64_t, std::pair<uint64_t, std::string>> by_addr;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
    const Elf64_Shdr& strs = sh[sh[i].sh_link];
    if (sh[i].sh_offset + sh[i].sh_size > im.bytes.size() || strs.sh_offset + strs.sh_size > im.bytes.size())
      return false;
    const auto* sym = reinterpret_cast<const Elf64_Sym*>(im.bytes.data() + sh[i].sh_offset);
    const char* names = reinterpret_cast<const char*>(im.bytes.data() + strs.sh_offset);
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
      const Elf64_Sym& s = sym[k];
      if (s.st_size == 0 || s.st_name >= strs.sh_size) continue;
      if (s.st_shndx == SHN_UNDEF || s.st_shndx >= eh->e_shnum) continue;
      const Elf64_Shdr& in = sh[s.st_shndx];
      if (ELF64_ST_TYPE(s.st_info) == STT_OBJECT && in.sh_type == SHT_NOBITS && !(in.sh_flags & SHF_TLS) &&
          (in.sh_flags & SHF_WRITE)) {
        im.zeroed.push_back({s.st_value, s.st_size, names + s.st_name});
        continue;
      }
      if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || !(in.sh_flags & SHF_EXECINSTR)) continue;
      // Of several names for one address keep one: any of them names the section.
      by_addr.emplace(s.st_value, std::pair<uint64_t, std::string>(s.st_size, names + s.st_name));
      im.code_of_name[names + s.st_name] += s.st_size;
    }
  }
  for (auto& [addr, named] : by_addr) im.functions.push_back({addr, named.first, std::move(named.second)});
  return !im.functions.empty();
}

// The file's code with a breakpoint on every function not yet seen.
std::vector<unsigned char> armed(const Image& im, const Image::Range& r, const std::vector<bool>& seen) {
  std::vector<unsigned char> out(im.bytes.begin() + long(r.offset), im.bytes.begin() + long(r.offset + r.size));
  auto first = std::lower_bound(im.functions.begin(), im.functions.end(), r.addr,
                                [](const Function& f, uint64_t a) { return f.addr < a; });
  for (auto it = first; it != im.functions.end() && it->addr < r.addr + r.size; ++it)
    if (!seen[size_t(it - im.functions.begin())]) out[it->addr - r.addr] = 0xCC;
  return out;
}

uint64_t load_base(pid_t pid, const Image& im) {
  std::vector<unsigned char> aux;
  if (!read_file(("/proc/" + std::to_string(pid) + "/auxv").c_str(), aux)) return ~0ull;
  for (size_t i = 0; i + 16 <= aux.size(); i += 16) {
    uint64_t type, value;
    std::memcpy(&type, &aux[i], 8);
    std::memcpy(&value, &aux[i + 8], 8);
    if (type == AT_ENTRY) return value - im.entry;
  }
  return ~0ull;
}

// Marks the variables of .bss that are no longer all zeros.
void read_written(const Image& im, int mem, uint64_t base, std::vector<bool>& written) {
  for (size_t i = 0; i < im.zeroed.size(); ++i) {
    const Variable& v = im.zeroed[i];
    std::vector<unsigned char> buf(v.size);
    if (pread(mem, buf.data(), buf.size(), off_t(base + v.addr)) != ssize_t(buf.size())) continue;
    if (std::any_of(buf.begin(), buf.end(), [](unsigned char c) { return c != 0; })) written[i] = true;
  }
}

// A run that outlives this is killed: a build must not wait on it for ever.
constexpr unsigned kRunSeconds = 60;
constexpr std::string_view kStopAfter = "--stop-after=";
volatile sig_atomic_t g_running = 0;
volatile sig_atomic_t g_timed_out = 0;
// Set while a run with a length of its own has not been asked to stop yet.
volatile sig_atomic_t g_stop_pending = 0;
void on_alarm(int) {
  if (g_stop_pending) {
    g_stop_pending = 0;
    if (g_running > 0) kill(pid_t(g_running), SIGTERM);
    alarm(kRunSeconds);
    return;
  }
  g_timed_out = 1;
  if (g_running > 0) kill(pid_t(g_running), SIGKILL);
}

// What became of a run: traced to its end, not traceable here (no ptrace,
// say, in a container that forbids it), or dead of a signal or time-out.
enum class Traced { ok, no_ptrace, failed };

// One traced run; marks the functions it reached in `seen` and the variables
// it wrote in `written`.
Traced trace(const Image& im, const char* program, std::vector<char*> args, std::vector<bool>& seen,
             std::vector<bool>& written) {
  unsigned stop_after = 0;
  for (auto it = args.begin(); it != args.end();) {
    std::string_view a = *it;
    if (a.substr(0, kStopAfter.size()) != kStopAfter) {
      ++it;
      continue;
    }
    stop_after = unsigned(std::strtoul(std::string(a.substr(kStopAfter.size())).c_str(), nullptr, 10));
    it = args.erase(it);
  }
  pid_t pid = fork();
  if (pid < 0) return Traced::no_ptrace;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  int st = 0;
  // Stopped at the exec, before the loader has run a line of the program.
  if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) return Traced::no_ptrace;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC |
             PTRACE_O_TRACEEXIT);
  uint64_t base = load_base(pid, im);
  int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR);
  bool ok = base != ~0ull && mem >= 0;
  for (const auto& r : im.code) {
    if (!ok) break;
    auto code = armed(im, r, seen);
    ok = pwrite(mem, code.data(), code.size(), off_t(base + r.addr)) == ssize_t(code.size());
  }
  if (!ok) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    if (mem >= 0) close(mem);
    return Traced::no_ptrace;
  }
  // Each task's memory file, by the process it belongs to: a thread or a
  // vfork child writes through its parent's memory, a fork has a copy of
  // the armed code of its own.
  std::map<pid_t, int> mems{{pid, mem}};
  auto mem_of = [&](pid_t t) {
    pid_t tgid = t;
    FILE* f = std::fopen(("/proc/" + std::to_string(t) + "/status").c_str(), "r");
    if (f) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Tgid: %d", &tgid) == 1) break;
      std::fclose(f);
    }
    auto [it, fresh] = mems.emplace(tgid, -1);
    if (fresh) it->second = open(("/proc/" + std::to_string(tgid) + "/mem").c_str(), O_RDWR);
    return it->second;
  };
  std::set<pid_t> known{pid};
  bool main_ok = false;  // it ran to its end rather than dying of a signal
  g_timed_out = 0;
  g_running = pid;
  g_stop_pending = stop_after > 0;
  alarm(stop_after > 0 ? stop_after : kRunSeconds);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    pid_t t = waitpid(-1, &st, __WALL);
    if (g_timed_out)
      for (pid_t k : known) kill(k, SIGKILL);
    if (t < 0) {
      if (errno == EINTR) continue;
      break;  // nothing left to wait for
    }
    if (WIFEXITED(st) || WIFSIGNALED(st)) {
      if (t == pid) {
        main_ok = WIFEXITED(st);
        // A forked child left behind would keep the loop waiting; so would
        // the work of a run that was asked to stop.
        if (!main_ok || stop_after > 0)
          for (pid_t k : known) kill(k, SIGKILL);
      }
      continue;
    }
    if (!WIFSTOPPED(st)) continue;
    int sig = WSTOPSIG(st);
    int event = st >> 16;
    // A new task starts with a stop of its own that is not the program's.
    if (known.insert(t).second && sig == SIGSTOP && event == 0) {
      ptrace(PTRACE_CONT, t, nullptr, nullptr);
      continue;
    }
    if (event == PTRACE_EVENT_EXEC) {
      // Another program now: nothing of ours left in it.
      ptrace(PTRACE_DETACH, t, nullptr, nullptr);
      continue;
    }
    if (event == PTRACE_EVENT_EXIT && t == pid) read_written(im, mem, base, written);
    if (event != 0) {
      ptrace(PTRACE_CONT, t, nullptr, nullptr);
      continue;
    }
    if (sig == SIGTRAP) {
      struct user_regs_struct regs;
      ptrace(PTRACE_GETREGS, t, nullptr, &regs);
      uint64_t at = regs.rip - 1 - base;
      auto it = std::lower_bound(im.functions.begin(), im.functions.end(), at,
                                 [](const Function& f, uint64_t a) { return f.addr < a; });
      const Image::Range* range = nullptr;
      for (const auto& r : im.code)
        if (at >= r.addr && at < r.addr + r.size) range = &r;
      if (it != im.functions.end() && it->addr == at && range) {
        seen[size_t(it - im.functions.begin())] = true;
        // Put the first byte back from the file.
        unsigned char b = im.bytes[range->offset + (at - range->addr)];
        if (pwrite(mem_of(t), &b, 1, off_t(base + at)) == 1) {
          regs.rip -= 1;
          ptrace(PTRACE_SETREGS, t, nullptr, &regs);
          ptrace(PTRACE_CONT, t, nullptr, nullptr);
          continue;
        }
      }
    }
    // Anything else is the program's own signal.
    ptrace(PTRACE_CONT, t, nullptr, reinterpret_cast<void*>(long(sig)));
  }
  alarm(0);
  g_running = 0;
  g_stop_pending = 0;
  for (auto& [p, fd] : mems)
    if (fd >= 0) close(fd);
  return main_ok && !g_timed_out ? Traced::ok : Traced::failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT PROGRAM [ARG...] [-- ARG...]...\n", argv[0]);
    return 2;
  }
  Image im;
  if (!load(argv[2], im)) {
    std::fprintf(stderr, "start-order: no function symbols in %s\n", argv[2]);
    return 1;
  }
  std::vector<std::vector<char*>> runs(1);
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0)
      runs.emplace_back();
    else
      runs.back().push_back(argv[i]);
  }
  std::vector<bool> seen(im.functions.size());
  std::vector<bool> written(im.zeroed.size());
  struct sigaction sa {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: the wait returns
  Traced traced = Traced::ok;
  for (const auto& args : runs)
    if (traced == Traced::ok) traced = trace(im, argv[2], args, seen, written);
  // An empty list leaves the layout as the linker makes it.
  std::set<std::string> names;
  if (traced == Traced::ok) {
    // A name whose copies add up to more than the run needs of them would
    // bring pages of code that never run: left where it is.
    constexpr uint64_t kCopiesMax = 4096;
    for (size_t i = 0; i < seen.size(); ++i) {
      const Function& f = im.functions[i];
      if (seen[i] && (im.code_of_name[f.name] <= kCopiesMax || f.size == im.code_of_name[f.name])) names.insert(f.name);
    }
    for (size_t i = 0; i < written.size(); ++i)
      if (written[i]) names.insert(im.zeroed[i].name);
  } else if (traced == Traced::no_ptrace) {
    std::fprintf(stderr, "start-order: %s could not be traced here; its code is laid out unordered\n", argv[2]);
  } else {
    std::fprintf(stderr, "start-order: %s failed under tracing; its code is laid out unordered\n", argv[2]);
  }
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* out = std::fopen(tmp.c_str(), "w");
  if (!out) return 1;
  for (const auto& n : names) std::fprintf(out, "%s\n", n.c_str());
  if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[1]) != 0) return 1;
  return 0;
}
