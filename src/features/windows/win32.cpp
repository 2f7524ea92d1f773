// Compiled only by the Windows build: the Win32 calls behind the readings of
// answers.hpp and readers.hpp.
#ifdef _WIN32

// Before any header: the interface table of GetIfTable2 needs Vista or later.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
// A build that already sets 0x0600 or higher keeps its own value.
#define _WIN32_WINNT 0x0A00
#endif

#include "features/windows/win32.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <tlhelp32.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "features/windows/answers.hpp"
#include "features/windows/readers.hpp"
#include "modules/metrics/live.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/storage/usage.hpp"

namespace windows {
namespace {

// Limit for each child process. overview runs reg.exe twice in turn, so two stalled runs can hold
// it for 60 seconds.
constexpr DWORD kToolTimeoutMs = 30'000;

// The first call measures, the second fills. The length is passed explicitly, so no terminator is
// counted; empty text returns early because the call fails on a length of 0.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The last two arguments have to be null for CP_UTF8, or the call fails.
std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Invalid UTF-8 becomes U+FFFD: the round trip through UTF-16 replaces it.
std::string repair_utf8(const std::string& bytes) { return narrow(widen(bytes)); }

// One argument quoted the way the C runtime splits a command line.
std::wstring quote_arg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  // Backslashes are held back, since how many to write depends on what follows them.
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote: one backslash and a
    // quote become three and a quote. Before other characters they stay as they are.
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled too, or the last one would escape the closing quote.
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

// Reads until the pipe is empty and its last write handle is closed, when ReadFile fails. It
// therefore ends only if run_system_tool has closed its own write ends.
std::string drain(HANDLE h) {
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

// The Windows folder as the system knows it. SystemRoot in the environment
// is whatever started this process set, and would choose which tools run.
std::optional<std::string> windows_folder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH);
  // A result of MAX_PATH or more is the size needed, not a length written. With nothing returned,
  // system_tool_path falls back to its fixed folder.
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return narrow(std::wstring(buf, n));
}

// Asks for the size, then the text. The size is in bytes and includes the terminator: "19045"
// takes 12 bytes, or 6 characters, and the resize cuts it to 5. A value of another type, or one
// that fails on the second call, gives nothing.
std::optional<std::string> reg_text(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD size = 0;
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::wstring w(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, w.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  w.resize(wcsnlen(w.c_str(), w.size()));
  return narrow(w);
}

std::optional<DWORD> reg_dword(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD v = 0, size = sizeof v;
  if (RegGetValueW(root, key, value, RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS) return std::nullopt;
  return v;
}

// The processors as the registry describes them, one key per logical CPU.
std::vector<Processor> processors() {
  std::vector<Processor> out;
  // Keys are numbered from 0 and the first that cannot be opened ends the list. The key is opened
  // only to learn that it exists; a missing value inside leaves "" or 0 and the processor still
  // counts.
  for (int i = 0;; ++i) {
    std::wstring key = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_wstring(i);
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) break;
    RegCloseKey(h);
    Processor p;
    p.brand = reg_text(HKEY_LOCAL_MACHINE, key.c_str(), L"ProcessorNameString").value_or("");
    p.vendor = reg_text(HKEY_LOCAL_MACHINE, key.c_str(), L"VendorIdentifier").value_or("");
    p.mhz = reg_dword(HKEY_LOCAL_MACHINE, key.c_str(), L"~MHz").value_or(0);
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<uint64_t> physical_cores() {
  DWORD len = 0;
  // Meant to fail: with no buffer it only reports the length needed.
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &len);
  if (len == 0) return std::nullopt;
  std::vector<char> buf(len);
  auto* info = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data());
  if (!GetLogicalProcessorInformationEx(RelationProcessorCore, info, &len)) return std::nullopt;
  uint64_t cores = 0;
  for (DWORD off = 0; off < len;) {
    auto* item = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data() + off);
    if (item->Relationship == RelationProcessorCore) ++cores;
    // Records differ in length, so the step is each record's own Size and not the size of the
    // struct. There is one record per core, however many threads it runs.
    off += item->Size;
  }
  return cores;
}

uint64_t process_count() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W e{};
  // Process32FirstW fails unless the size is set beforehand.
  e.dwSize = sizeof e;
  uint64_t n = 0;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) ++n;
  CloseHandle(snap);
  return n;
}

std::optional<PowerStatus> power_status() {
  SYSTEM_POWER_STATUS s{};
  if (!GetSystemPowerStatus(&s)) return std::nullopt;
  return PowerStatus{s.ACLineStatus, s.BatteryFlag, s.BatteryLifePercent};
}

constexpr const wchar_t* kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

// Runs a System32 program by full path and returns its output only when it ends in time with exit
// code 0. A failed start, a timeout and another exit code all give nothing, and the error stream
// is read but dropped.
std::optional<std::string> run_system_tool(const std::string& program, const std::vector<std::string>& args) {
  std::wstring path = widen(system_tool_path(windows_folder(), program));
  std::wstring line = quote_arg(path);
  for (const auto& a : args) line += L" " + quote_arg(widen(a));

  // TRUE makes the pipe handles inheritable, which the child needs for its output and error
  // streams.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r, &out_w, &sa, 0)) return std::nullopt;
  if (!CreatePipe(&err_r, &err_w, &sa, 0)) {
    CloseHandle(out_r);
    CloseHandle(out_w);
    return std::nullopt;
  }
  // The read ends stay with this process; the child should inherit only the write ends.
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  // The command line goes in as a writable buffer because CreateProcessW may modify it.
  BOOL started =
      CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // Closed as soon as the child has its copies: while this process held a write end, the readers
  // would never see the end of the pipe.
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (!started) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    return std::nullopt;
  }
  // Both pipes drained at once, so a chatty error stream cannot stall the child.
  std::string out, err;
  std::thread err_reader([&] { err = drain(err_r); });
  std::thread out_reader([&] { out = drain(out_r); });
  bool finished = WaitForSingleObject(pi.hProcess, kToolTimeoutMs) == WAIT_OBJECT_0;
  if (!finished) {
    TerminateProcess(pi.hProcess, 1);
    // TerminateProcess only requests the end, so this waits until the process is gone.
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  // Joined before the output is used and before the read handles are closed, as the threads work
  // on both.
  out_reader.join();
  err_reader.join();
  // Starts as a failure, so an exit code that cannot be read is not taken for success.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out_r);
  CloseHandle(err_r);
  if (!finished || code != 0) return std::nullopt;
  return repair_utf8(out);
}

core::json battery() { return battery_from(power_status()); }
std::optional<bool> on_ac_power() { return on_ac_from(power_status()); }

std::map<std::string, std::pair<uint64_t, uint64_t>> network_counters() {
  std::map<std::string, std::pair<uint64_t, uint64_t>> out;
  MIB_IF_TABLE2* table = nullptr;
  if (GetIfTable2(&table) != NO_ERROR || !table) return out;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    // Received then sent bytes under the interface's alias; a repeated alias keeps the later row.
    // A failed table read leaves the map empty.
    out[narrow(row.Alias)] = {row.InOctets, row.OutOctets};
  }
  // The table was allocated by GetIfTable2 and has to be released with this call.
  FreeMibTable(table);
  return out;
}

core::Envelope overview() {
  OverviewReadings r;
  if (auto text = run_system_tool("reg.exe", {"query", "HKLM\\HARDWARE\\DESCRIPTION\\System\\BIOS"}))
    r.bios = parse_bios_map(*text);
  // Read right next to the wall clock, since the boot time is worked out from both; a tool run
  // between them would shift it.
  r.tick_ms = GetTickCount64();
  r.now = std::chrono::system_clock::now();
  r.processors = processors();
  // Only success matters here; the text is dropped.
  r.secure_boot_key =
      run_system_tool("reg.exe", {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State"}).has_value();
  wchar_t host[256];
  DWORD host_len = 256;
  if (GetComputerNameExW(ComputerNamePhysicalDnsHostname, host, &host_len)) r.hostname = narrow(host);
  r.build_number = reg_text(HKEY_LOCAL_MACHINE, kCurrentVersion, L"CurrentBuildNumber");
  auto major = reg_dword(HKEY_LOCAL_MACHINE, kCurrentVersion, L"CurrentMajorVersionNumber");
  // Major 10 with build 19045 gives "10 (19045)"; missing values leave 0 and empty brackets.
  r.kernel_version = std::to_string(major.value_or(0)) + " (" + r.build_number.value_or("") + ")";
  r.os_name = reg_text(HKEY_LOCAL_MACHINE, kCurrentVersion, L"ProductName");
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  r.cpu_threads = si.dwNumberOfProcessors;
  r.user = core::util::current_user();
  return overview_from(r);
}

core::Envelope summary(const core::Host& host) {
  SummaryReadings r;
  r.processes = process_count();
  r.sc_output = run_system_tool("sc.exe", {"query", "type=", "service", "state=", "all"});
  // Kept in a local because the readings hold only a pointer, which has to stay valid until
  // summary_from returns.
  core::json alerts = notifications::counts();
  r.alerts = &alerts;
  r.low_mounts = storage::low_space_mounts(host, 10.0);
  return summary_from(r);
}

core::Envelope cpu(const core::Host& host) {
  CpuReadings r;
  r.processors = processors();
  r.physical_cores = physical_cores();
  // Borrowed in the same way: cpu_from copies the members it needs before this local ends.
  core::json sample = metrics::current(host);
  r.sample = &sample;
  return cpu_from(r);
}

}  // namespace windows

#endif  // _WIN32
