// Account details.
#include "modules/users/details.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/users/accounts.hpp"

namespace users {
using core::json;

namespace {
// Applies to each command separately, and details may run three in a row.
constexpr std::chrono::seconds kTimeout{30};
constexpr std::string_view kExpiryNote =
    "Other users' password aging needs administrator access ('Load password aging').";
}  // namespace

std::vector<json> json_data_lines(std::string_view text) {
  std::vector<json> out;
  for (std::string_view line : core::util::split_lines(text)) {
    auto v = core::json_io::parse(line);
    if (!v) continue;
    // The null holds the place of a value, since accounts_service_view goes by position:
    // {"type":"b","data":false} gives false, while {"type":"b"} gives null.
    out.push_back(v->is_object() && v->contains("data") ? (*v)["data"] : json(nullptr));
  }
  return out;
}

std::optional<std::string> accounts_object_path(std::string_view find_output) {
  auto v = core::json_io::parse(find_output);
  if (!v || !v->is_object() || !v->contains("data")) return std::nullopt;
  const json& data = (*v)["data"];
  // The order matters: the first element may be looked at only once the array is known not to be
  // empty.
  if (!data.is_array() || data.empty() || !data[0].is_string()) return std::nullopt;
  // An answer of {"type":"o","data":["/org/freedesktop/Accounts/User1000"]} gives that path.
  return data[0].get<std::string>();
}

json accounts_service_view(const std::vector<json>& values) {
  // Short output is allowed: a position past the end reads as null instead of out of bounds.
  auto at = [&](size_t i) { return i < values.size() ? values[i] : json(nullptr); };
  json type = nullptr;
  // 1 means an administrator and other integers a standard account; a missing or non-integer value
  // leaves the type null.
  if (values.size() > 0 && values[0].is_number_integer())
    type = values[0] == 1 ? "Administrator" : "Standard";
  // Position 4 is the e-mail address, which is requested but not passed on, so the language is at
  // 5.
  return {{"account_type", type},     {"locked", at(1)},          {"password_mode", at(2)},
          {"last_login", at(3)},      {"language", at(5)},        {"automatic_login", at(6)},
          {"system_account", at(7)}};
}

core::Envelope details(const Host& host, std::string_view name) {
  // Checked before anything else because the name becomes an argument of busctl and chage below.
  if (!core::util::validate_user_name(name))
    return core::envelope::avail(core::envelope::Status::Unsupported, "Invalid user", nullptr);
  auto entry = find_user(name, host);
  if (!entry) return core::envelope::avail(core::envelope::Status::Unsupported, "No such user", nullptr);

  json service = nullptr;
  std::optional<std::string> path;
  // AccountsService is optional: if the call fails or finds nobody, `service` stays null and the
  // account file's data is still returned.
  if (auto r = host.run("busctl",
                        {"--json=short", "call", "org.freedesktop.Accounts", "/org/freedesktop/Accounts",
                         "org.freedesktop.Accounts", "FindUserByName", "s", std::string(name)},
                        kTimeout);
      r && r->code == 0)
    path = accounts_object_path(r->out);
  if (path) {
    // accounts_service_view relies on this exact order of properties. Inserting or dropping one
    // here shifts the later values, so both must change together.
    if (auto r = host.run("busctl",
                          {"--json=short", "get-property", "org.freedesktop.Accounts", *path,
                           "org.freedesktop.Accounts.User", "AccountType", "Locked", "PasswordMode", "LoginTime",
                           "Email", "Language", "AutomaticLogin", "SystemAccount"},
                          kTimeout);
        r && r->code == 0)
      service = accounts_service_view(json_data_lines(r->out));
  }

  json expiry = nullptr;
  // Another account's aging needs administrator rights: only our own is asked.
  if (!host.user.empty() && name == host.user) {
    auto r = host.run("chage", {"-l", std::string(name)}, kTimeout);
    // The text of chage is handed on as it is, without parsing.
    if (r && r->code == 0) expiry = std::move(r->out);
  }
  // Has to be worked out before `expiry` is moved into the result.
  json note = expiry.is_null() ? json(kExpiryNote) : json(nullptr);

  return core::envelope::ok({{"name", entry->name},
                             {"uid", entry->uid},
                             {"gid", entry->gid},
                             {"full_name", entry->full_name},
                             {"home", entry->home},
                             {"shell", entry->shell},
                             {"groups", user_groups(name, host)},
                             {"home_size_hint", "See Users → Disk usage"},
                             {"accounts_service", std::move(service)},
                             {"password_expiry", std::move(expiry)},
                             {"password_expiry_note", std::move(note)}});
}

}  // namespace users
