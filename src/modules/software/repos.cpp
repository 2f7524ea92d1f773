#include "modules/software/repos.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace software {
namespace {

// Launchpad's PPA content host and its older host.
constexpr std::string_view kPpaHosts[] = {"ppa.launchpadcontent.net", "ppa.launchpad.net"};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

core::json null_or(const std::optional<std::string>& v) { return v ? core::json(*v) : core::json(nullptr); }

std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back((dir / std::string(n)).string());
  }
  ::closedir(d);
  return out;
}

std::optional<std::string> read_utf8(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto text = core::util::read_file(path);
  if (!text || !core::util::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> deb822_field(std::string_view stanza, std::string_view field) {
  for (auto line : core::util::split_lines(stanza)) {
    if (line.size() > field.size() && line.substr(0, field.size()) == field && line[field.size()] == ':')
      return core::util::trim(line.substr(field.size() + 1));
  }
  return std::nullopt;
}

std::string mask_credentials(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t scheme = text.find("://", i);
    if (scheme == std::string_view::npos) break;
    size_t start = scheme + 3;
    size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != ' ' && text[end] != '\t' && text[end] != ']' &&
           text[end] != '\n')
      ++end;
    std::string_view authority = text.substr(start, end - start);
    size_t at = authority.rfind('@');
    size_t colon = at == std::string_view::npos ? std::string_view::npos : authority.substr(0, at).find(':');
    out.append(text.substr(i, start - i));
    if (colon != std::string_view::npos) {
      out.append(authority.substr(0, colon + 1));
      out.append("***");
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

core::json source_entries(const std::string& file, std::string_view text) {
  core::json out = core::json::array();
  if (ends_with(file, ".sources")) {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t next = text.find("\n\n", pos);
      std::string_view stanza = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
      if (auto uris = deb822_field(stanza, "URIs")) {
        auto signed_by = deb822_field(stanza, "Signed-By");
        if (signed_by && signed_by->find("BEGIN PGP") != std::string::npos) signed_by = "(inline key)";
        bool ppa = false;
        for (auto host : kPpaHosts) ppa = ppa || uris->find(host) != std::string::npos;
        out.push_back({{"file", file},
                       {"format", "deb822"},
                       {"types", null_or(deb822_field(stanza, "Types"))},
                       {"uris", *uris},
                       {"suites", null_or(deb822_field(stanza, "Suites"))},
                       {"components", null_or(deb822_field(stanza, "Components"))},
                       {"enabled", deb822_field(stanza, "Enabled") != std::optional<std::string>("no")},
                       {"signed_by", null_or(signed_by)},
                       {"ppa", ppa}});
      }
      if (next == std::string_view::npos) break;
      pos = next + 2;
    }
  } else if (ends_with(file, ".list")) {
    for (auto raw : core::util::split_lines(text)) {
      std::string_view line = core::util::trim_view(raw);
      bool disabled = !line.empty() && line.front() == '#';
      while (!line.empty() && line.front() == '#') line.remove_prefix(1);
      line = core::util::trim_view(line);
      if (line.substr(0, 4) != "deb " && line.substr(0, 8) != "deb-src ") continue;
      out.push_back({{"file", file},
                     {"format", "one-line"},
                     {"line", std::string(line)},
                     {"enabled", !disabled},
                     {"ppa", line.find("launchpad") != std::string_view::npos}});
    }
  }
  return out;
}

core::json repos_data(const core::Host& host) {
  std::vector<std::string> files{host.path("/etc/apt/sources.list").string()};
  for (auto& f : folder_entries(host.path("/etc/apt/sources.list.d"))) files.push_back(f);
  core::json repositories = core::json::array();
  for (const auto& f : files) {
    auto text = read_utf8(f);
    if (!text) continue;
    for (auto& e : source_entries(host.system_path(f), *text)) repositories.push_back(std::move(e));
  }
  core::json keyrings = core::json::array();
  for (auto& f : folder_entries(host.path("/etc/apt/keyrings"))) keyrings.push_back(host.system_path(f));
  for (auto& f : folder_entries(host.path("/etc/apt/trusted.gpg.d"))) keyrings.push_back(host.system_path(f));
  struct stat st{};
  bool legacy = ::stat(host.path("/etc/apt/trusted.gpg").c_str(), &st) == 0;
  return {{"repositories", std::move(repositories)}, {"keyrings", std::move(keyrings)}, {"legacy_trusted_gpg", legacy}};
}

core::json masked_repos(const core::json& data) {
  core::json out = data;
  if (auto it = out.find("repositories"); it != out.end() && it->is_array()) {
    for (auto& row : *it) {
      for (const char* key : {"line", "uris"})
        if (auto m = row.find(key); m != row.end() && m->is_string()) *m = mask_credentials(m->get<std::string>());
    }
  }
  return out;
}

core::Envelope repos(const core::Host& host) { return modules::ok(masked_repos(repos_data(host))); }

}  // namespace software
