/*
 * Finds developer tools, editors, JVMs, Python interpreters and Node.js installs by looking in
 * known folders and running version commands. Lookups go through find_in, which tries the user's
 * own folders in order before the host's lookup. spawn_tool_probes runs the version commands in
 * parallel, and inventory joins them, then adds the folder listings and the data of node_versions.
 * A missing folder or a failed command shows up as an empty list, a null or installed false, not
 * as an error.
 */
#include "modules/devtools/inventory.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/devtools/parallel.hpp"

namespace devtools {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(8);
// Used for the system node's version command in node_versions, which runs on the calling thread
// and not as a probe.
constexpr auto kSystemNodeLimit = std::chrono::seconds(30);
// A version text is a line or a screen; a tool pouring out more is cut off
// rather than held in memory 43 times over.
constexpr size_t kProbeOutputCap = 256 * 1024;
constexpr size_t kVersionChars = 160;
constexpr size_t kSmallFileCap = 64 * 1024;

std::string name_text(const fs::path& p) { return core::util::repair_utf8(p.filename().native()); }

// The folders find_tool searches before the system ones, in order.
std::vector<fs::path> user_tool_folders(const core::Host& host) {
  // Order is priority, because find_in takes the first hit: NVM_BIN, the version active in the
  // calling environment, then the table's folders, then the newest nvm install.
  std::vector<fs::path> out;
  if (auto nvm = host.env_text("NVM_BIN")) out.emplace_back(*nvm);
  const fs::path home = host.home_dir();
  for (std::string_view dir : TOOL_DIRS) out.push_back(table_folder(dir, home, host));
  // Newest nvm install by text, component by component (so v9 beats v18).
  std::error_code ec;
  std::optional<fs::path> newest;
  // A missing folder sets ec in the constructor, so the loop body never runs; an error while
  // stepping ends the loop and keeps what was found so far. The overloads without ec would throw.
  for (fs::directory_iterator it(home / ".nvm/versions/node", ec), end; !ec && it != end; it.increment(ec)) {
    fs::path bin = it->path() / "bin";
    if (!newest || std::lexicographical_compare(newest->begin(), newest->end(), bin.begin(), bin.end(),
                                                [](const fs::path& a, const fs::path& b) {
                                                  return a.native() < b.native();
                                                }))
      newest = std::move(bin);
  }
  if (newest) out.push_back(std::move(*newest));
  return out;
}

std::optional<std::string> find_in(const core::Host& host, std::string_view command,
                                   const std::vector<fs::path>& folders) {
  for (const auto& dir : folders) {
    fs::path p = dir / command;
    std::error_code ec;
    // is_regular_file follows links, so a linked tool is found, while a folder with the tool's
    // name is passed over.
    if (fs::is_regular_file(p, ec)) return core::util::repair_utf8(p.native());
  }
  return host.tool_lookup(command);
}

// A tool's row before its probe finds anything.
json tool_row(const ToolSpec& spec) {
  // Also serves as the stand-alone row for a probe that threw, so it must hold all the keys a
  // finished row has.
  return {{"name", spec.name},  {"command", spec.command}, {"kind", spec.kind},      {"installed", false},
          {"path", nullptr},    {"version", nullptr},      {"install", spec.install}};
}

json probe_with(const core::Host& host, const ToolSpec& spec, const std::vector<fs::path>& folders) {
  json row = tool_row(spec);
  auto path = find_in(host, spec.command, folders);
  if (!path) return row;
  std::vector<std::string> args;
  // The table pads unused argument slots with empty strings; passing those on would hand the tool
  // empty arguments.
  for (auto a : spec.args)
    if (!a.empty()) args.emplace_back(a);
  auto out = host.run_capped(*path, args, kProbeLimit, kProbeOutputCap);
  // A tool that was found but gave no result keeps installed false and a null path, just like one
  // that was not found.
  if (!out) return row;  // time-out or cannot start
  row["installed"] = true;
  row["path"] = *path;
  // The exit code is not looked at. Both streams are joined because some tools, such as java
  // -version, print to standard error; standard output comes first and so wins when it has a
  // non-blank line.
  row["version"] = version_line(out->out + out->err);
  return row;
}

json list_jvms(const fs::path& folder) {
  json rows = json::array();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, because a failed test of one entry stored in ec would end the whole
    // loop.
    std::error_code e2;
    if (!fs::is_directory(it->path(), e2)) continue;
    // The presence of bin/javac is what tells a full JDK from a bare runtime.
    rows.push_back({{"name", name_text(it->path())}, {"jdk", fs::exists(it->path() / "bin/javac", e2)}});
  }
  return rows;
}

json install_rows(const fs::path& folder, const char* manager, const char* nvm_bin) {
  json rows = json::array();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string raw = it->path().filename().native();
    json row = {{"version", core::util::repair_utf8(raw)}, {"manager", manager}};
    // Only nvm rows get an active member. With NVM_BIN set to
    // /home/ann/.nvm/versions/node/v18.19.0/bin, the folder v18.19.0 is marked active; without the
    // variable none is. The raw folder name is compared, as repairing it could change its bytes.
    if (std::string_view(manager) == "nvm")
      row["active"] = nvm_bin && std::string_view(nvm_bin).find(raw) != std::string_view::npos;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::optional<std::string> find_tool(std::string_view command, const core::Host& host) {
  return find_in(host, command, user_tool_folders(host));
}

std::string version_line(std::string_view output) {
  // Some tools colour their banner even into a pipe (Maven: "\x1b[1mApache
  // Maven 3.8.7\x1b[m"): terminal escape sequences are not text.
  std::string plain;
  plain.reserve(output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      plain += output[i];
      continue;
    }
    // For "\x1b[1mA", i moves to the 1, stops on the final byte m, and the outer loop steps past
    // it to A. A sequence cut off by the end of the output simply ends the loop. An escape not
    // followed by a bracket is dropped alone and the next byte is kept.
    if (i + 1 < output.size() && output[i + 1] == '[') {
      // A control sequence: parameters and intermediates up to its final byte.
      i += 2;
      while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7E)) ++i;
    }
  }
  for (std::string_view line : core::util::split_lines(plain)) {
    std::string_view t = core::util::trim_view(line);
    if (t.empty()) continue;
    // Cut at a character start: count lead bytes, not continuation bytes.
    size_t chars = 0, end = 0;
    for (; end < t.size(); ++end) {
      // The count grows only on lead bytes, so the break comes at the start of character 161 and
      // end is its offset. A shorter line runs to t.size() and is kept whole.
      if ((static_cast<unsigned char>(t[end]) & 0xC0) != 0x80 && chars++ == kVersionChars) break;
    }
    return core::util::repair_utf8(t.substr(0, end));
  }
  return {};
}

std::vector<std::future<json>> spawn_tool_probes(const core::Host& host) {
  // The folder list and the host are built once and shared read-only. Each thread's copy of the
  // lambda then copies two pointers, and the shared ownership keeps both alive after this function
  // returns.
  auto folders = std::make_shared<const std::vector<fs::path>>(user_tool_folders(host));
  auto machine = std::make_shared<const core::Host>(host);
  return spawn_each(TOOLS.size(), [folders, machine](size_t i) { return probe_with(*machine, TOOLS[i], *folders); });
}

bool is_python_binary(std::string_view name) {
  constexpr std::string_view kStem = "python3.";
  // The size test rejects a bare "python3.", which all_of would accept because it is true for an
  // empty range. "python3.11" passes, "python3.11-config" does not.
  if (!name.starts_with(kStem) || name.size() == kStem.size()) return false;
  return std::all_of(name.begin() + kStem.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> python_binary_names(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // Names come in the order the file system lists them, which is not sorted.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = name_text(it->path());
    if (is_python_binary(name)) out.push_back(std::move(name));
  }
  return out;
}

core::Envelope inventory(const core::Host& host) {
  const std::vector<fs::path> folders = user_tool_folders(host);

  // One probe per tool, all at once, so the query lasts about as long as the
  // slowest version command.
  auto probes = spawn_tool_probes(host);
  Joined tools = join_rows(probes, [](size_t i) { return tool_row(TOOLS[i]); });

  json ides = json::array();
  for (const auto& editor : EDITORS)
    if (auto p = find_in(host, editor.command, folders)) ides.push_back({{"name", editor.name}, {"path", *p}});
  for (std::string_view snap : SNAP_EDITORS) {
    const fs::path p = host.path("/snap/bin") / snap;
    std::error_code ec;
    if (!fs::exists(p, ec)) continue;
    // An editor already found under the same command name is not listed twice: a row with the path
    // /usr/bin/code hides a snap named code. Rows in ides always have a string path, so get_ref
    // cannot throw here.
    const bool shown = std::any_of(ides.begin(), ides.end(), [&](const json& row) {
      return std::string_view(row["path"].get_ref<const std::string&>()).ends_with(snap);
    });
    if (!shown)
      ides.push_back({{"name", snap}, {"path", core::util::repair_utf8(p.native())}, {"source", "snap"}});
  }

  json pythons = json::array();
  // The same name in both folders appears twice, as only names are kept.
  for (const char* dir : {"/usr/bin", "/usr/local/bin"})
    for (auto& name : python_binary_names(host.path(dir))) pythons.push_back(std::move(name));

  const json node = node_versions(host).value;

  json data = {{"tools", std::move(tools.rows)},
               {"ides", std::move(ides)},
               {"jvms", list_jvms(host.path("/usr/lib/jvm"))},
               {"python_interpreters", std::move(pythons)},
               {"node_versions", core::util::member_or_null(node, "data")}};
  // joined_reply reads only the failures of tools, so moving its rows into data beforehand is
  // fine.
  return joined_reply(tools, "probe", std::move(data));
}

core::Envelope node_versions(const core::Host& host) {
  const fs::path home = host.home_dir();
  const std::optional<std::string> nvm_env = host.env_text("NVM_BIN");
  // Points into nvm_env, which must stay alive and unchanged while the rows are built.
  const char* nvm_bin = nvm_env ? nvm_env->c_str() : nullptr;

  json installed = json::array();
  for (auto [rel, manager] : {std::pair{".nvm/versions/node", "nvm"},
                              std::pair{".local/share/fnm/node-versions", "fnm"},
                              std::pair{".volta/tools/image/node", "volta"}})
    for (auto& row : install_rows(home / rel, manager, nvm_bin)) installed.push_back(std::move(row));

  json nvm_default = nullptr;
  if (auto text = core::util::read_regular_file(home / ".nvm/alias/default", kSmallFileCap))
    nvm_default = core::util::trim(core::util::repair_utf8(*text));

  json system_node = nullptr;
  // Uses the host's lookup directly and not find_tool, which would prefer a node from the user's
  // nvm folders.
  if (auto node = host.tool_lookup("node"))
    if (auto out = host.run(*node, {"--version"}, kSystemNodeLimit); out && out->code == 0)
      system_node = core::util::trim(out->out);

  std::error_code ec;
  return core::envelope::ok(
      {{"installed", std::move(installed)},
       {"nvm_default", std::move(nvm_default)},
       {"system_node", std::move(system_node)},
       {"nvm_installed", fs::exists(home / ".nvm/nvm.sh", ec)},
       {"switching",
        "Switch versions in your shell with 'nvm use <version>' / 'nvm alias default <version>'. Shell functions "
        "are not run by Zerlap Orvan."}});
}

}  // namespace devtools
