/*
 * Judges the host's password ageing, hashing, quality and lockout configuration and reports it as
 * JSON records. Text flows from config_text through parse_settings into a Settings map, from which
 * setting_int and raw_or pick values; password_policy_data turns these into records and counts the
 * passes. The PAM stacks are not parsed into settings but searched for module and hash names. A
 * file that cannot be read becomes empty text and then absent keys, so what absence means is
 * decided check by check.
 */
#include "features/compliance/password.hpp"

#include <charconv>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "features/compliance/records.hpp"
#include "modules/mod.hpp"

namespace compliance {
namespace fs = std::filesystem;
namespace {

// Far beyond any real configuration file; a larger one is not read at all.
constexpr size_t kConfigCap = 16u << 20;

// True when a non-comment line of `text` holds one of `needles`.
bool active_line(std::string_view text, std::initializer_list<std::string_view> needles) {
  // The comment test looks at the trimmed view, so an indented "  # ..." line is skipped too.
  for (std::string_view line : core::util::split_lines(text)) {
    std::string_view t = core::util::trim_view(line);
    if (t.starts_with('#')) continue;
    for (auto n : needles)
      if (line.find(n) != std::string_view::npos) return true;
  }
  return false;
}

// The fallback stands in for an absent key; a key present with an empty value gives empty text.
// Settings orders by std::less<>, so the view is looked up without building a string.
std::string raw_or(const Settings& s, std::string_view key, std::string_view fallback) {
  auto it = s.find(key);
  return std::string(it != s.end() ? std::string_view(it->second) : fallback);
}

// Works on a-z alone and so does not depend on the locale: "yescrypt" becomes "YESCRYPT", other
// bytes stay as they are.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// The UTF-8 test matters because pieces of this text end up in JSON strings, which nlohmann's dump
// refuses by default when they hold invalid bytes. Callers cannot tell an empty file from a failed
// read here.
std::string config_text(const fs::path& path) {
  auto text = core::util::read_regular_file(path, kConfigCap);
  if (!text || !core::util::is_valid_utf8(*text)) return {};
  return std::move(*text);
}

// With '=' the line "minlen = 12" splits at index 7 and both halves are trimmed to "minlen" and
// "12". With ' ' a line "UMASK<tab>022" holds no separator, so the white-space search finds the
// tab at index 5 and gives "UMASK" and "022".
Settings parse_settings(std::string_view text, char sep) {
  Settings out;
  for (std::string_view raw : core::util::split_lines(text)) {
    std::string_view line = core::util::trim_view(raw);
    if (line.empty() || line.starts_with('#')) continue;
    size_t at = line.find(sep);
    size_t skip = 1;
    if (at == std::string_view::npos) {
      skip = 0;
      // The length comes from space_length because a white-space character may take several bytes;
      // skipping a fixed one could leave part of it in the value.
      for (size_t i = 0; i < line.size(); ++i)
        if (size_t n = core::util::space_length(line, i)) {
          at = i;
          skip = n;
          break;
        }
      // A single bare word has neither separator nor inner white space, so it yields no entry, not
      // even one with an empty value.
      if (skip == 0) continue;
    }
    out.insert_or_assign(std::string(core::util::trim_view(line.substr(0, at))),
                         std::string(core::util::trim_view(line.substr(at + skip))));
  }
  return out;
}

Settings read_settings(const fs::path& path, char sep) { return parse_settings(config_text(path), sep); }

// Gives no value for an absent key, empty text, a lone sign, trailing text such as "7 days", or a
// number beyond 64 bits such as 9223372036854775808. Callers therefore treat a malformed setting
// like an unset one.
std::optional<int64_t> setting_int(const Settings& settings, std::string_view key) {
  auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  std::string_view v = it->second;
  std::string_view digits = v;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // This return also guards v[0] below, which needs at least one character.
  if (digits.empty()) return std::nullopt;
  // Checking the digits first also rejects a double sign: "+-5" loses its plus, and the remaining
  // '-' is no digit.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a minus but not a plus.
  std::string_view num = v[0] == '+' ? digits : v;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), out);
  if (ec != std::errc() || end != num.data() + num.size()) return std::nullopt;
  return out;
}

// Builds the records in display order; their ids are "max_days", "warn_age", "hash", "quality",
// "minlen" and "lockout".
core::json password_policy_data(const core::Host& host) {
  const Settings defs = read_settings(host.path("/etc/login.defs"), ' ');
  core::json checks = core::json::array();

  // An unset limit is reported as "info" and so does not count as passed; 365 passes and 366
  // warns.
  const auto max = setting_int(defs, "PASS_MAX_DAYS");
  checks.push_back(check_record(
      "max_days", "Maximum password age",
      !max         ? "info"
      : *max < 366 ? "pass"
                   : "warn",
      fmt::format("PASS_MAX_DAYS = {}", max ? std::to_string(*max) : "not set"),
      "Set PASS_MAX_DAYS to 365 or less in /etc/login.defs if your policy requires rotation (applies to new "
      "accounts; use chage for existing)."));

  // Unlike the maximum age, an unset warning period is a "warn": the value must be present and at
  // least 7.
  const auto warn = setting_int(defs, "PASS_WARN_AGE");
  checks.push_back(check_record("warn_age", "Expiry warning period", warn && *warn >= 7 ? "pass" : "warn",
                                fmt::format("PASS_WARN_AGE = {}", warn ? std::to_string(*warn) : "not set"),
                                "Set PASS_WARN_AGE to 7 or more."));

  const std::string method = raw_or(defs, "ENCRYPT_METHOD", "");
  const std::string password = config_text(host.path("/etc/pam.d/common-password"));
  const bool pam_yescrypt = password.find("yescrypt") != std::string::npos;
  const std::string upper = upper_ascii(method);
  // Either source is enough: a method of YESCRYPT or SHA512 in login.defs, compared in upper case,
  // or the lower-case name in the PAM password file.
  const bool strong =
      upper == "YESCRYPT" || upper == "SHA512" || pam_yescrypt || password.find("sha512") != std::string::npos;
  checks.push_back(check_record("hash", "Strong password hashing", strong ? "pass" : "fail",
                                fmt::format("ENCRYPT_METHOD = {}{}", method.empty() ? "default" : method,
                                            pam_yescrypt ? " · pam_unix yescrypt" : ""),
                                "Use yescrypt or SHA512 (Ubuntu default)."));

  const bool quality = active_line(password, {"pam_pwquality.so", "pam_cracklib.so"});
  const auto conf_minlen = setting_int(read_settings(host.path("/etc/security/pwquality.conf"), '='), "minlen");
  // A configured minlen wins; otherwise the value depends on whether a quality module was found.
  // With the module and no setting it is 8, which warns below, while "minlen = 14" passes.
  const int64_t minlen = conf_minlen ? *conf_minlen : quality ? 8 : 6;
  checks.push_back(check_record("quality", "Password quality enforcement", quality ? "pass" : "warn",
                                quality ? fmt::format("pam_pwquality active (minlen {})", minlen)
                                        : std::string("Only pam_unix 'obscure' checks; no complexity module"),
                                "Install libpam-pwquality (sudo apt install libpam-pwquality) and set minlen in "
                                "/etc/security/pwquality.conf."));
  checks.push_back(check_record("minlen", "Minimum length ≥ 12", minlen >= 12 ? "pass" : "warn",
                                fmt::format("minlen = {}", minlen),
                                "Set minlen = 12 (or more) in /etc/security/pwquality.conf."));

  const bool lockout = active_line(config_text(host.path("/etc/pam.d/common-auth")), {"pam_faillock.so"});
  const Settings faillock = read_settings(host.path("/etc/security/faillock.conf"), '=');
  // The faillock values are shown as written, without a numeric check; 3 and 600 appear when the
  // file does not name the key.
  checks.push_back(check_record(
      "lockout", "Account lockout after failed logins", lockout ? "pass" : "warn",
      lockout ? fmt::format("pam_faillock deny={} unlock_time={}", raw_or(faillock, "deny", "3"),
                            raw_or(faillock, "unlock_time", "600"))
              : std::string("No lockout configured (default on Ubuntu desktop)"),
      "Enable pam_faillock via pam-auth-update only if your policy requires it; misconfiguration can lock you "
      "out."));

  // Both counts are taken before checks is moved into the reply, since a moved-from array no
  // longer holds the records.
  const size_t passed = count_status(checks, "pass");
  const size_t total = checks.size();
  return {{"checks", std::move(checks)},
          {"passed", passed},
          {"total", total},
          {"note",
           "Read from /etc/login.defs, /etc/pam.d and /etc/security. Per-account aging and empty-password "
           "detection need administrator access (Security → Accounts)."}};
}

core::Envelope password_policy(const core::Host& host) { return modules::ok(password_policy_data(host)); }

}  // namespace compliance
