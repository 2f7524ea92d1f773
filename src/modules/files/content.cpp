/*
 * Answers checksum, comparison and preview requests, each with an envelope that holds either JSON
 * data or a refusal status and message. The paths are validated, and key files and kernel folders
 * are turned away, before any content is read. compare takes its hashes from checksum, so a
 * refusal there reaches it as a null hash. Diff text, text previews and hex dumps go through the
 * redaction before they are cut to their shown length or returned; inline pictures are sent as
 * they are. Nothing is kept between calls.
 */
#include "modules/files/content.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/exec_text.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/files/entry.hpp"
#include "modules/mod.hpp"

namespace files {
using nlohmann::json;

namespace {

constexpr size_t kDiffMax = 200000;
constexpr size_t kDiffRead = kDiffMax + 65536;
constexpr size_t kChunk = 65536;
// Inclusive limit on the raw file. Base64 adds a third, so 7999999 bytes become 10666668
// characters in the reply. A larger picture is previewed from its first chunk like any other file.
constexpr uint64_t kImageMax = 7999999;

// Repaired and lower-cased so that name tests ignore case: "/home/a/ID_RSA" gives "id_rsa". A path
// ending in a slash gives an empty name.
std::string lossy_name(std::string_view p) {
  size_t slash = p.rfind('/');
  std::string_view n = slash == std::string_view::npos ? p : p.substr(slash + 1);
  return core::util::lower_utf8(core::util::repair_utf8(n));
}

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

// A key file in the home folder by its place, not its name.
bool home_credential(std::string_view p) {
  // The leading slash makes each entry match whole path components: "/home/a/.netrc" matches,
  // "/home/a/my.netrc" does not. The comparison is case-sensitive, because the caller passes the
  // path without lower-casing it.
  static constexpr std::string_view kTails[] = {"/.netrc", "/.pgpass", "/.git-credentials", "/.aws/credentials",
                                                "/.docker/config.json"};
  for (auto t : kTails)
    if (ends_with(p, t)) return true;
  return false;
}

std::optional<std::string> canonical(std::string_view path) {
  std::string p(path);
  char buf[PATH_MAX];
  // realpath needs every component to exist, so a missing or unreachable path gives nothing. It
  // writes at most PATH_MAX bytes, hence the buffer's size.
  if (::realpath(p.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// Regular file, folder or missing: the only sides diff is given.
bool diffable(const std::string& p) {
  struct stat st;
  // A path that cannot be examined is let through, and diff itself deals with it. What must stay
  // out are pipes and devices, where a read could block or never end.
  if (::stat(p.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// Same device and inode, links followed: one file under two names.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Checking the type of one side is enough, since equal device and inode numbers mean the same
  // object. A failed stat on either side gives false, so two missing paths do not count as
  // identical.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string_view kernel_files_refusal() { return "Files under /proc, /sys and /dev are not read here"; }

namespace {

core::Envelope kernel_refusal() {
  return modules::avail(modules::Status::Unsupported, std::string(kernel_files_refusal()), nullptr);
}

// A binary chunk's text runs (between NUL bytes) pass through the redaction,
// so the dump masks what a text preview would.
std::string masked_binary(std::string_view chunk) {
  std::string out;
  out.reserve(chunk.size());
  size_t i = 0;
  while (i < chunk.size()) {
    // Each round handles one run: "ab", NUL, "cd" becomes the redacted "ab", the NUL, then the
    // redacted "cd". Without a further NUL the run reaches the end, and i then passes the size and
    // stops the loop.
    size_t nul = chunk.find('\0', i);
    if (nul == std::string_view::npos) nul = chunk.size();
    out += core::util::redact(chunk.substr(i, nul - i));
    if (nul < chunk.size()) out += '\0';
    i = nul + 1;
  }
  return out;
}

// Null stands for an unknown size, which compare must tell apart from a size of 0.
json size_of(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return nullptr;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

bool is_key_file(std::string_view path) {
  const std::string p = core::util::repair_utf8(path);
  const std::string n = lossy_name(p);
  if (p.find("/.ssh/") != std::string::npos) {
    // Inside .ssh the rule is reversed: everything is a key unless its name is known to be public.
    // "/home/a/.ssh/work" is a key, while "work.pub" goes on to the tests below. Names shorter
    // than four bytes are keys here without exception.
    if (n.size() < 4 || !(n == "config" || n == "known_hosts" || ends_with(n, ".pub"))) return true;
  }
  if (n.size() >= 4) {
    if (ends_with(n, ".key")) return true;
    if (n == "id_rsa" || n == "id_ed25519" || n == "id_dsa" || n == "id_ecdsa" || n == "id_ecdsa_sk" ||
        n == "id_ed25519_sk")
      return true;
  }
  // The prefix test also covers backup copies such as "/etc/shadow-".
  if (p.find("/.gnupg/") != std::string::npos || p.starts_with("/etc/shadow")) return true;
  if (home_credential(p)) return true;
  return p.find("/keyrings/") != std::string::npos;
}

bool is_key_path(std::string_view path) {
  if (is_key_file(path)) return true;
  // The text test comes first and spares the disk access when it already matches. A path that does
  // not resolve is judged by its given text alone.
  auto real = canonical(path);
  return real && is_key_file(*real);
}

core::Envelope checksum(const core::Host& host, std::string_view path, std::string_view algo) {
  auto valid = core::util::validate_path(path);
  struct stat st;
  const std::string p(path);
  if (!valid || core::util::in_kernel_folders(p) || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return modules::avail(modules::Status::Unsupported, "Choose a file", nullptr);
  // What the preview keeps closed no other reader opens.
  if (is_key_path(p))
    return modules::avail(modules::Status::PermissionRequired,
                          "Checksums are disabled for private keys and credential stores", nullptr);
  static constexpr std::pair<std::string_view, std::string_view> kTools[] = {
      {"sha256", "sha256sum"}, {"sha1", "sha1sum"}, {"md5", "md5sum"}, {"sha512", "sha512sum"}, {"b2", "b2sum"}};
  // Stays empty when no entry equals the requested name exactly, so "SHA256" in capitals is an
  // unknown algorithm. Only programs from the table can be run.
  std::string_view program;
  for (auto [a, tool] : kTools)
    if (a == algo) program = tool;
  if (program.empty()) return modules::avail(modules::Status::Unsupported, "Unknown algorithm", nullptr);
  // The "--" ends the options, so a path is never taken for one. Ten minutes leave room for very
  // large files.
  auto r = host.run(program, {"--", p}, std::chrono::seconds(600));
  if (!r) return modules::avail(modules::Status::Unsupported, r.error().message, nullptr);
  if (r->code != 0) return modules::avail(modules::Status::PermissionRequired, r->err, nullptr);
  // These tools print the hash first and the file name after it, so the first word is the hash;
  // empty output gives null.
  auto words = core::util::split_words(r->out);
  return modules::ok(json{{"algo", std::string(algo)},
                          {"hash", words.empty() ? json(nullptr) : json(std::string(words.front()))},
                          {"path", p}});
}

core::Envelope compare(const core::Host& host, std::string_view a, std::string_view b) {
  if (!core::util::validate_path(a) || !core::util::validate_path(b))
    return modules::avail(modules::Status::Unsupported, "Invalid paths", nullptr);
  if (is_key_path(a) || is_key_path(b))
    return modules::avail(modules::Status::PermissionRequired, "Comparison of key files is disabled", nullptr);
  if (core::util::in_kernel_folders(a) || core::util::in_kernel_folders(b)) return kernel_refusal();
  // Any refusal or failed run in checksum carries no data object and becomes null here, so callers
  // need only test for null.
  auto hash_of = [&host](std::string_view p) -> json {
    core::Envelope env = checksum(host, p, "sha256");
    const json& v = env.value;
    if (!v.is_object() || !v.contains("data") || !v["data"].is_object()) return nullptr;
    return v["data"].value("hash", json(nullptr));
  };
  const std::string sa(a), sb(b);
  // One file under two names is identical without a read (an 8 GiB file
  // would be hashed twice); its hashes are then not known.
  const bool same = same_file(sa, sb);
  // Files of different sizes differ: no hash of either is needed to say so.
  const json size_a = size_of(sa), size_b = size_of(sb);
  // Unknown sizes never count as different; such a pair goes on to hashing. With sizes 10 and 12
  // both hashes stay null, identical is false and the diff still runs.
  const bool sized_apart = !size_a.is_null() && !size_b.is_null() && size_a != size_b;
  const bool hashed = !same && !sized_apart;
  const json ha = hashed ? hash_of(a) : json(nullptr), hb = hashed ? hash_of(b) : json(nullptr);
  // Two null hashes are equal as JSON, so the null test is needed to keep two unreadable files
  // from being reported as identical.
  const bool identical = same || (!ha.is_null() && ha == hb);
  // Remains null when the files are identical, when a side is not diffable, or when diff could not
  // be run.
  json diff = nullptr;
  if (!identical && diffable(sa) && diffable(sb)) {
    // Read a little past the cut: the redaction sees whole lines around it.
    auto r = host.run_capped("diff", {"-u", "--", sa, sb}, std::chrono::seconds(30), kDiffRead);
    // Only a failed run is tested, not the exit code: diff exits with 1 when the files differ,
    // which is the normal case here.
    if (r) {
      std::string text = std::move(r->out);
      // The line the reader cut may hold a secret too short to recognise.
      if (r->stdout_cut) text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
      std::string shown = core::util::redact(text);
      // Redaction can shorten a cut output below the cap: it still ends in the mark.
      const bool cut = r->stdout_cut || shown.size() > kDiffMax;
      // Whether anything was dropped is worked out before this call, because the length afterwards
      // no longer tells.
      shown = core::exec::truncate(shown, kDiffMax);
      if (cut && !shown.ends_with("…")) shown += "…";
      diff = std::move(shown);
    }
  }
  return modules::ok(json{{"identical", identical},
                          {"sha256_a", ha},
                          {"sha256_b", hb},
                          {"size_a", size_a},
                          {"size_b", size_b},
                          {"diff", diff}});
}

bool looks_binary(std::string_view chunk) {
  if (chunk.find('\0') != std::string_view::npos) return true;
  if (core::util::is_valid_utf8(chunk)) return false;
  const std::string fixed = core::util::repair_utf8(chunk);
  size_t count = 0;
  // Counts U+FFFD, three bytes in UTF-8, hence the step of 3. The allowance of ten keeps text
  // readable when it has a few stray bytes or when the chunk ends in the middle of a character.
  for (size_t i = fixed.find("\xEF\xBF\xBD"); i != std::string::npos; i = fixed.find("\xEF\xBF\xBD", i + 3))
    ++count;
  return count > 10;
}

std::string hex_dump(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    // Without the unsigned cast a byte from 0x80 up could be negative and index before the table.
    // Bytes 0x0a and 0xff give "0a ff".
    auto c = static_cast<unsigned char>(bytes[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read out as four groups of six from the top: "Man" is 0x4d616e,
    // groups 19, 22, 5 and 46, giving "TWFu".
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One or two bytes left over are padded with zero bits to a full group: "M" gives "TQ==" and
  // "Ma" gives "TWE=".
  if (size_t rest = bytes.size() - i) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> image_type(std::string_view ext) {
  // These two differ from their media subtype; the others are used as they stand. The extension
  // must already be lower case, which preview ensures through lossy_name.
  if (ext == "jpg") return "image/jpeg";
  if (ext == "svg") return "image/svg+xml";
  for (std::string_view e : {"png", "jpeg", "gif", "webp", "bmp", "ico"})
    if (ext == e) return "image/" + std::string(e);
  return std::nullopt;
}

core::Envelope preview(const core::Host& host, std::string_view path) {
  auto valid = core::util::validate_path(path);
  if (!valid) return modules::avail(modules::Status::Unsupported, valid.error().message, nullptr);
  if (is_key_path(path))
    return modules::avail(modules::Status::PermissionRequired,
                          "Preview disabled for private keys and credential stores", nullptr);
  if (core::util::in_kernel_folders(path)) return kernel_refusal();
  const std::string p(path);
  // Opened without blocking and checked on the descriptor: a pipe or device
  // never reaches a read, and what is read is what was checked.
  core::util::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!fd) {
    // The open failed, so stat is asked why. An unreadable folder is still reported as a folder,
    // and only a regular file that exists counts as a permission problem.
    if (::stat(p.c_str(), &st) != 0) return modules::avail(modules::Status::Unsupported, "Cannot read file", nullptr);
    if (S_ISDIR(st.st_mode)) return modules::ok(json{{"kind", "dir"}});
    if (!S_ISREG(st.st_mode)) return modules::avail(modules::Status::Unsupported, "Not a regular file", nullptr);
    return modules::avail(modules::Status::PermissionRequired, "Permission denied", nullptr);
  }
  // The path may have been swapped for a link since it was checked.
  if (core::util::fd_in_kernel_folders(fd.get())) return kernel_refusal();
  if (::fstat(fd.get(), &st) != 0) return modules::avail(modules::Status::Unsupported, "Cannot read file", nullptr);
  if (S_ISDIR(st.st_mode)) return modules::ok(json{{"kind", "dir"}});
  if (!S_ISREG(st.st_mode)) return modules::avail(modules::Status::Unsupported, "Not a regular file", nullptr);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto ext = extension(lossy_name(p));
  auto media = ext ? image_type(*ext) : std::nullopt;
  if (media && size <= kImageMax) {
    std::string all;
    all.resize(size);
    size_t got = 0;
    // A read may return less than asked, so it repeats until the size from fstat is reached. If
    // the file shrank meanwhile, the read returns 0 and the buffer is cut to what arrived.
    while (got < all.size()) {
      ssize_t n = ::read(fd.get(), all.data() + got, all.size() - got);
      if (n < 0) return modules::avail(modules::Status::PermissionRequired, "Cannot read file", nullptr);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    all.resize(got);
    return modules::ok(json{{"kind", "image"}, {"data_uri", "data:" + *media + ";base64," + base64(all)}});
  }
  std::string chunk(kChunk, '\0');
  ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
  chunk.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (!looks_binary(chunk))
    return modules::ok(json{{"kind", "text"},
                            {"text", core::util::redact(core::util::repair_utf8(std::move(chunk)))},
                            {"truncated", size > kChunk},
                            {"size", size},
                            {"note", "Secrets matching common patterns are masked in previews."}});
  // The whole chunk is masked before its first 256 bytes are taken, so a secret that crosses that
  // border is still seen in full.
  const std::string shown = masked_binary(chunk);
  auto described = core::exec::stdout_text("file", host.run("file", {"-b", "--", p}, std::chrono::seconds(30)));
  return modules::ok(json{{"kind", "binary"},
                          {"description", described ? *described : std::string()},
                          {"size", size},
                          {"hex", hex_dump(std::string_view(shown).substr(0, std::min<size_t>(256, shown.size())))}});
}

}  // namespace files
