/*
 * Lists certificate files, asks openssl about them one at a time and reports how long each has
 * left. certs supplies the home folder and the clock to certs_for, which takes the candidates in
 * order, runs openssl and turns each answer into a row with certificate_row. That relies on
 * parse_not_after for the date, and certificates_data then sorts and counts the finished rows.
 * Because the current time is passed in, the row and date code gives the same result for the same
 * input.
 */
#include "modules/security/certs.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/security/dir.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

namespace {

// Bounds the number of openssl processes started. Candidates are counted, not rows, so files
// openssl rejects use it up too, and the order of the candidates decides which are left out.
constexpr size_t kMaxExamined = 400;

// The character after the folder must be "/", so "/usr/local2/a.pem" is not under "/usr/local".
// The folder is expected without a trailing slash.
bool under(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::optional<std::string> after_prefix(std::string_view out, std::string_view prefix) {
  for (auto line : core::util::split_lines(out))
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
  return std::nullopt;
}

}  // namespace

std::vector<CertCandidate> certificate_candidates(const core::Host& host, const fs::path& home) {
  std::vector<CertCandidate> out;
  for (std::string_view folder : {"/usr/local/share/ca-certificates", "/etc/ssl/certs"}) {
    const fs::path real = host.path(folder);
    auto entries = list_folder(real);
    if (!entries) continue;
    for (const auto& e : *entries) {
      // Hash-named links in /etc/ssl/certs point at certificates stored under other names; taking
      // links as well would list those again.
      if (e.type == DT_LNK) continue;
      const size_t dot = e.name.rfind('.');
      // A name such as ".pem" has no stem and is not taken as having an extension.
      if (dot == std::string::npos || dot == 0) continue;
      const std::string ext = e.name.substr(dot + 1);
      if (ext == "crt" || ext == "pem") out.push_back({std::string(folder) + "/" + e.name, (real / e.name).string()});
    }
  }
  for (const char* sub : {".local/share/certs", ".config/certs"}) {
    const fs::path dir = home / sub;
    auto entries = list_folder(dir);
    if (!entries) continue;
    for (const auto& e : *entries) {
      // openssl would wait on a FIFO for its whole time-out.
      struct stat st{};
      // No extension is asked for here, so any regular file becomes a candidate and openssl
      // decides whether it is a certificate.
      if (::stat((dir / e.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      out.push_back({(dir / e.name).string(), (dir / e.name).string()});
    }
  }
  return out;
}

std::optional<std::time_t> parse_not_after(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  // openssl pads a one-digit day with a blank, as in "Jan  5 12:00:00 2030 GMT". Runs of blanks
  // shrink to one so that the split gives five words.
  for (char c : text)
    if (c != ' ' || s.empty() || s.back() != ' ') s += c;
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // strptime would take the locale's month names and leading blanks; the
  // form openssl prints is parsed exactly.
  auto words = core::util::split_fields(s, ' ');
  if (words.size() != 5 || words[4] != "GMT") return std::nullopt;
  auto m = std::find(kMonths.begin(), kMonths.end(), words[0]);
  if (m == kMonths.end()) return std::nullopt;
  auto digits = [](std::string_view t, size_t lo, size_t hi) -> std::optional<int> {
    // The length limit, at most four digits here, also keeps stoi from overflowing.
    if (t.size() < lo || t.size() > hi || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoi(std::string(t));
  };
  auto day = digits(words[1], 1, 2);
  auto year = digits(words[3], 4, 4);
  auto hms = core::util::split_fields(words[2], ':');
  if (!day || !year || hms.size() != 3) return std::nullopt;
  auto h = digits(hms[0], 2, 2), mi = digits(hms[1], 2, 2), se = digits(hms[2], 2, 2);
  // Second 60 is let through for leap seconds.
  if (!h || !mi || !se || *day < 1 || *day > 31 || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year(*year), month(static_cast<unsigned>(m - kMonths.begin() + 1)),
                           std::chrono::day(static_cast<unsigned>(*day))};
  // Catches days the month does not have, such as Feb 30, which pass the range check above.
  if (!ymd.ok()) return std::nullopt;
  const auto days_since = sys_days(ymd).time_since_epoch().count();
  // Counted from UTC days, so the local time zone plays no part: "Jan 2 00:00:10 1970 GMT" is 1 *
  // 86400 + 10 = 86410.
  return static_cast<std::time_t>(days_since) * 86400 + *h * 3600 + *mi * 60 + *se;
}

json certificate_row(const std::string& path, std::string_view out, std::time_t now, const fs::path& home) {
  auto subject = after_prefix(out, "subject=");
  auto issuer = after_prefix(out, "issuer=");
  const std::string not_after = after_prefix(out, "notAfter=").value_or("");
  json days = nullptr;
  const char* status = "unknown";
  if (auto t = parse_not_after(not_after)) {
    const int64_t left = static_cast<int64_t>(*t) - static_cast<int64_t>(now);
    // Whole days, cut toward zero: 29 days and 23 hours gives 29 and "expiring", exactly 30 days
    // gives "valid".
    const int64_t d = left / 86400;
    days = d;
    // Past its end by less than a day is still past it: "0 days" says how
    // near, the status whether it is over.
    status = left < 0 ? "expired" : d < 30 ? "expiring" : "valid";
  }
  // The test for an empty home is needed: every absolute path counts as under an empty folder and
  // would be marked custom.
  const bool custom = under(path, "/usr/local") || (!home.empty() && under(path, home.string()));
  return {{"custom", custom},
          {"days_left", std::move(days)},
          {"issuer", issuer ? json(core::util::trim(*issuer)) : json(nullptr)},
          {"not_after", not_after},
          {"path", name_text(path)},
          {"status", status},
          {"subject", subject ? json(core::util::trim(*subject)) : json(nullptr)}};
}

json certificates_data(json rows) {
  // Rows without a date go last. Two of them compare as equal, which the sort requires, and being
  // stable it leaves them in examination order.
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    const json& x = a["days_left"];
    const json& y = b["days_left"];
    if (x.is_null() || y.is_null()) return !x.is_null() && y.is_null();
    return x.get<int64_t>() < y.get<int64_t>();
  });
  size_t expired = 0, expiring = 0;
  for (const auto& r : rows) {
    expired += r["status"] == "expired";
    expiring += r["status"] == "expiring";
  }
  return {{"certificates", std::move(rows)},
          {"expired", expired},
          {"expiring", expiring},
          {"note", "Includes the system CA store and locally installed certificates. Expired root CAs in the Mozilla "
                   "bundle are normal and are not used for trust after expiry."}};
}

core::Envelope certs_for(const core::Host& host, const fs::path& home, std::time_t now) {
  const auto candidates = certificate_candidates(host, home);
  if (!host.has_tool("openssl")) return core::envelope::missing("openssl");
  json rows = json::array();
  for (size_t i = 0; i < candidates.size() && i < kMaxExamined; ++i) {
    const auto& c = candidates[i];
    auto r = host.run("openssl", {"x509", "-noout", "-enddate", "-subject", "-issuer", "-in", c.file},
                      std::chrono::seconds(30));
    // A file openssl cannot read as a certificate, or that runs into the time-out, is left out
    // without failing the reply.
    if (!r || r->code != 0) continue;
    rows.push_back(certificate_row(c.path, r->out, now, home));
  }
  return core::envelope::ok(certificates_data(std::move(rows)));
}

core::Envelope certs(const core::Host& host) {
  return certs_for(host, host.home_dir(), static_cast<std::time_t>(host.wall_ms() / 1000));
}

}  // namespace security
