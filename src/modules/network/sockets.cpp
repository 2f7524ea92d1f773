/*
 * Builds the socket list by joining two views of /proc on the inode number: the descriptor links
 * of the processes say who holds a socket, the net tables say its addresses and state. connections
 * scans the owners once, then passes that map to append_socket_rows for each of the four tables.
 * group_by_process works on the finished JSON rows alone, and per_process feeds it the rows of a
 * fresh connections call. A socket whose holder was not found keeps a null pid, so it is listed
 * but belongs to no process group.
 */
#include "modules/network/sockets.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace network {
namespace {
namespace fs = std::filesystem;

// Hex digits only (no sign, no prefix), within `max`.
std::optional<uint64_t> parse_hex(std::string_view s, uint64_t max) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // from_chars stops at the first character that is no hex digit, so the end check is what refuses
  // "1F90x".
  if (ec != std::errc{} || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

std::string ipv6_text(const std::array<uint8_t, 16>& b) {
  std::array<unsigned, 8> g{};
  // Joins byte pairs, high byte first, into the eight groups of the text form: 0x20 and 0x01 give
  // 0x2001.
  for (size_t i = 0; i < 8; ++i) g[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
  // The longest run of two or more zero groups, the leftmost on a tie.
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // The strict comparison keeps the leftmost run when two are equally long.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  // A single zero group is written as 0, not shortened to "::".
  if (best_len < 2) best = -1;
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // Leaves i on the last group of the run, as the loop's ++i then steps past it. For
      // 2001:db8:0:0:0:0:0:1 the run starts at 2 with length 6 - 1 = 5, so i becomes 6 and the
      // next group written is 7, giving "2001:db8::1".
      i += best_len - 1;
      continue;
    }
    // No separator goes after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", g[i]);
  }
  return out;
}

// Indexed by the table's hex state code: "0A" is 10, LISTEN. The order of the entries is therefore
// fixed.
constexpr std::string_view kTcpStates[] = {"",          "ESTABLISHED", "SYN_SENT", "SYN_RECV",
                                           "FIN_WAIT1", "FIN_WAIT2",   "TIME_WAIT", "CLOSE",
                                           "CLOSE_WAIT", "LAST_ACK",   "LISTEN",    "CLOSING"};

}  // namespace

HexAddr parse_hex_addr(std::string_view field, bool ipv6) {
  std::string_view addr, port = "0";
  if (auto colon = field.find(':'); colon != std::string_view::npos) {
    addr = field.substr(0, colon);
    port = field.substr(colon + 1);
  }
  HexAddr out;
  out.port = static_cast<uint16_t>(parse_hex(port, 0xFFFF).value_or(0));
  if (!ipv6) {
    auto v = static_cast<uint32_t>(parse_hex(addr, 0xFFFFFFFF).value_or(0));
    // The address is printed as a little-endian word, so its lowest byte comes first: "0100007F"
    // gives 127.0.0.1. The port is plain hex, "1F90" being 8080.
    out.addr = fmt::format("{}.{}.{}.{}", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return out;
  }
  // Four little-endian words; a short address part leaves its missing
  // groups at 0.
  std::array<uint8_t, 16> b{};
  for (size_t w = 0; w < 4; ++w) {
    std::string_view group = w * 8 < addr.size() ? addr.substr(w * 8, 8) : std::string_view{};
    auto v = static_cast<uint32_t>(group.size() == 8 ? parse_hex(group, 0xFFFFFFFF).value_or(0) : 0);
    // Lowest byte first within each word: a last word of "01000000" fills bytes 12 to 15 with 0,
    // 0, 0, 1, which makes ::1.
    for (size_t k = 0; k < 4; ++k) b[w * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // Ten zero bytes and two of 0xFF mark an IPv4-mapped address; the last four bytes are then the
  // IPv4 address in reading order.
  bool mapped = std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; }) && b[10] == 0xFF &&
                b[11] == 0xFF;
  out.addr = mapped ? fmt::format("{}.{}.{}.{}", b[12], b[13], b[14], b[15]) : ipv6_text(b);
  return out;
}

SocketOwners socket_owners(const fs::path& proc) {
  // Descriptor folders are read through directory handles and readlinkat
  // into one buffer: the scan does one readlink per descriptor and nothing
  // else per entry, which is what keeps the table near ss on busy machines.
  SocketOwners owners;
  DIR* root = ::opendir(proc.c_str());
  if (!root) return owners;
  constexpr std::string_view kPrefix = "socket:[";
  char target[64];
  while (const dirent* d = ::readdir(root)) {
    auto pid = core::util::parse_u64(d->d_name);
    // Process folders are the numeric names; "net" and the like are passed over. The upper bound
    // keeps the later cast to uint32_t from cutting the pid.
    if (!pid || *pid > std::numeric_limits<uint32_t>::max()) continue;
    const std::string fd_dir = fmt::format("{}/{}/fd", proc.native(), d->d_name);
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;  // another user's process, or one that has ended
    std::optional<std::string> name;
    while (const dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      ssize_t n = ::readlinkat(::dirfd(fds), f->d_name, target, sizeof target);
      // readlinkat adds no terminator and cuts a long target silently, so a full buffer may hold a
      // cut one. A socket link needs at most 8 + 20 + 1 = 29 bytes and fits.
      if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) continue;
      std::string_view t(target, static_cast<size_t>(n));
      if (!t.starts_with(kPrefix) || !t.ends_with(']')) continue;
      // Takes the digits between the prefix and the bracket: "socket:[12345]" has 14 characters,
      // 14 - 8 - 1 = 5 of them digits.
      auto inode = core::util::parse_u64(t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1));
      if (!inode) continue;
      // The name is read at the process's first socket and reused for its others, so a process
      // without sockets costs no read of comm.
      if (!name) {
        auto comm = core::util::read_file(proc / d->d_name / "comm");
        name = comm ? core::util::repair_utf8(core::util::trim(*comm)) : std::string();
      }
      owners.insert_or_assign(*inode, SocketOwner{static_cast<uint32_t>(*pid), *name});
    }
    ::closedir(fds);
  }
  ::closedir(root);
  return owners;
}

void append_socket_rows(std::string_view table, std::string_view proto, const SocketOwners& owners,
                        json& rows) {
  const bool ipv6 = proto.ends_with('6');
  const bool tcp = proto.starts_with("tcp");
  auto lines = core::util::split_lines(table);
  // The kernel lists a table in pieces, one per read, and a socket that
  // closes between two of them can shift the rest: one listed twice would
  // count as two connections. A socket is one inode; those without one
  // (TIME_WAIT) are each their own.
  std::set<uint64_t> seen;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto f = core::util::split_words(lines[i]);
    // The inode is the tenth column, so this check covers the fixed indices used below.
    if (f.size() < 10) continue;
    const uint64_t inode = core::util::parse_u64(f[9]).value_or(0);
    if (inode != 0 && !seen.insert(inode).second) continue;
    auto local = parse_hex_addr(f[1], ipv6);
    auto remote = parse_hex_addr(f[2], ipv6);
    std::string_view state;
    if (tcp) {
      // No limit on the value here: the size check on the next line turns a code past the table,
      // such as 0C, into "?".
      uint64_t code = parse_hex(f[3], std::numeric_limits<uint64_t>::max()).value_or(0);
      state = code < std::size(kTcpStates) ? kTcpStates[code] : "?";
    } else {
      // UDP has no handshake to report; a remote port other than 0 means the socket was connected
      // to a peer.
      state = remote.port != 0 ? "ESTABLISHED" : "UNCONN";
    }
    json row = {{"proto", proto},          {"local_addr", local.addr},   {"local_port", local.port},
                {"remote_addr", remote.addr}, {"remote_port", remote.port}, {"state", state},
                {"uid", nullptr},          {"pid", nullptr},             {"process", nullptr}};
    if (auto uid = core::util::parse_u64(f[7]); uid && *uid <= std::numeric_limits<uint32_t>::max())
      row["uid"] = *uid;
    // A socket held by a process whose descriptor folder could not be opened has no entry, and its
    // pid and process stay null.
    auto owner = owners.find(inode);
    if (owner != owners.end()) {
      row["pid"] = owner->second.pid;
      row["process"] = owner->second.name;
    }
    rows.push_back(std::move(row));
  }
}

core::Envelope connections(const core::Host& host) {
  const fs::path proc = host.path("/proc");
  const auto owners = socket_owners(proc);
  json rows = json::array();
  // A table that cannot be read adds no rows, and the others are still listed.
  for (std::string_view proto : {"tcp", "tcp6", "udp", "udp6"})
    if (auto text = core::util::read_file(proc / "net" / proto)) append_socket_rows(*text, proto, owners, rows);
  return modules::ok(std::move(rows));
}

json group_by_process(const json& rows) {
  struct Entry {
    uint32_t pid = 0;
    std::string name;
    uint64_t established = 0, listening = 0;
    std::set<std::string> peers;
  };
  std::map<uint32_t, Entry> by_pid;  // ascending pid: the order of equal counts
  if (rows.is_array()) {
    for (const auto& r : rows) {
      if (!r.is_object()) continue;
      auto pid = r.find("pid");
      // Rows with a null pid stop here, so sockets without a known owner are in no group.
      if (pid == r.end() || !pid->is_number_integer() || pid->get<int64_t>() < 0 ||
          pid->get<int64_t>() > int64_t{UINT32_MAX})
        continue;
      auto p = static_cast<uint32_t>(pid->get<int64_t>());
      auto [e, fresh] = by_pid.try_emplace(p);
      if (fresh) {
        e->second.pid = p;
        auto name = r.find("process");
        if (name != r.end() && name->is_string()) e->second.name = name->get<std::string>();
      }
      // The type is checked on a defaulted copy first, because operator[] on a const object
      // requires the key to exist.
      auto state = r.value("state", json()).is_string() ? r["state"].get<std::string>() : std::string();
      if (state == "ESTABLISHED") {
        ++e->second.established;
        auto addr = r.value("remote_addr", json());
        if (addr != "0.0.0.0")
          e->second.peers.insert(fmt::format("{}:{}", addr.is_string() ? addr.get<std::string>() : "",
                                             r.value("remote_port", json()).dump()));
      } else if (state == "LISTEN" || state == "UNCONN") {
        // An unconnected UDP socket counts as listening, since UDP has no LISTEN state.
        ++e->second.listening;
      }
    }
  }
  // The pointers stay valid because by_pid is not changed after this point; the stable sort keeps
  // its pid order among equal counts.
  std::vector<const Entry*> order;
  for (const auto& [_, e] : by_pid) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(),
                   [](const Entry* a, const Entry* b) { return a->established > b->established; });
  json out = json::array();
  for (const Entry* e : order) {
    json peers = json::array();
    for (const auto& p : e->peers) {
      // The ten kept are the first in text order, not the busiest.
      if (peers.size() == 10) break;
      peers.push_back(p);
    }
    out.push_back({{"pid", e->pid},
                   {"name", e->name},
                   {"established", e->established},
                   {"listening", e->listening},
                   {"peers", std::move(peers)}});
  }
  return out;
}

core::Envelope per_process(const core::Host& host) {
  auto reply = connections(host).value;
  json rows = reply.is_object() && reply.contains("data") ? reply["data"] : json::array();
  // The tool's presence changes only the explanation; nethogs is not run and the rows are the same
  // either way.
  std::string_view reason =
      host.has_tool("nethogs")
          ? "Per-process bandwidth requires running nethogs as administrator; showing connection counts."
          : "Per-process bandwidth needs root packet accounting (e.g. nethogs). Showing active connections per "
            "process instead.";
  return modules::avail(modules::Status::Partial, reason, {{"processes", group_by_process(rows)}});
}

}  // namespace network
