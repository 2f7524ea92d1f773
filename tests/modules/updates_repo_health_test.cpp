// Repository health over the fixture tree tests/fixtures/updates/repos:
// index names as APT writes them (node_20.x), a source whose only lookalike
// is debian-security, the classic two-suite lines, keys and duplicates.
#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/software/repos.hpp"
#include "modules/updates/repo_health.hpp"
#include "support/fixtures.hpp"

namespace {
using nlohmann::json;

TEST(repo_health, IndexNamesAsAptWritesThem) {
  struct Case {
    const char* uri;
    const char* prefix;
  };
  const Case cases[] = {
      {"https://deb.nodesource.com/node_20.x", "deb.nodesource.com_node%5f20.x"},
      {"http://archive.ubuntu.com/ubuntu/", "archive.ubuntu.com_ubuntu"},
      {"https://ann:s3cret@private.example.com/apt/", "private.example.com_apt"},
      {"http://mirror.example.org:8080/debian~x", "mirror.example.org:8080_debian%7ex"},
      {"file:/srv/local-repo", "_srv_local-repo"},
      {"file:///srv/local-repo/", "_srv_local-repo"},
      {"http://host/a b", "host_a%20b"},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::index_name_prefix(c.uri), c.prefix) << c.uri;
  EXPECT_EQ(updates::index_name_piece("stable/updates"), "stable_updates");

  const std::vector<std::string> lists = {"deb.debian.org_debian-security_dists_bookworm-security_InRelease",
                                          "HOST_ubuntu_dists_noble_main_binary-amd64_Packages",
                                          "HOST_ubuntu_dists_noble-updates_Release"};
  EXPECT_FALSE(updates::release_downloaded(lists, "http://deb.debian.org/debian", {"bookworm"}));
  EXPECT_TRUE(updates::release_downloaded(lists, "http://deb.debian.org/debian-security", {"bookworm-security"}));
  EXPECT_FALSE(updates::release_downloaded(lists, "http://HOST/ubuntu", {"noble"}));  // a Packages file alone
  EXPECT_TRUE(updates::release_downloaded(lists, "http://HOST/ubuntu", {"noble", "noble-updates"}));
  EXPECT_FALSE(updates::release_downloaded({}, "http://HOST/ubuntu", {"./"}));
}

TEST(repo_health, FixtureTree) {
  const auto root = zorq_test::fixture("updates/repos");
  json d = updates::repo_health_data(core::Host{.root = root});
  // Files are named as the machine names them, not by the fixture's folder.
  const std::string list = "/etc/apt/sources.list";
  const std::string vendor = "/etc/apt/sources.list.d/vendor.sources";
  const std::string ubuntu = "/etc/apt/sources.list.d/ubuntu.sources";
  const std::string no_release =
      "No Release file downloaded \u2014 repository was unreachable, renamed or misconfigured at the last index "
      "refresh";
  json want = json::array({
      {{"severity", "warning"}, {"repo", "http://deb.debian.org/debian"}, {"file", list}, {"issue", no_release}},
      {{"severity", "warning"},
       {"repo", "https://ann:***@private.example.com/apt/"},
       {"file", list},
       {"issue", no_release}},
      {{"severity", "warning"}, {"repo", "http://security.ubuntu.com/ubuntu/"}, {"file", ubuntu}, {"issue", no_release}},
      {{"severity", "warning"},
       {"repo", "https://vendor.example.net/apt"},
       {"file", vendor},
       {"issue", "Signed-By key /usr/share/keyrings/vendor-gone.gpg is missing"}},
      {{"severity", "info"}, {"repo", "https://nokey.example.net/apt"}, {"file", vendor}, {"issue", "No Signed-By key specified"}},
      {{"severity", "info"}, {"repo", "https://nokey.example.net/apt"}, {"file", vendor}, {"issue", "No Signed-By key specified"}},
      {{"severity", "info"},
       {"repo", "http://archive.ubuntu.com/ubuntu noble-updates"},
       {"issue", "Configured 2 times (duplicate entry)"}},
      {{"severity", "info"}, {"repo", "https://nokey.example.net/apt stable"}, {"issue", "Configured 2 times (duplicate entry)"}},
  });
  // The files of sources.list.d come in directory order; the legacy note
  // is always last.
  json got = d["issues"];
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), (json{{"severity", "info"}, {"repo", "-"}, {"issue", "Legacy /etc/apt/trusted.gpg keyring in use (deprecated)"}}));
  got.erase(got.size() - 1);
  auto sorted = [](json a) {
    std::sort(a.begin(), a.end(), [](const json& x, const json& y) { return x.dump() < y.dump(); });
    return a;
  };
  EXPECT_EQ(sorted(got), sorted(want)) << got.dump(1);
  EXPECT_EQ(d["repositories"], software::repos_data(core::Host{.root = root})["repositories"].size());
  EXPECT_EQ(d["repositories"], 17);
}

TEST(repo_health, EmptyAndHostileSources) {
  zorq_test::TempDir root;
  EXPECT_EQ(updates::repo_health_data(core::Host{.root = root.path}),
            (json{{"issues", json::array()}, {"repositories", 0}}));
  // Whatever the entries hold, the checks answer.
  std::mt19937 rng(144);
  const std::vector<json> odd = {nullptr, true, false, 1, "", " ", "http", "https://", "file:", "cdrom:[x]/",
                                 "http://h/ \r\n", "/abs", "deb http://x y z", json::array({"a"}), json::object(),
                                 std::string("\xff\xfe", 2)};
  for (int i = 0; i < 3000; ++i) {
    json row = json::object();
    for (const char* k : {"file", "format", "enabled", "line", "uris", "suites", "signed_by", "types", "components"})
      if (rng() % 2) row[k] = odd[rng() % odd.size()];
    if (rng() % 3 == 0) row["format"] = "deb822";
    json data = {{"repositories", json::array({row, row})}};
    json out = updates::repo_health_of(data, {"x_dists_y_InRelease"}, core::Host{.root = root.path});
    EXPECT_EQ(out["repositories"], 2);
    EXPECT_NO_THROW(out.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  // deb822 with CRLF line ends.
  zorq_test::write_file(root.path / "etc/apt/sources.list.d/crlf.sources",
                        "Types: deb\r\nURIs: https://deb.nodesource.com/node_20.x\r\nSuites: nodistro\r\n"
                        "Signed-By: /usr/share/keyrings/n.gpg\r\n");
  zorq_test::write_file(root.path / "usr/share/keyrings/n.gpg", "");
  zorq_test::write_file(root.path / "var/lib/apt/lists/deb.nodesource.com_node%5f20.x_dists_nodistro_InRelease", "");
  json crlf = updates::repo_health_data(core::Host{.root = root.path});
  EXPECT_EQ(crlf, (json{{"issues", json::array()}, {"repositories", 1}}));
}

}  // namespace
