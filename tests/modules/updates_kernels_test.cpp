// Installed kernels from a dpkg-query listing, boot images of a fixture root,
// and the whole data object with dpkg-query and apt-cache as fake tools.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/updates/kernels.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {
// Each row tries one rule of kernel_rows. The ii and hi rows with a versioned name and four
// tab-separated fields survive. The metapackage linux-image-generic, the rc row, the row with an
// empty name, the row with no size field and the bare "i" are dropped. A bad size costs only the
// size, not the row: "abc" gives 0, while "+2" followed by a carriage return still reads as 2. The
// last size is 2^54, so multiplying it by 1024 would reach 2^64, one past a 64-bit integer, and 0
// is expected.
const char* const kKernelListing =
    "ii \tlinux-image-6.8.0-45-generic\t6.8.0-45.45\t14536\n"
    "ii \tlinux-image-6.8.0-47-generic\t6.8.0-47.47\tabc\n"
    "hi \tlinux-image-6.8.0-40-generic\t6.8.0-40.40\t+2\r\n"
    "ii \tlinux-image-generic\t6.8.0-47.47\t20\n"
    "rc \tlinux-image-6.5.0-1-generic\t6.5.0-1.1\t100\n"
    "ii \t\t1.2.3\t5\n"
    "ii \tlinux-image-6.9.0-1-generic\t6.9.0\n"
    "ii \tlinux-image-7.0.0-1-generic\t7.0\t18014398509481984\n"
    "i\n";
}  // namespace

TEST(UpdatesKernels, RowsOfInstalledImagesOnly) {
  // Rows keep the order of the listing, and sizes turn from KiB into bytes, so "+2" becomes 2048.
  const json want = json::array({
      {{"package", "linux-image-6.8.0-45-generic"},
       {"running", true},
       {"size", 14536u * 1024},
       {"version", "6.8.0-45.45"}},
      {{"package", "linux-image-6.8.0-47-generic"}, {"running", false}, {"size", 0}, {"version", "6.8.0-47.47"}},
      {{"package", "linux-image-6.8.0-40-generic"}, {"running", false}, {"size", 2048}, {"version", "6.8.0-40.40"}},
      {{"package", "linux-image-7.0.0-1-generic"}, {"running", false}, {"size", 0}, {"version", "7.0"}},
  });
  // The release is matched against the package name behind "linux-image-", so only the
  // 6.8.0-45-generic row is running.
  EXPECT_EQ(updates::kernel_rows(kKernelListing, "6.8.0-45-generic"), want);
  // An unknown running release marks nothing as running.
  for (const auto& row : updates::kernel_rows(kKernelListing, "")) EXPECT_EQ(row["running"], false);

  // Each record's target version is its position plus one, so the surviving "1" and "5" show which
  // records were kept and that their order holds. A linux- prefix is not enough: linux-libc-dev
  // and linux-perf are left out.
  std::vector<updates::UpgradablePackage> records(5);
  const char* names[] = {"linux-image-generic", "libc6", "linux-libc-dev", "linux-perf", "linux-headers-amd64"};
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].name = names[i];
    records[i].to = std::to_string(i + 1);
  }
  EXPECT_EQ(updates::kernel_updates(records), json::array({{{"name", "linux-image-generic"}, {"to", "1"}},
                                                           {{"name", "linux-headers-amd64"}, {"to", "5"}}}));
}

TEST(UpdatesKernels, DataObject) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "proc/sys/kernel/osrelease", "6.8.0-45-generic\n");
  // Only names that go on after "vmlinuz-" count, which rules out the bare vmlinuz, vmlinuz.old
  // and the initrd.
  for (const char* name : {"vmlinuz-6.8.0-45-generic", "vmlinuz-6.8.0-47-generic", "vmlinuz", "vmlinuz.old",
                           "initrd.img-6.8.0-45-generic"})
    zorq_test::write_file(root.path / "boot" / name, "");
  // A directory with a matching name is expected in the result too, since the name alone decides.
  std::filesystem::create_directories(root.path / "boot/vmlinuz-dir");

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("dpkg-query", kKernelListing);
  tools.prints("apt-cache", "linux-generic:\n  Installed: 6.8.0-47.47\n");
  std::vector<updates::UpgradablePackage> pending(1);
  pending[0].name = "linux-image-6.8.0-48-generic";
  pending[0].to = "6.8.0-48.48";
  // The autoremove list mixes a kernel with libfoo1, and only the kernel may come back as
  // removable.
  auto d = updates::kernels_data(tools.host(root.path), {"linux-image-6.8.0-40-generic", "libfoo1"}, pending);

  EXPECT_EQ(d["running"], "6.8.0-45-generic");
  EXPECT_EQ(d["installed"].size(), 4u);
  EXPECT_EQ(d["installed"][0]["running"], true);
  EXPECT_EQ(d["removable_by_autoremove"], json({"linux-image-6.8.0-40-generic"}));
  EXPECT_EQ(d["pending_updates"], json::array({{{"name", "linux-image-6.8.0-48-generic"}, {"to", "6.8.0-48.48"}}}));
  EXPECT_EQ(d["metapackages"], "linux-generic:\n  Installed: 6.8.0-47.47\n");
  auto images = d["boot_images"].get<std::vector<std::string>>();
  // Sorting keeps the check independent of the order in which the images are returned.
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::string>{"vmlinuz-6.8.0-45-generic", "vmlinuz-6.8.0-47-generic", "vmlinuz-dir"}));
  EXPECT_EQ(d["policy"],
            "Kernel cleanup uses APT autoremove, which always keeps the running kernel and the most recent previous "
            "kernel as a recovery option.");
  const std::string calls = tools.calls();
  // The tabs and the newline are real characters inside the format argument, and its four fields
  // stand in the column order that kKernelListing uses.
  EXPECT_NE(
      calls.find("dpkg-query -W -f=${db:Status-Abbrev}\t${Package}\t${Version}\t${Installed-Size}\n linux-image-*"),
      std::string::npos)
      << calls;
  EXPECT_NE(calls.find("apt-cache policy linux-generic linux-generic-hwe-24.04\n"), std::string::npos);

  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir empty;
  // With no tool output and an empty root, the object still has its keys, holding empty strings
  // and arrays rather than nulls.
  auto e = updates::kernels_data(none.host(empty.path), {}, {});
  EXPECT_EQ(e["running"], "");
  EXPECT_EQ(e["installed"], json::array());
  EXPECT_EQ(e["metapackages"], "");
  EXPECT_EQ(e["boot_images"], json::array());
}
