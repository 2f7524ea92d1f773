/*
 * Installs, lists, removes and runs plugins kept as folders in the plugin store. Installing copies
 * the source folder, checks the copy and records SHA-256 digests of its manifest and provider
 * program. A run reads the manifest again, resolves the provider, and compares fresh digests with
 * the recorded ones before starting it with a time limit and an output cap. The digest file is
 * therefore shared state: a plugin without an entry there is listed but does not run. Ids are
 * checked before they become part of a path.
 */
#include "app/plugins.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/exec/confined.hpp"
#include "core/history.hpp"
#include "core/json.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/sha256.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace app {
namespace fs = std::filesystem;
using core::AppError;
using core::AppResult;
using core::json;
using core::store::PluginManifest;

namespace {

constexpr auto kRunLimit = std::chrono::seconds(30);
constexpr auto kCopyLimit = std::chrono::seconds(30);
// Digests are taken of files up to this size; a bigger provider is refused.
constexpr size_t kHashedFileCap = 256u << 20;
// Shown to the user together with the plugin list, so a change to how providers are run or what
// they may do has to be reflected in this text.
constexpr std::string_view kApi =
    "A plugin is a folder with plugin.json {id,name,version,provider,args}. The provider program runs as your "
    "user with fixed arguments and must print JSON; its output is shown read-only in the Plugins page. Plugins "
    "cannot invoke privileged actions.";
constexpr std::string_view kChanged = "Plugin changed since it was installed; reinstall it";
constexpr std::string_view kSpecial = "Plugin folder must not contain links or special files";

AppError provider_not_found() { return AppError::invalid("Provider not found"); }

// SHA-256 of a regular file, never through a final link; nothing when it
// cannot be read whole.
std::optional<std::string> digest_of(const fs::path& path) {
  // Only the Text state yields a digest; a missing file and a refused one both end as nothing, and
  // digests_for turns that into an error.
  auto r = core::util::read_own_file(path, kHashedFileCap);
  if (r.state != core::util::OwnRead::State::Text) return std::nullopt;
  return core::util::sha256_hex(r.text);
}

// The provider's canonical path: a regular file inside the plugin folder,
// judged after every link is resolved.
AppResult<fs::path> provider_path(const fs::path& folder, const PluginManifest& m) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return provider_not_found();
  // Resolving links first means the test below sees where the file really lies, not the path the
  // manifest spells.
  fs::path p = fs::canonical(folder / m.provider, ec);
  if (ec) return provider_not_found();
  // Compared component by component, not as text: for the root /p/abc, /p/abc/run is inside, while
  // /p/abcd/run differs at the last root component. If the provider path ends together with the
  // root, it names the folder itself and is refused.
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  if (r != root.end() || q == p.end()) return provider_not_found();
  // A folder, device or pipe inside the plugin folder is not accepted as a provider.
  if (!fs::is_regular_file(fs::symlink_status(p, ec))) return provider_not_found();
  return p;
}

// Whether anything below `folder` is other than a folder or a regular file.
// Links are not followed, so a link to a folder counts as a link.
AppResult<bool> holds_special(const fs::path& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) return AppError::from_io(ec);
  for (; it != end; it.increment(ec)) {
    if (ec) return AppError::from_io(ec);
    auto st = it->symlink_status(ec);
    if (ec) return AppError::from_io(ec);
    if (!fs::is_regular_file(st) && !fs::is_directory(st)) return true;
  }
  // A failed increment turns the iterator into the end iterator and so leaves the loop; without
  // this test, a walk cut short would pass as complete.
  if (ec) return AppError::from_io(ec);
  return false;
}

using Digests = std::map<std::string, json>;

// The result is stored at install and compared as a whole at each run, so changing its keys or
// contents makes the plugins already installed fail that comparison.
AppResult<json> digests_for(const fs::path& folder, const PluginManifest& m) {
  auto provider = provider_path(folder, m);
  if (!provider) return std::move(provider).error();
  auto p = digest_of(*provider);
  auto j = digest_of(folder / "plugin.json");
  if (!p || !j) return provider_not_found();
  return json{{"provider", *p}, {"plugin.json", *j}};
}

// With an entry, the record for this id is set or replaced; with nullopt it is erased, and erasing
// an absent id is no error.
AppResult<void> record_digests(const std::string& id, std::optional<json> entry) {
  auto saved = core::store::update<Digests>(plugin_digests_path(), [&](Digests& all) {
    if (entry)
      all[id] = std::move(*entry);
    else
      all.erase(id);
  });
  if (!saved) return std::move(saved).error();
  return {};
}

// PATH names just the system's program folders, and the fixed locale keeps a provider's output
// from changing with the user's language.
core::exec::EnvPairs provider_environment() {
  core::exec::EnvPairs env{{"PATH", "/usr/bin:/bin"}};
  env.emplace_back("HOME", core::util::home_dir().string());
  env.emplace_back("LANG", "C.UTF-8");
  env.emplace_back("LC_ALL", "C.UTF-8");
  return env;
}

}  // namespace

// An accepted id is a single path component: it has no slash and cannot start with a dot, so ".."
// fails. "a.b" passes, "ab" is too short. The length test comes first because id[0] needs a
// character.
bool valid_plugin_id(std::string_view id) {
  if (id.size() < 3 || id.size() > 64) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(id[0])) return false;
  for (char c : id.substr(1))
    if (!lower_or_digit(c) && c != '.' && c != '-') return false;
  return true;
}

AppResult<PluginManifest> load_manifest(const fs::path& folder) {
  auto r = core::util::read_own_file(folder / "plugin.json", core::store::kStoredFileCap);
  if (r.state == core::util::OwnRead::State::Missing)
    return AppError::from_io(std::make_error_code(std::errc::no_such_file_or_directory));
  if (r.state == core::util::OwnRead::State::Refused)
    return AppError::invalid(fmt::format("plugin.json: {}", r.why));
  auto m = PluginManifest::deserialize(r.text);
  if (!m) return AppError::invalid(fmt::format("plugin.json: {}", m.error().message));
  if (!valid_plugin_id(m->id)) return AppError::invalid("Plugin id must be lowercase letters, digits, '.' or '-'");
  // The test looks for two dots anywhere, so a harmless name like "a..b" is refused as well. Links
  // are not judged here; provider_path does that once the files are in place.
  if (m->provider.find("..") != std::string::npos || m->provider.starts_with('/'))
    return AppError::invalid("provider must be a relative path inside the plugin directory");
  return m;
}

fs::path plugin_store() { return core::util::data_subdir("plugins"); }
fs::path plugin_digests_path() { return core::util::data_dir() / "plugin-digests.json"; }

core::Envelope plugins() {
  json items = json::array();
  const fs::path store = plugin_store();
  std::error_code ec;
  fs::directory_iterator it(store, ec), end;
  // By name: the file system's own order differs from one kind to another.
  std::vector<fs::path> dirs;
  // A store that cannot be read gives an empty list, and an error midway keeps the folders found
  // so far.
  for (; !ec && it != end; it.increment(ec)) dirs.push_back(it->path());
  std::sort(dirs.begin(), dirs.end());
  for (const fs::path& dir : dirs) {
    // A broken plugin stays in the list with its error, so the user can see why it does not work.
    auto m = load_manifest(dir);
    if (m)
      items.push_back({{"manifest", m->serialize_value()}, {"dir", dir.string()}, {"valid", true}});
    else
      items.push_back({{"dir", dir.string()}, {"valid", false}, {"error", m.error().message}});
  }
  return modules::ok(json{{"plugins", std::move(items)}, {"dir", store.string()}, {"api", kApi}});
}

AppResult<core::Envelope> plugin_install(std::string_view path) {
  auto source = core::util::validate_path(path);
  if (!source) return std::move(source).error();
  // The manifest is read before copying because its id names the target folder.
  auto checked = load_manifest(*source);
  if (!checked) return std::move(checked).error();
  const fs::path target = plugin_store() / checked->id;
  std::error_code ec;
  // The link itself is examined, so even a dangling link counts as installed. The test must come
  // before cp, which would otherwise copy the source into an existing folder rather than to that
  // name.
  if (fs::exists(fs::symlink_status(target, ec)))
    return AppError::invalid("A plugin with this id is already installed; remove it first");
  // With -r, links below the source are copied as links, which lets holds_special find them in the
  // copy. The "--" ends the options.
  auto cp = core::exec::run("cp", {"-r", "--", source->string(), target.string()}, kCopyLimit);
  if (!cp) return std::move(cp).error();
  if (cp->code != 0) return core::exec::classify_failure("cp", *cp);

  // The source can change while it is copied: everything is judged again on
  // the copy, which is what later runs, and a refused copy is removed.
  auto refuse = [&](AppError e) -> AppResult<core::Envelope> {
    std::error_code rm;
    fs::remove_all(target, rm);
    return e;
  };
  auto special = holds_special(target);
  if (!special) return refuse(std::move(special).error());
  if (*special) return refuse(AppError::invalid(std::string(kSpecial)));
  auto m = load_manifest(target);
  if (!m) return refuse(std::move(m).error());
  // The folder was named after the id read first; if the copy carries another one, folder and
  // manifest would disagree.
  if (m->id != checked->id) return refuse(AppError::invalid(std::string(kChanged)));
  auto digests = digests_for(target, *m);
  if (!digests) return refuse(std::move(digests).error());
  // Recorded last, once the copy has passed the other checks. If this fails the copy is removed,
  // since a plugin without recorded digests could not run.
  if (auto saved = record_digests(m->id, std::move(*digests)); !saved) return refuse(std::move(saved).error());

  core::history::audit("plugin_installed", json{{"id", m->id}, {"version", m->version}});
  return modules::ok(json{{"installed", m->serialize_value()}});
}

AppResult<core::Envelope> plugin_remove(std::string_view id) {
  // Checked before the id is joined to the store path, because remove_all below deletes whatever
  // that path names.
  if (!valid_plugin_id(id)) return AppError::invalid("id");
  const fs::path folder = plugin_store() / std::string(id);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return AppError::invalid("Not installed");
  // If the entry is a link, remove_all deletes the link and not the folder it points to.
  fs::remove_all(folder, ec);
  if (ec) return AppError::from_io(ec);
  // A stale digest could only refuse a later install's runs; it is dropped
  // with the folder, and a failure to drop it changes nothing for the user.
  (void)record_digests(std::string(id), std::nullopt);
  core::history::audit("plugin_removed", json{{"id", id}});
  return modules::ok(json{{"removed", id}});
}

AppResult<core::Envelope> plugin_run_within(std::string_view id, std::chrono::nanoseconds limit) {
  if (!valid_plugin_id(id)) return AppError::invalid("id");
  const fs::path folder = plugin_store() / std::string(id);
  auto m = load_manifest(folder);
  if (!m) return std::move(m).error();
  auto provider = provider_path(folder, *m);
  if (!provider) return std::move(provider).error();
  // Hashed anew at each run, so an edit to the provider or the manifest since the install shows up
  // here.
  auto now = digests_for(folder, *m);
  if (!now) return std::move(now).error();
  auto recorded = core::store::load_json<Digests>(plugin_digests_path());
  auto at_install = recorded.find(m->id);
  // A missing record is treated like a differing one: both ask for a reinstall, which writes new
  // digests.
  if (at_install == recorded.end() || at_install->second != *now) return AppError::invalid(std::string(kChanged));

  core::exec::Confinement confinement;
  confinement.env = provider_environment();
  // Under the kernel's no_new_privs flag, a setuid program started by the provider gains no extra
  // rights.
  confinement.no_new_privs = true;
  confinement.max_stdout = kPluginOutputCap;
  auto out = core::exec::run(provider->string(), m->args, limit, confinement);
  if (!out) return std::move(out).error();
  // Tested before parsing, because cut output can still be valid JSON: 12345 cut to 123 parses as
  // a wrong number. The cap is 4u << 20, or 4194304 bytes, and the message repeats it, so the two
  // must change together.
  if (out->stdout_cut) return AppError::invalid("Plugin output exceeds 4 MiB");
  auto value = core::json_io::parse(out->out);
  if (!value) return AppError::invalid("Plugin did not return JSON");
  // The provider's output passes through redact_value before it goes into the reply.
  return modules::ok(json{{"plugin", m->serialize_value()}, {"output", core::util::redact_value(*value)}});
}

AppResult<core::Envelope> plugin_run(std::string_view id) { return plugin_run_within(id, kRunLimit); }

}  // namespace app
