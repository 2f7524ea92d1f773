#pragma once
// The Windows build's answers to "system.overview", "system.summary" and
// "hardware.cpu", built from plain readings so they can be checked anywhere;
// the Win32 calls that fill the readings live in win32.cpp.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "features/windows/readers.hpp"

namespace windows {

struct Processor {
  std::string brand;
  std::string vendor;
  uint64_t mhz = 0;
};

struct OverviewReadings {
  BiosMap bios;
  bool secure_boot_key = false;  // reg.exe could query the Secure Boot key
  uint64_t tick_ms = 0;          // GetTickCount64
  std::chrono::system_clock::time_point now;
  std::optional<std::string> hostname;
  std::optional<std::string> build_number;  // CurrentBuildNumber
  std::string kernel_version;               // "{major} ({build})"
  std::optional<std::string> os_name;
  std::vector<Processor> processors;
  uint32_t cpu_threads = 0;  // GetSystemInfo
  std::string user;
};

struct SummaryReadings {
  uint64_t processes = 0;
  std::optional<std::string> sc_output;  // nothing when sc.exe gave none
  const core::json* alerts = nullptr;    // notifications::counts, unchanged
  std::vector<std::pair<std::string, double>> low_mounts;
};

struct CpuReadings {
  std::vector<Processor> processors;
  std::optional<uint64_t> physical_cores;
  const core::json* sample = nullptr;  // metrics::current
};

core::Envelope overview_from(const OverviewReadings& r);
// "partial" with "Service status unknown: sc.exe gave no output" and null
// service members when sc.exe gave nothing: an empty list is not "none failed".
core::Envelope summary_from(const SummaryReadings& r);
core::Envelope cpu_from(const CpuReadings& r);

}  // namespace windows
