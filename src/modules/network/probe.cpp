#include "modules/network/probe.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/store/prefs.hpp"
#include "core/util/validate.hpp"

namespace network {
using core::json;

bool local_only() { return core::store::load_prefs().local_only; }

core::Envelope unsupported(std::string_view why) {
  return core::envelope::avail(core::envelope::Status::Unsupported, why, nullptr);
}

namespace {

// An address as 16 bytes; IPv4 (and IPv4 mapped into IPv6) in the last four
// with `v4` set, so both spellings of one address compare equal.
struct Address {
  std::array<unsigned char, 16> bytes{};
  bool v4 = false;
};

std::optional<Address> parse_address(const std::string& text) {
  Address a;
  if (inet_pton(AF_INET, text.c_str(), a.bytes.data() + 12) == 1) {
    a.v4 = true;
    return a;
  }
  if (inet_pton(AF_INET6, text.c_str(), a.bytes.data()) != 1) return std::nullopt;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a.bytes.data(), kMapped, 12) == 0) {
    // The IPv4 address is already in the last four bytes.
    std::fill_n(a.bytes.begin(), 12, 0);
    a.v4 = true;
  }
  return a;
}

// Whether the first `bits` bits of the two addresses agree (bits counted in
// the address's own family).
bool same_prefix(const Address& a, const Address& net, long bits) {
  if (a.v4 != net.v4 || bits < 0) return false;
  const size_t start = a.v4 ? 12 : 0;
  const long width = a.v4 ? 32 : 128;
  if (bits > width) return false;
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((a.bytes[start + i] & mask) != (net.bytes[start + i] & mask)) return false;
  }
  return true;
}

}  // namespace

bool on_local_network(std::string_view host, const json& addresses) {
  std::string h(host);
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (h == "localhost") return true;
  auto a = parse_address(h);
  if (!a) return false;
  static const Address loop4 = *parse_address("127.0.0.0");
  static const Address loop6 = *parse_address("::1");
  if (same_prefix(*a, loop4, 8) || same_prefix(*a, loop6, 128)) return true;
  if (!addresses.is_array()) return false;
  for (const auto& link : addresses) {
    if (!link.is_object() || !link.contains("addr_info") || !link["addr_info"].is_array()) continue;
    for (const auto& info : link["addr_info"]) {
      if (!info.is_object()) continue;
      auto local = info.find("local");
      auto bits = info.find("prefixlen");
      if (local == info.end() || !local->is_string() || bits == info.end() || !bits->is_number_integer()) continue;
      auto net = parse_address(local->get<std::string>());
      if (net && same_prefix(*a, *net, bits->get<long>())) return true;
    }
  }
  return false;
}

std::optional<core::Envelope> refuse_outside_host(const core::Host& machine, std::string_view host) {
  if (!local_only()) return std::nullopt;
  // Names and loopback need no address list; an unreadable one leaves only loopback.
  if (on_local_network(host, json())) return std::nullopt;
  if (core::util::validate_ip(host)) {
    auto addresses = machine.run_json("ip", {"-j", "addr", "show"});
    if (addresses && on_local_network(host, *addresses)) return std::nullopt;
  }
  return unsupported(kLocalOnlyReason);
}

}  // namespace network
