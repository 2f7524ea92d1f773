#include "modules/security/ssh_keys.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/numbers.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/security/dir.hpp"
#include "modules/security/text_files.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
constexpr size_t kKeyCap = 1u << 20;

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The first bytes of an OpenSSH key's base64 body, enough for its header;
// stops at anything that is not base64.
std::string decode_head(std::string_view body, size_t want) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : body) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    int v = b64_value(c);
    if (v < 0) break;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
      if (out.size() == want) break;
    }
  }
  return out;
}

// The cipher an OpenSSH private key is sealed with ("none" when it is not).
std::optional<std::string> openssh_cipher(std::string_view text) {
  constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  size_t at = text.find(kBegin);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view body = text.substr(at + kBegin.size());
  body = body.substr(0, body.find("-----"));
  const std::string head = decode_head(body, 64);
  constexpr std::string_view kMagic("openssh-key-v1\0", 15);
  if (!std::string_view(head).starts_with(kMagic) || head.size() < kMagic.size() + 4) return std::nullopt;
  uint32_t len = 0;
  for (size_t i = 0; i < 4; ++i) len = (len << 8) | static_cast<unsigned char>(head[kMagic.size() + i]);
  const size_t start = kMagic.size() + 4;
  if (len == 0 || len > head.size() - start) return std::nullopt;
  return head.substr(start, len);
}

// A PEM private key block ("-----BEGIN RSA PRIVATE KEY-----" and kin).
bool is_pem_private_key(std::string_view text) {
  for (auto line : core::util::split_lines(text)) {
    line = core::util::trim_view(line);
    if (line.starts_with("-----BEGIN ") && line.ends_with("PRIVATE KEY-----") &&
        line.find("OPENSSH") == std::string_view::npos)
      return true;
  }
  return false;
}

std::string mode_text(mode_t mode) { return fmt::format("{:o}", mode & 0777); }

}  // namespace

json fingerprint_fields(std::string_view line) {
  const auto w = core::util::split_words(line);
  auto word = [&](size_t i) { return i < w.size() ? json(std::string(w[i])) : json(nullptr); };
  return {{"bits", word(0)},
          {"fingerprint", word(1)},
          {"comment", w.size() >= 3 ? json(core::util::redact(w[2])) : json(nullptr)},
          {"type", w.empty() ? json(nullptr) : json(std::string(w.back()))}};
}

bool weak_key(std::string_view line) {
  const auto w = core::util::split_words(line);
  if (w.empty()) return false;
  const std::string_view type = w.back();
  if (type.find("DSA") != std::string_view::npos && type.find("ECDSA") == std::string_view::npos) return true;
  if (type.find("RSA") == std::string_view::npos) return false;
  auto bits = core::util::parse_u64(w.front());
  return bits && *bits <= UINT32_MAX && *bits < 3072;
}

std::optional<bool> passphrase_from_text(std::string_view text) {
  if (text.find("ENCRYPTED") != std::string_view::npos) return true;
  // Read from the key itself, since ssh-keygen refuses a key whose mode is
  // too open before it looks at the passphrase.
  if (auto cipher = openssh_cipher(text)) return *cipher != "none";
  if (is_pem_private_key(text)) return false;
  return std::nullopt;
}

std::optional<bool> passphrase_protected(bool present, bool regular, std::string_view key_text,
                                         const std::optional<int>& empty_passphrase_exit) {
  if (!present) return std::nullopt;
  if (auto known = passphrase_from_text(key_text)) return known;
  if (!regular || !empty_passphrase_exit) return std::nullopt;
  return *empty_passphrase_exit != 0;
}

uint64_t authorized_key_lines(std::string_view text) {
  uint64_t n = 0;
  for (auto line : core::util::split_lines(text))
    if (!core::util::trim_view(line).empty() && !line.starts_with('#')) ++n;
  return n;
}

uint64_t line_count(std::string_view text) { return core::util::split_lines(text).size(); }

core::Envelope ssh_keys_in(const core::Host& host, const fs::path& home) {
  const fs::path dir = home / ".ssh";
  struct stat dst {};
  if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode))
    return core::envelope::avail(core::envelope::Status::Available, "No ~/.ssh directory",
                                 json{{"keys", json::array()}});

  // In name order: the folder's own order is its file system's.
  auto entries = list_folder(dir).value_or(std::vector<DirEntry>{});
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  json keys = json::array();
  for (const auto& e : entries) {
    if (e.name.size() < 4 || !e.name.ends_with(".pub")) continue;
    const fs::path pub = dir / e.name;
    struct stat st {};
    // ssh-keygen is shown regular files only: a FIFO would hold it for good.
    std::string line;
    if (::stat(pub.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      if (auto r = host.run("ssh-keygen", {"-l", "-f", pub.string()}, kToolTimeout); r && r->code == 0)
        line = core::util::trim(r->out);

    std::string name = e.name;
    while (name.ends_with(".pub")) name.resize(name.size() - 4);
    const fs::path priv = dir / e.name.substr(0, e.name.size() - 4);
    struct stat pst {};
    const bool present = ::stat(priv.c_str(), &pst) == 0;
    const bool regular = present && S_ISREG(pst.st_mode);
    const std::string text = regular ? regular_text(priv, kKeyCap).value_or("") : std::string();
    std::optional<int> exit;
    if (regular && !passphrase_from_text(text))
      if (auto r = host.run("ssh-keygen", {"-y", "-P", "", "-f", priv.string()}, kToolTimeout)) exit = r->code;

    json key = fingerprint_fields(line);
    key["name"] = name_text(name);
    key["private_key_present"] = present;
    key["private_key_mode"] = present ? json(mode_text(pst.st_mode)) : json(nullptr);
    auto protect = passphrase_protected(present, regular, text, exit);
    key["passphrase_protected"] = protect ? json(*protect) : json(nullptr);
    key["weak"] = weak_key(line);
    keys.push_back(std::move(key));
  }

  const bool agent = host.env_text("SSH_AUTH_SOCK").has_value();
  json data{{"keys", std::move(keys)},
            {"authorized_keys", authorized_key_lines(regular_text(dir / "authorized_keys").value_or(""))},
            {"known_hosts", line_count(regular_text(dir / "known_hosts").value_or(""))},
            {"ssh_dir_mode", mode_text(dst.st_mode)},
            {"ssh_dir_ok", (dst.st_mode & 044) == 0},
            {"agent_running", agent},
            {"note", "Private key contents are never shown or exported."}};
  return core::envelope::ok(std::move(data));
}

core::Envelope ssh_keys(const core::Host& host) { return ssh_keys_in(host, host.home_dir()); }

}  // namespace security
