/*
 * Combines the PCI graphics adapters, live readings and the summary lines of two command-line
 * tools into one reply. The entry point gathers the four inputs and the report builder only
 * arranges them, so it runs no tools itself. The live readings also decide the reply's status: it
 * is ok when at least one reports utilisation support, otherwise partial with a note.
 */
#include "modules/hardware/gpu.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/pci.hpp"
#include "modules/hardware/records.hpp"
#include "modules/metrics/gpu.hpp"

namespace hardware {

namespace {
// A case-sensitive search for any of the words, anywhere in the line.
bool contains_any(std::string_view line, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (line.find(w) != std::string_view::npos) return true;
  return false;
}

// A tool that is absent, could not be run or exited with a non-zero code gives nothing, so partial
// output of a failed run is not used.
std::optional<std::string> tool_output(const core::Host& host, std::string_view tool, std::string_view arg) {
  if (!host.has_tool(tool)) return std::nullopt;
  auto out = host.run(tool, {std::string(arg)}, std::chrono::seconds(30));
  if (!out || out->code != 0) return std::nullopt;
  return std::move(out->out);
}
}  // namespace

bool is_glx_summary_line(std::string_view line) {
  return contains_any(line, {"OpenGL renderer", "OpenGL version", "Video memory"});
}

bool is_vulkan_summary_line(std::string_view line) {
  return contains_any(line, {"deviceName", "apiVersion", "driverName"});
}

core::json summary_lines(std::string_view text, bool (*keep)(std::string_view)) {
  std::string repaired;
  // The text is repaired only when needed; the copy is declared outside the branch because the
  // lines are views into it.
  if (!core::util::is_valid_utf8(text)) text = repaired = core::util::repair_utf8(text);
  core::json out = core::json::array();
  for (std::string_view line : core::util::split_lines(text))
    if (keep(line)) out.push_back(core::util::trim(line));
  return out;
}

core::Envelope gpu_report(const core::json& pci_records, core::json live, std::optional<std::string_view> glxinfo,
                          std::optional<std::string_view> vulkaninfo) {
  core::json adapters = core::json::array();
  if (pci_records.is_array())
    for (const auto& r : pci_records)
      if (is_gpu_record(r)) adapters.push_back(r);
  // One supporting GPU is enough, even if others in the list lack support. This has to be settled
  // before live is moved into the data below.
  bool exposed = false;
  if (live.is_array())
    for (const auto& g : live)
      if (g.is_object()) {
        auto it = g.find("util_supported");
        // The type is checked before get<bool>, which throws on a value that is not a boolean.
        if (it != g.end() && it->is_boolean() && it->get<bool>()) exposed = true;
      }
  // A missing tool and a tool with no matching lines look the same here: both give an empty array.
  core::json data = {
      {"adapters", std::move(adapters)},
      {"live", std::move(live)},
      {"note", exposed ? std::string_view() : kGpuUtilNote},
      {"opengl", glxinfo ? summary_lines(*glxinfo, is_glx_summary_line) : core::json::array()},
      {"vulkan", vulkaninfo ? summary_lines(*vulkaninfo, is_vulkan_summary_line) : core::json::array()},
  };
  if (exposed) return core::envelope::ok(std::move(data));
  // The partial reply carries the same data as the ok one, so adapters and tool lines are still
  // delivered.
  return core::envelope::avail(core::envelope::Status::Partial,
                               "GPU utilisation/temperature not exposed by this driver", std::move(data));
}

core::Envelope gpus(const core::Host& host) {
  core::json records = lspci_records(host);
  core::json live = core::json::array();
  for (const auto& g : metrics::gpu_stats(host)) live.push_back(metrics::to_json(g));
  auto glx = tool_output(host, "glxinfo", "-B");
  auto vulkan = tool_output(host, "vulkaninfo", "--summary");
  // The report takes views, so glx and vulkan must own their text until the call returns.
  return gpu_report(records, std::move(live), glx ? std::optional<std::string_view>(*glx) : std::nullopt,
                    vulkan ? std::optional<std::string_view>(*vulkan) : std::nullopt);
}

}  // namespace hardware
