/*
 * Lists the video device nodes with what the driver says about them and which process has them
 * open. camera_records() walks /dev and, for each matching node, joins a V4L2 query, the name from
 * sysfs and a search through /proc. cameras() adds the desktop's privacy setting and reports
 * Unsupported when no node was found. Paths go through host.path(), while the "device" text keeps
 * the plain /dev form that descriptor links are compared with.
 */
#include "modules/peripherals/cameras.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace peripherals {
namespace fs = std::filesystem;
using core::json;

namespace {

// A fixed-size text field of the kernel, which may lack its final NUL.
template <size_t N>
std::string field(const __u8 (&bytes)[N]) {
  // N comes from the array type, so the scan stops at the field's end: a 16-byte driver name
  // without a NUL is read as exactly 16 bytes.
  const char* p = reinterpret_cast<const char*>(bytes);
  return core::util::repair_utf8(std::string_view(p, ::strnlen(p, N)));
}

json text_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

std::string entry_name(const fs::path& p) { return core::util::repair_utf8(std::string_view(p.filename().native())); }

}  // namespace

std::optional<std::string> node_holder(const fs::path& proc, const std::string& target) {
  std::error_code ec;
  fs::directory_iterator it(proc, ec), end;
  std::string link;
  for (; !ec && it != end; it.increment(ec)) {
    // The inner error code is separate, so a process whose descriptors may not be listed, or an
    // entry that is no process, is passed over without ending the outer walk.
    std::error_code fd_ec;
    fs::directory_iterator fds(it->path() / "fd", fd_ec);
    for (; !fd_ec && fds != end; fds.increment(fd_ec)) {
      char buf[4096];
      ssize_t n = ::readlink(fds->path().c_str(), buf, sizeof buf);
      // readlink adds no NUL and cuts long targets silently, so a completely filled buffer may be
      // truncated and is skipped.
      if (n < 0 || static_cast<size_t>(n) == sizeof buf) continue;
      std::string_view raw(buf, static_cast<size_t>(n));
      // The target was built from a repaired name, so a link that is not valid UTF-8 gets the same
      // repair before it is compared.
      if (raw != target && (core::util::is_valid_utf8(raw) || core::util::repair_utf8(raw) != target)) continue;
      return core::util::read_trimmed(it->path() / "comm").value_or("");
    }
  }
  return std::nullopt;
}

json camera_capabilities(const fs::path& node) {
  json none{{"capture", nullptr}, {"driver", nullptr}, {"card", nullptr}, {"bus", nullptr}, {"openable", false}};
  // O_NONBLOCK keeps the open from waiting, for instance on a FIFO with no writer, and O_CLOEXEC
  // keeps the descriptor out of child processes.
  int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return none;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that receives the
  // ioctl.
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return none;
  }
  // From here on a failed query still reports the node as openable, with the other members null.
  none["openable"] = true;
  v4l2_capability caps{};
  int r;
  do r = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
  while (r < 0 && errno == EINTR);
  ::close(fd);
  if (r < 0) return none;
  // device_caps describes this node; capabilities the whole device.
  __u32 set = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  // Single-planar and multi-planar capture both count; a node that offers neither, such as one for
  // metadata, gives false.
  return json{{"capture", (set & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0},
              {"driver", field(caps.driver)},
              {"card", field(caps.card)},
              {"bus", field(caps.bus_info)},
              {"openable", true}};
}

json camera_records(const core::Host& host) {
  json out = json::array();
  std::error_code ec;
  fs::directory_iterator it(host.path("/dev"), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = entry_name(it->path());
    if (name.size() < 5 || !name.starts_with("video")) continue;
    std::string device = "/dev/" + name;
    // This closes its descriptor before node_holder() runs below; otherwise the search could find
    // this very process.
    json r = camera_capabilities(it->path());
    r["device"] = device;
    r["name"] =
        text_or_null(core::util::read_trimmed(host.path("/sys/class/video4linux") / it->path().filename() / "name"));
    r["in_use_by"] = text_or_null(node_holder(host.path("/proc"), device));
    out.push_back(std::move(r));
  }
  // The order is that of text, so "/dev/video10" comes before "/dev/video2".
  std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
    return a["device"].get_ref<const std::string&>() < b["device"].get_ref<const std::string&>();
  });
  return out;
}

core::Envelope cameras(const core::Host& host) {
  json records = camera_records(host);
  auto privacy =
      host.run("gsettings", {"get", "org.gnome.desktop.privacy", "disable-camera"}, std::chrono::seconds(30));
  // A failed or missing gsettings counts as not disabled.
  bool disabled = privacy && privacy->code == 0 && core::util::trim_view(privacy->out) == "true";
  if (records.empty())
    return core::envelope::avail(core::envelope::Status::Unsupported, "No webcam detected", json::array());
  return core::envelope::ok(json{
      {"cameras", std::move(records)},
      {"privacy_disabled", disabled},
      {"test", "Device open + V4L2 capability query performed. Use the live preview to see the picture."}});
}

}  // namespace peripherals
