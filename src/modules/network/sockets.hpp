#pragma once
// The machine's TCP and UDP sockets from the kernel's /proc/net tables, each
// with the process holding it where one can be found, and the same table
// grouped by process. Everything is read from the host's /proc, so tests run
// on fixture trees.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace network {
using core::json;

struct HexAddr {
  std::string addr;
  uint16_t port = 0;
};

// One "ADDR:PORT" column of a /proc/net table. IPv4-mapped IPv6 addresses
// come out dotted; malformed numbers decode as 0.
HexAddr parse_hex_addr(std::string_view field, bool ipv6);

struct SocketOwner {
  uint32_t pid = 0;
  std::string name;
};
using SocketOwners = std::unordered_map<uint64_t, SocketOwner>;

// inode -> owner from every readable /proc/<pid>/fd below `proc`; a later
// holder of the same inode replaces an earlier one.
SocketOwners socket_owners(const std::filesystem::path& proc);

// Appends to `rows` one socket row per data line of a /proc/net table text;
// `proto` is "tcp", "tcp6", "udp" or "udp6".
void append_socket_rows(std::string_view table, std::string_view proto, const SocketOwners& owners,
                        json& rows);

// "network.connections" / "security.connections": always available.
core::Envelope connections(const core::Host& host);

// The per-process view over socket rows: {"pid","name","established",
// "listening","peers"} per owning process, most established first (ties in
// ascending pid).
json group_by_process(const json& rows);

// "network.process_usage": always partial, byte counts need packet accounting.
core::Envelope per_process(const core::Host& host);

}  // namespace network
