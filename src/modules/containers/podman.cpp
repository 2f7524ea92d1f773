/*
 * Runs the podman program through the host and turns its JSON output into one reply. The container
 * list decides the outcome: if podman is missing, cannot be run or exits with an error, the reply
 * says so and carries no rows. The image count is asked for afterwards and is optional, so its
 * failure leaves a null beside the rows. The two parsing functions take plain text and need no
 * podman.
 */
#include "modules/containers/podman.hpp"

#include <chrono>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/text.hpp"
#include "modules/containers/records.hpp"

namespace containers {
namespace {
// Given to each of the two runs separately, so one reply may wait for both, about 40 seconds.
constexpr std::chrono::seconds kPodmanTimeout{20};
}  // namespace

core::json podman_rows(std::string_view ps_output) {
  core::json rows = core::json::array();
  core::json list = core::json_io::parse_or_null(core::util::trim_view(ps_output));
  if (list.is_array())
    for (const auto& entry : list) rows.push_back(podman_row(entry));
  return rows;
}

core::json podman_image_count(std::string_view images_output) {
  core::json list = core::json_io::parse_or_null(core::util::trim_view(images_output));
  return list.is_array() ? core::json(list.size()) : core::json();
}

core::Envelope podman(const core::Host& host) {
  if (!host.has_tool("podman")) return core::envelope::missing("podman");
  auto ps = host.run("podman", {"ps", "-a", "--format", "json"}, kPodmanTimeout);
  if (!ps) return core::envelope::avail(core::envelope::Status::Unsupported, ps.error().message, nullptr);
  if (ps->code != 0) {
    auto lines = core::util::split_lines(ps->err);
    return core::envelope::avail(core::envelope::Status::Unsupported,
                                 fmt::format("podman ps failed: {}", lines.empty() ? "" : lines.front()), nullptr);
  }
  core::json images;
  if (auto r = host.run("podman", {"images", "--format", "json"}, kPodmanTimeout); r && r->code == 0)
    images = podman_image_count(r->out);
  return core::envelope::ok({{"containers", podman_rows(ps->out)}, {"images", images}, {"rootless", true}});
}

}  // namespace containers
