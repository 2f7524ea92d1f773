// Podman through a fake podman: its rows, its image count, and its failures;
// random text through its readers keeps their shapes.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "modules/containers/podman.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {

using nlohmann::json;
const json& podman_data(const core::Envelope& e) { return e.value.at("data"); }
std::string podman_status(const core::Envelope& e) { return e.value.at("_availability").at("status"); }
std::string podman_reason(const core::Envelope& e) { return e.value.at("_availability").value("reason", ""); }

TEST(PodmanReaders, RandomTextKeepsShapes) {
  std::mt19937_64 rng(47);
  const std::string alphabet = "ab :\"{}\r\n\t-é\xff";
  for (int i = 0; i < 3000; ++i) {
    const std::string text = zorq_test::random_text(rng, alphabet, 80);
    auto podman = containers::podman_rows(text);
    EXPECT_TRUE(podman.is_array());
    auto count = containers::podman_image_count(text);
    EXPECT_TRUE(count.is_null() || count.is_number_unsigned());
  }
}

TEST(PodmanQuery, RowsImagesAndFailures) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  EXPECT_EQ(podman_status(containers::podman(tools.host())), "missing_dependency");
  EXPECT_EQ(podman_reason(containers::podman(tools.host())),
            "podman is not installed. Install with: sudo apt install podman");

  tools.add("podman", "echo 'Error: cannot connect to the socket' >&2\necho 'second line' >&2\nexit 125\n");
  auto failed = containers::podman(tools.host());
  EXPECT_EQ(podman_status(failed), "unsupported");
  EXPECT_EQ(podman_reason(failed), "podman ps failed: Error: cannot connect to the socket");
  EXPECT_TRUE(podman_data(failed).is_null());
  EXPECT_EQ(tools.calls(), "podman ps -a --format json\n");  // the images are not asked

  tools.add("podman", "exit 3\n");
  EXPECT_EQ(podman_reason(containers::podman(tools.host())), "podman ps failed: ");

  tools.add("podman",
            "case \"$1\" in\n"
            "  ps) echo ' [{\"Id\":\"0123456789abcdef\",\"Names\":[\"/web\"],\"Created\":-5},\"x\"] ';;\n"
            "  images) echo '[]';;\n"
            "esac\n");
  auto e = containers::podman(tools.host());
  ASSERT_EQ(podman_status(e), "available");
  EXPECT_EQ(podman_data(e)["images"], 0);
  EXPECT_EQ(podman_data(e)["rootless"], true);
  const json& rows = podman_data(e)["containers"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], "0123456789ab");
  EXPECT_EQ(rows[0]["name"], "/web");
  EXPECT_EQ(rows[0]["created"], "-5");
  EXPECT_EQ(rows[1]["id"], nullptr);

  tools.add("podman", "case \"$1\" in ps) ;; images) echo '{\"n\":1}';; esac\n");
  e = containers::podman(tools.host());
  EXPECT_EQ(podman_data(e)["containers"], json::array());
  EXPECT_EQ(podman_data(e)["images"], nullptr);

  // An image list from a failed run counts no images.
  tools.add("podman", "case \"$1\" in ps) echo '[]';; images) echo '[{\"Id\":\"a\"}]'; exit 125;; esac\n");
  e = containers::podman(tools.host());
  ASSERT_EQ(podman_status(e), "available");
  EXPECT_EQ(podman_data(e)["images"], nullptr);
}

}  // namespace
