#include "modules/notifications/rules.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/regex.hpp"

namespace notifications {
namespace fs = std::filesystem;
using core::AppError;
using core::json;
using core::util::Regex;

namespace {

constexpr std::string_view kMaskEnd = "/\u2026";
constexpr size_t kMaxWebhookBytes = 500;
constexpr std::string_view kWebhookRule = "Webhook URL must be https:// (or http://localhost for local relays)";

// "$" is the very end only: a final line feed would otherwise pass into the
// request. [0-9] rather than \d, which
// takes every script's digits here.
const Regex& webhook_pattern() {
  static const Regex re(
      "^(https://[A-Za-z0-9.\\-]+(:[0-9]+)?/[A-Za-z0-9._~:/?#\\[\\]@!$&'()*+,;=%\\-]*"
      "|http://(localhost|127\\.0\\.0\\.1)(:[0-9]+)?/[A-Za-z0-9._~:/?#\\[\\]@!$&'()*+,;=%\\-]*)$",
      Regex::kDollarEndOnly);
  return re;
}

const Regex& quiet_pattern() {
  static const Regex re("^[0-9]{2}:[0-9]{2}$", Regex::kDollarEndOnly);
  return re;
}

const Regex& email_pattern() {
  static const Regex re("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$", Regex::kDollarEndOnly);
  return re;
}

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

core::AppResult<void> check_rules(Rules& r) {
  // The masked view saved back keeps the stored address; empty removes it.
  // Absent, empty and a masked view with nothing stored all mean none.
  std::string url = r.webhook_url.value_or("");
  if (url.ends_with(kMaskEnd)) url = load_rules().webhook_url.value_or("");
  if (url.empty()) {
    r.webhook_url.reset();
  } else {
    if (auto ok = check_webhook_url(url); !ok) return ok;
    r.webhook_url = std::move(url);
  }
  if (r.webhook_min && *r.webhook_min != "info" && *r.webhook_min != "warning" && *r.webhook_min != "critical")
    return AppError::invalid("Webhook severity must be info, warning or critical");
  for (const auto* q : {&r.quiet_start, &r.quiet_end})
    if (*q && !quiet_pattern().search(**q)) return AppError::invalid("Quiet hours must be HH:MM");
  if (r.email_to && !email_pattern().search(*r.email_to)) return AppError::invalid("Invalid email");
  if (!within(r.cpu_high_pct, 50, 100) || !within(r.disk_free_pct, 1, 50) || !within(r.temp_high_c, 50, 110))
    return AppError::invalid("Threshold out of range");
  return {};
}

fs::path rules_path() { return core::util::config_dir() / "alert-rules.json"; }

Rules load_rules() {
  // load_json gives the defaults for a missing or damaged file alike.
  return core::store::load_json<Rules>(rules_path());
}

std::string mask_url(std::string_view url) {
  std::string_view scheme = "https", rest = url;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    scheme = url.substr(0, sep);
    rest = url.substr(sep + 3);
  }
  std::string_view host = rest.substr(0, rest.find('/'));
  return fmt::format("{}://{}{}", scheme, host, kMaskEnd);
}

core::AppResult<void> check_webhook_url(std::string_view url) {
  if (url.size() > kMaxWebhookBytes || !webhook_pattern().search(url)) return AppError::invalid(std::string(kWebhookRule));
  return {};
}

}  // namespace notifications
