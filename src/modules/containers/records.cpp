/*
 * Turns JSON from the Docker Engine and Podman into the rows and figures of the replies, without
 * any input or output of its own. Small lookup helpers turn a missing or oddly typed field into
 * null or a fallback, so the row builders can chain lookups without checking each step. Some
 * builders work on the results of others: health and Compose replies read finished container rows,
 * image rows need the set of ids in use, and volume rows need the usage map made beforehand. The
 * log decoder and the statistics arithmetic work on their input alone.
 */
#include "modules/containers/records.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/util/redact.hpp"
#include "core/util/text.hpp"

namespace containers {
namespace {

using core::json;

// The member, or null when the value is not an object or lacks it.
json copied(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  // The lookup uses find because operator[] on a const object must not be given a key that is
  // absent.
  auto it = object.find(key);
  return it != object.end() ? *it : json();
}

const json& member(const json& object, const char* key) {
  // A miss returns this shared null, and a lookup in null misses again, so nested calls need no
  // checks between them. A hit is a reference into object, which must therefore outlive the
  // result.
  static const json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it != object.end() ? *it : none;
}

// Label keys contain dots but are single flat keys, not paths.
json label(const json& object, const char* key) { return copied(member(object, "Labels"), key); }

// The pointer leads into value itself and is valid as long as that value is unchanged.
const std::string* text_of(const json& value) { return value.is_string() ? value.get_ptr<const std::string*>() : nullptr; }

// A signed 64-bit whole number, or the fallback.
int64_t whole(const json& value, int64_t fallback) {
  // The unsigned test comes first because is_number_integer also accepts unsigned values, and
  // those above the signed maximum must give the fallback.
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : fallback;
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return fallback;
}

double number_or(const json& value, double fallback) { return value.is_number() ? value.get<double>() : fallback; }

// Figures computed here are doubles; one that is not finite is written as
// null.
json figure(double v) { return std::isfinite(v) ? json(v) : json(); }

std::string strip_slashes(const std::string& name) {
  // "/web" gives "web"; a name made of slashes alone, or an empty one, gives an empty text.
  size_t i = name.find_first_not_of('/');
  return i == std::string::npos ? std::string() : name.substr(i);
}

}  // namespace

json short_id(const json& object) {
  const std::string* id = text_of(member(object, "Id"));
  if (!id) return nullptr;
  if (id->size() <= 12) return *id;
  // Steps back while the byte at the cut continues a UTF-8 character. If a three-byte character
  // fills bytes 11 to 13, the cut moves from 12 to 11 and the character is left out whole.
  size_t cut = 12;
  while (cut > 0 && (static_cast<unsigned char>((*id)[cut]) & 0xC0) == 0x80) --cut;
  return id->substr(0, cut);
}

json first_name(const json& object) {
  const json& names = member(object, "Names");
  if (!names.is_array() || names.empty() || !names[0].is_string()) return nullptr;
  return strip_slashes(names[0].get<std::string>());
}

json mount_rows(const json& mounts) {
  json rows = json::array();
  if (!mounts.is_array()) return rows;
  for (const auto& m : mounts)
    rows.push_back({{"type", copied(m, "Type")},
                    {"name", copied(m, "Name")},
                    {"source", copied(m, "Source")},
                    {"destination", copied(m, "Destination")}});
  return rows;
}

json container_row(const json& c) {
  const json& mounts = member(c, "Mounts");
  // A summary without a mount list gets null for mounts, while an empty list stays an empty list.
  // Asking mount_rows directly would give an empty list for both.
  return {{"id", short_id(c)},
          {"name", first_name(c)},
          {"image", copied(c, "Image")},
          {"state", copied(c, "State")},
          {"status", copied(c, "Status")},
          {"created", copied(c, "Created")},
          {"ports", copied(c, "Ports")},
          {"size_rw", copied(c, "SizeRw")},
          {"size_root", copied(c, "SizeRootFs")},
          {"compose_project", label(c, "com.docker.compose.project")},
          {"compose_service", label(c, "com.docker.compose.service")},
          {"mounts", mounts.is_array() ? mount_rows(mounts) : json()}};
}

json podman_row(const json& p) {
  const json& id = member(p, "Id");
  json short_text;
  if (const std::string* s = text_of(id)) {
    // Characters, not bytes: Podman ids are hexadecimal, but a name-like
    // id must not be cut inside a character.
    size_t cut = 0;
    // Each round takes one lead byte and then its continuation bytes, so 12 two-byte characters
    // give 24 bytes. A shorter id ends the loop early and is kept whole.
    for (int chars = 0; cut < s->size() && chars < 12; ++chars) {
      ++cut;
      while (cut < s->size() && (static_cast<unsigned char>((*s)[cut]) & 0xC0) == 0x80) ++cut;
    }
    short_text = s->substr(0, cut);
  }
  const json& names = member(p, "Names");
  json created;
  const json& created_at = member(p, "CreatedAt");
  const json& created_raw = member(p, "Created");
  // The text of CreatedAt wins over Created. A numeric Created is written as decimal text,
  // 1700000000 as "1700000000", so that the field is text or null whichever source it came from.
  if (created_at.is_string())
    created = created_at;
  else if (created_raw.is_string())
    created = created_raw;
  else if (created_raw.is_number_unsigned())
    created = std::to_string(created_raw.get<uint64_t>());
  else if (created_raw.is_number_integer())
    created = std::to_string(created_raw.get<int64_t>());
  return {{"id", short_text},
          {"full_id", copied(p, "Id")},
          {"name", names.is_array() && !names.empty() ? names[0] : json()},
          {"image", copied(p, "Image")},
          {"state", copied(p, "State")},
          {"status", copied(p, "Status")},
          {"created", created},
          {"ports", copied(p, "Ports")},
          {"pod", copied(p, "PodName")}};
}

json overview_object(const json& info, const json& version, json compose, bool podman) {
  // Three answers are possible: null when the engine gave no list of options, false when no option
  // mentions rootless, true when one does.
  json rootless;
  const json& options = member(info, "SecurityOptions");
  if (options.is_array()) {
    rootless = false;
    for (const auto& o : options)
      if (const std::string* s = text_of(o); s && s->find("rootless") != std::string::npos) rootless = true;
  }
  return {{"server_version", copied(version, "Version")},
          {"api_version", copied(version, "ApiVersion")},
          {"containers", copied(info, "Containers")},
          {"running", copied(info, "ContainersRunning")},
          {"paused", copied(info, "ContainersPaused")},
          {"stopped", copied(info, "ContainersStopped")},
          {"images", copied(info, "Images")},
          {"driver", copied(info, "Driver")},
          {"root_dir", copied(info, "DockerRootDir")},
          {"cgroup", copied(info, "CgroupVersion")},
          {"rootless", rootless},
          {"compose", std::move(compose)},
          {"podman", podman},
          {"warnings", copied(info, "Warnings")}};
}

json health_row(const json& row, const json& record) {
  // With a null record each of these lookups ends in null, so the row keeps its name and state
  // from the list and has null for the other facts.
  const json& state = member(record, "State");
  const json& health = member(state, "Health");
  const json& log = member(health, "Log");
  json last_check;
  if (log.is_array() && !log.empty()) {
    // The engine appends to this log, so the last entry is the newest check. Its output is free
    // text from the probe command and is redacted before it is shown; output that is not text
    // becomes an empty text.
    const json& last = log.back();
    const std::string* output = text_of(member(last, "Output"));
    last_check = {{"exit", copied(last, "ExitCode")}, {"output", output ? core::util::redact(*output) : ""}};
  }
  return {{"name", copied(row, "name")},
          {"state", copied(row, "state")},
          {"health", copied(health, "Status")},
          {"failing_streak", copied(health, "FailingStreak")},
          {"last_check", last_check},
          {"restart_count", copied(record, "RestartCount")},
          {"oom_killed", copied(state, "OOMKilled")},
          {"exit_code", copied(state, "ExitCode")},
          {"restart_policy", copied(member(member(record, "HostConfig"), "RestartPolicy"), "Name")}};
}

std::set<std::string> image_ids_in_use(const json& containers) {
  std::set<std::string> ids;
  if (!containers.is_array()) return ids;
  for (const auto& c : containers)
    if (const std::string* id = text_of(member(c, "ImageID"))) ids.insert(*id);
  return ids;
}

json image_row(const json& image, const std::set<std::string>& in_use) {
  const json& tags = member(image, "RepoTags");
  // An image counts as dangling when it has no tag list, an empty one, or the placeholder tag that
  // the loop below looks for.
  bool dangling = !tags.is_array() || tags.empty();
  if (tags.is_array())
    for (const auto& t : tags)
      if (t == "<none>:<none>") dangling = true;
  const std::string* id = text_of(member(image, "Id"));
  return {{"id", copied(image, "Id")},
          {"tags", copied(image, "RepoTags")},
          {"size", copied(image, "Size")},
          {"created", copied(image, "Created")},
          {"containers", copied(image, "Containers")},
          {"in_use", in_use.count(id ? *id : std::string()) > 0},
          {"dangling", dangling}};
}

VolumeUsage volume_usage(const json& system_df) {
  VolumeUsage usage;
  const json& volumes = member(system_df, "Volumes");
  if (!volumes.is_array()) return usage;
  for (const auto& v : volumes) {
    const std::string* name = text_of(member(v, "Name"));
    const json& data = member(v, "UsageData");
    // A volume without usage data is stored as (-1, -1), which volume_row turns back into nulls.
    // If a name occurs twice the later entry replaces the earlier.
    usage[name ? *name : std::string()] = {whole(member(data, "Size"), -1), whole(member(data, "RefCount"), -1)};
  }
  return usage;
}

json volume_row(const json& volume, const VolumeUsage& usage, std::vector<std::string> used_by) {
  const std::string* name = text_of(member(volume, "Name"));
  json size, refs;
  if (auto it = usage.find(name ? *name : std::string()); it != usage.end()) {
    // Zero is a real answer and is kept: (0, 0) gives size 0 and ref_count 0, while (-1, 2) gives
    // a null size and ref_count 2.
    if (it->second.first >= 0) size = it->second.first;
    if (it->second.second >= 0) refs = it->second.second;
  }
  return {{"name", name ? *name : std::string()},
          {"driver", copied(volume, "Driver")},
          {"mountpoint", copied(volume, "Mountpoint")},
          {"created", copied(volume, "CreatedAt")},
          {"size", size},
          {"ref_count", refs},
          {"used_by", std::move(used_by)},
          {"compose_project", label(volume, "com.docker.compose.project")}};
}

std::vector<std::string> volume_users_in(const json& containers, std::string_view volume) {
  std::vector<std::string> names;
  if (!containers.is_array()) return names;
  for (const auto& c : containers) {
    const json& mounts = member(c, "Mounts");
    if (!mounts.is_array()) continue;
    // The flag is set at most to true however many mounts match, so a container that mounts the
    // volume at two places is named once.
    bool uses = false;
    for (const auto& m : mounts)
      if (const std::string* n = text_of(member(m, "Name")); n && *n == volume) uses = true;
    if (!uses) continue;
    json name = first_name(c);
    // A container that uses the volume but has no readable name is left out of the result.
    if (name.is_string()) names.push_back(name.get<std::string>());
  }
  return names;
}

json network_row(const json& n) {
  const json& config = member(member(n, "IPAM"), "Config");
  // One branch is an element and the other a temporary, so the conditional yields a new value, and
  // binding it to the reference keeps it alive to the end of the function. Subnet and gateway come
  // from the first address range alone.
  const json& first = config.is_array() && !config.empty() ? config[0] : json();
  const json& members = member(n, "Containers");
  return {{"id", short_id(n)},
          {"name", copied(n, "Name")},
          {"driver", copied(n, "Driver")},
          {"scope", copied(n, "Scope")},
          {"subnet", copied(first, "Subnet")},
          {"gateway", copied(first, "Gateway")},
          {"internal", copied(n, "Internal")},
          {"containers", members.is_object() ? json(members.size()) : json()}};
}

json compose_reply(const json& rows, const json& containers, json compose_ls) {
  std::map<std::string, json> services;  // byte order of the name
  if (rows.is_array())
    for (const auto& r : rows) {
      // These are rows built by container_row, hence the lower-case keys; the container list read
      // further down has the engine's own spelling. Rows outside a Compose project are skipped.
      const std::string* project = text_of(member(r, "compose_project"));
      if (!project) continue;
      // The first row of a project creates its empty list and later rows find that list again, so
      // services keep the order of the rows within their project.
      auto [it, fresh] = services.try_emplace(*project, json::array());
      it->second.push_back(
          {{"service", copied(r, "compose_service")}, {"state", copied(r, "state")}, {"name", copied(r, "name")}});
    }
  std::map<std::string, std::string> dirs;
  if (containers.is_array())
    for (const auto& c : containers) {
      const json& labels = member(c, "Labels");
      const std::string* project = text_of(member(labels, "com.docker.compose.project"));
      const json& dir = member(labels, "com.docker.compose.project.working_dir");
      // When containers of one project name different folders, the last one in the list wins.
      if (project && dir.is_string()) dirs[*project] = dir.get<std::string>();
    }
  json projects = json::array();
  // Projects come from the rows, so a folder whose project has no row is not reported. The lists
  // are moved out, which leaves services unusable after this loop.
  for (auto& [name, list] : services) {
    auto d = dirs.find(name);
    projects.push_back(
        {{"name", name}, {"dir", d != dirs.end() ? json(d->second) : json()}, {"services", std::move(list)}});
  }
  return {{"projects", std::move(projects)}, {"compose_ls", std::move(compose_ls)}};
}

// A request for 3 lines becomes 10, one for 9000 becomes 5000, and 300 stays as it is.
uint64_t log_tail(uint64_t lines) { return lines < 10 ? 10 : lines > 5000 ? 5000 : lines; }

std::string decode_log(std::string_view body) {
  // A frame starts with an 8-byte header: the stream number, three zero bytes and the payload
  // length. Only the first two bytes of the body are tested; a container with a terminal sends
  // plain text without headers.
  const bool framed = body.size() >= 8 && (body[0] == 1 || body[0] == 2) && body[1] == 0;
  if (!framed) return core::util::repair_utf8(body);
  std::string text;
  size_t pos = 0;
  // pos never passes the end of the body, so the subtraction cannot wrap. Fewer than 8 bytes left
  // over cannot hold a header and are dropped.
  while (body.size() - pos >= 8) {
    const auto* h = reinterpret_cast<const unsigned char*>(body.data() + pos);
    // The length is big-endian in bytes 4 to 7: 0, 0, 1, 5 gives 256 + 5 = 261. The widening to 64
    // bits comes before the shifts, so the top byte cannot run into a sign bit.
    const uint64_t length = (uint64_t{h[4]} << 24) | (uint64_t{h[5]} << 16) | (uint64_t{h[6]} << 8) | h[7];
    const size_t start = pos + 8;
    // The length is compared with what remains before it is added, so end stays within the body.
    const size_t end = length > body.size() - start ? body.size() : start + static_cast<size_t>(length);
    text += core::util::repair_utf8(body.substr(start, end - start));
    pos = end;
  }
  return text;
}

json stats_row(const json& container, const json& stats) {
  const json& cpu_stats = member(stats, "cpu_stats");
  const json& precpu_stats = member(stats, "precpu_stats");
  const json& memory = member(stats, "memory_stats");
  const double cpu = number_or(member(member(cpu_stats, "cpu_usage"), "total_usage"), 0);
  const double precpu = number_or(member(member(precpu_stats, "cpu_usage"), "total_usage"), 0);
  const double system = number_or(member(cpu_stats, "system_cpu_usage"), 0);
  const double presystem = number_or(member(precpu_stats, "system_cpu_usage"), 0);
  // Without a processor count the share is worked out as for one processor.
  const double online = number_or(member(cpu_stats, "online_cpus"), 1);
  const double inactive = number_or(member(member(memory, "stats"), "inactive_file"), 0);

  const double system_delta = system - presystem;
  double cpu_pct = 0;
  // The container's share of the system's processor time is scaled by the processor count and
  // rounded to two decimals. With 200 of 1000 units on 4 processors it is 0.2 * 4 * 100 = 80
  // percent. If the system counter has not advanced the figure stays 0, which also avoids a
  // division by zero.
  if (system_delta > 0) cpu_pct = std::round((cpu - precpu) / system_delta * online * 100 * 100) / 100;

  const json& usage = member(memory, "usage");
  // The inactive file cache is taken off because the kernel can reclaim it: usage 500 with 120
  // inactive gives 380. Without a usage figure the result is null, not 0.
  json mem = usage.is_number() ? figure(usage.get<double>() - inactive) : json();

  double rx = 0, tx = 0;
  const json& networks = member(stats, "networks");
  if (networks.is_object())
    for (const auto& [name, n] : networks.items()) {
      // Traffic is summed over all the container's networks. An interface without a counter adds
      // 0, and a reply without networks gives 0 for both directions.
      rx += number_or(member(n, "rx_bytes"), 0);
      tx += number_or(member(n, "tx_bytes"), 0);
    }
  double read = 0, write = 0;
  const json& io = member(member(stats, "blkio_stats"), "io_service_bytes_recursive");
  if (io.is_array())
    for (const auto& e : io) {
      const json& op = member(e, "op");
      // The engine spells the operation with either a small or a capital letter, so both are
      // accepted; other operations are not counted.
      if (op == "read" || op == "Read") read += number_or(member(e, "value"), 0);
      if (op == "write" || op == "Write") write += number_or(member(e, "value"), 0);
    }

  // The id falls back to an empty text, unlike in the other rows, where a missing id is null.
  return {{"id", short_id(container).is_string() ? short_id(container) : json("")},
          {"name", first_name(container)},
          {"cpu_pct", figure(cpu_pct)},
          {"mem", mem},
          {"mem_limit", copied(memory, "limit")},
          {"net_rx", figure(rx)},
          {"net_tx", figure(tx)},
          {"blk_read", figure(read)},
          {"blk_write", figure(write)},
          {"pids", copied(member(stats, "pids_stats"), "current")}};
}

}  // namespace containers
