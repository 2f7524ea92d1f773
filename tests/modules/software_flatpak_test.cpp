// The Flatpak queries: rows from flatpak's columns and the handlers with
// flatpak as a fake tool (or absent).
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/software/flatpak.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
const std::string kFlatpakGimp =
    "org.gimp.GIMP\tGNU Image Manipulation Program\t2.10.38\tstable\tflathub\tsystem\t325.8 MB\tx86_64\t"
    "app/org.gimp.GIMP/x86_64/stable";
}  // namespace

TEST(SoftwareFlatpakRows, NineFieldsOrNothingRemotesAlwaysARow) {
  EXPECT_EQ(software::flatpak_row(kFlatpakGimp),
            (json{{"name", "org.gimp.GIMP"}, {"title", "GNU Image Manipulation Program"}, {"version", "2.10.38"},
                  {"branch", "stable"}, {"origin", "flathub"}, {"installation", "system"}, {"size_text", "325.8 MB"},
                  {"arch", "x86_64"}, {"ref", "app/org.gimp.GIMP/x86_64/stable"}, {"source", "flatpak"}}));
  EXPECT_EQ(software::flatpak_row(kFlatpakGimp + "\textra")->at("ref"), "app/org.gimp.GIMP/x86_64/stable");
  EXPECT_EQ(software::flatpak_row("\t\t\t\t\t\t\t\t")->at("name"), "");  // empty fields count
  EXPECT_EQ(software::flatpak_row("a\tb\tc\td\te\tf\tg\th"), std::nullopt);
  EXPECT_EQ(software::flatpak_row(""), std::nullopt);
  EXPECT_EQ(software::flatpak_row("Application ID"), std::nullopt);

  EXPECT_EQ(software::flatpak_remote_row("flathub\tFlathub\thttps://dl.flathub.org/repo/\tsystem"),
            (json{{"name", "flathub"}, {"title", "Flathub"}, {"url", "https://dl.flathub.org/repo/"},
                  {"options", "system"}}));
  EXPECT_EQ(software::flatpak_remote_row("flathub"),
            (json{{"name", "flathub"}, {"title", nullptr}, {"url", nullptr}, {"options", nullptr}}));
  EXPECT_EQ(software::flatpak_remote_row(""),
            (json{{"name", ""}, {"title", nullptr}, {"url", nullptr}, {"options", nullptr}}));
  EXPECT_EQ(software::flatpak_remote_row("a\t\tu")["title"], "");
}

TEST(SoftwareFlatpakQueries, WithoutFlatpakEveryQueryIsMissingFirst) {
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  for (const json& r : {software::flatpaks(none.host()).value, software::flatpak_remotes(none.host()).value,
                        software::flatpak_permissions(none.host(), "x").value,
                        software::flatpak_permissions(none.host(), "org.a.B").value}) {
    EXPECT_EQ(r["_availability"]["status"], "missing_dependency");
    EXPECT_EQ(r["_availability"]["reason"], "flatpak is not installed. Install with: sudo apt install flatpak");
    EXPECT_EQ(r["data"], nullptr);
  }
}

TEST(SoftwareFlatpakQueries, ListsAndPermissionsFromTheTool) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("flatpak",
            "case \"$1\" in\n"
            "list) printf '%s\\n' 'org.gimp.GIMP\tGIMP\t2.10\tstable\tflathub\tsystem\t325.8 MB\tx86_64\tapp/x' "
            "'short\tline\tof\teight\tfields\tonly\there\tx' '' ;;\n"
            "remotes) printf 'flathub\\tFlathub\\thttps://dl.flathub.org/repo/\\tsystem\\n\\nbare\\n' ;;\n"
            "info) printf '[Context]\\nshared=network;ipc;\\n' ;;\n"
            "override) echo 'failed' >&2; exit 1 ;;\n"
            "esac\n");
  json list = software::flatpaks(tools.host()).value;
  EXPECT_EQ(list["_availability"]["status"], "available");
  ASSERT_EQ(list["data"].size(), 1u) << list;
  EXPECT_EQ(list["data"][0]["size_text"], "325.8 MB");

  json remotes = software::flatpak_remotes(tools.host()).value["data"];
  ASSERT_EQ(remotes.size(), 3u);
  EXPECT_EQ(remotes[0]["url"], "https://dl.flathub.org/repo/");
  EXPECT_EQ(remotes[1]["name"], "");
  EXPECT_EQ(remotes[2]["name"], "bare");

  for (const char* bad : {"x", "--help", "a b", "-org.a.B", "org.a", "org.a.B;rm", ""}) {
    json r = software::flatpak_permissions(tools.host(), bad).value;
    EXPECT_EQ(r["_availability"]["status"], "unsupported") << bad;
    EXPECT_EQ(r["_availability"]["reason"], "Invalid app id") << bad;
  }
  EXPECT_EQ(tools.calls(),
            "flatpak list --columns=application,name,version,branch,origin,installation,size,arch,ref\n"
            "flatpak remotes --columns=name,title,url,options\n");

  json perms = software::flatpak_permissions(tools.host(), "org.gimp.GIMP").value;
  EXPECT_EQ(perms["_availability"]["status"], "available");
  EXPECT_EQ(perms["data"], (json{{"permissions", "[Context]\nshared=network;ipc;\n"}, {"user_overrides", ""}}));
  EXPECT_NE(tools.calls().find("flatpak info --show-permissions org.gimp.GIMP\n"
                               "flatpak override --user --show org.gimp.GIMP\n"),
            std::string::npos);
}
