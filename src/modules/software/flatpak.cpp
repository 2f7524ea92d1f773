/*
 * Runs the flatpak command and turns its column output into JSON replies for three queries. Each
 * handler first checks that the tool exists, then runs it, splits the text into lines and maps
 * each line to a row. The installed list reports a failed run as a failure, while remotes and
 * permissions go through a helper that turns failure into empty text, so they still answer ok.
 */
#include "modules/software/flatpak.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace software {
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

// flatpak's standard output, or the empty text when it cannot be run or fails.
std::string flatpak_output(const core::Host& host, const std::vector<std::string>& args) {
  // Output counts only with exit code 0; whatever a failing run printed is dropped.
  auto r = host.run("flatpak", args, kToolTimeout);
  return r && r->code == 0 ? std::move(r->out) : std::string();
}

}  // namespace

std::optional<core::json> flatpak_row(std::string_view line) {
  auto f = core::util::split_fields(line);
  // The indexes below follow the order of the --columns list in flatpaks(), so both must change
  // together. A line of eight fields gives no row, and fields past the ninth are ignored.
  if (f.size() < 9) return std::nullopt;
  return core::json{{"name", f[0]},   {"title", f[1]},        {"version", f[2]},
                    {"branch", f[3]}, {"origin", f[4]},       {"installation", f[5]},
                    {"size_text", f[6]}, {"arch", f[7]},      {"ref", f[8]},
                    {"source", "flatpak"}};
}

core::json flatpak_remote_row(std::string_view line) {
  auto f = core::util::split_fields(line);
  // A line of two fields gives name and title, with url and options null.
  auto field = [&f](size_t i) { return i < f.size() ? core::json(f[i]) : core::json(nullptr); };
  return {{"name", field(0)}, {"title", field(1)}, {"url", field(2)}, {"options", field(3)}};
}

core::Envelope flatpaks(const core::Host& host) {
  if (!host.has_tool("flatpak")) return modules::missing("flatpak");
  auto out = host.run_checked("flatpak",
                              {"list", "--columns=application,name,version,branch,origin,installation,size,arch,ref"});
  // The failure reply still carries an empty array as its data.
  if (!out) return core::envelope::tool_failure(out.error(), core::json::array());
  core::json rows = core::json::array();
  for (std::string_view line : core::util::split_lines(*out))
    if (auto row = flatpak_row(line)) rows.push_back(std::move(*row));
  return modules::ok(std::move(rows));
}

core::Envelope flatpak_remotes(const core::Host& host) {
  if (!host.has_tool("flatpak")) return modules::missing("flatpak");
  std::string out = flatpak_output(host, {"remotes", "--columns=name,title,url,options"});
  core::json rows = core::json::array();
  for (std::string_view line : core::util::split_lines(out)) rows.push_back(flatpak_remote_row(line));
  return modules::ok(std::move(rows));
}

core::Envelope flatpak_permissions(const core::Host& host, std::string_view app) {
  if (!host.has_tool("flatpak")) return modules::missing("flatpak");
  // The id is passed to flatpak as an operand: only a well-formed one is.
  if (!core::util::validate_flatpak_id(app))
    return modules::avail(modules::Status::Unsupported, "Invalid app id", nullptr);
  const std::string id(app);
  // Two separate runs: if one fails, its text is empty and the other's is still returned.
  return modules::ok({{"permissions", flatpak_output(host, {"info", "--show-permissions", id})},
                      {"user_overrides", flatpak_output(host, {"override", "--user", "--show", id})}});
}

}  // namespace software
