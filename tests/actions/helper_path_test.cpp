/*
 * Checks which helper path is chosen as files appear in a temporary folder, and which error comes
 * back when there is none. The files are empty, so the choice cannot rest on their content.
 */
#include <gtest/gtest.h>

#include "actions/exec.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;

// The steps build on each other: neither file exists, then only the one beside the executable,
// then both, which shows that the installed one wins.
TEST(HelperPath, InstalledFirstThenBesideTheExecutable) {
  zorq_test::TempDir dir;
  fs::path installed = dir.path / "usr/lib/zerlap-orvan/zorq-helper";
  fs::path exe = dir.path / "build/zerlap-orvan";
  fs::path beside = dir.path / "build/zorq-helper";

  auto none = actions::exec::helper_path_from(installed, exe);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, core::ErrorCode::NotAvailable);
  EXPECT_EQ(none.error().message, "Privileged helper not installed");
  EXPECT_TRUE(none.error().recovery.has_value());
  EXPECT_FALSE(none.error().detail.has_value());

  zorq_test::write_file(beside, "");
  EXPECT_EQ(actions::exec::helper_path_from(installed, exe).value(), beside.string());

  zorq_test::write_file(installed, "");
  EXPECT_EQ(actions::exec::helper_path_from(installed, exe).value(), installed.string());
  // The installed helper does not depend on finding the executable.
  EXPECT_EQ(actions::exec::helper_path_from(installed, core::AppError::invalid("x")).value(), installed.string());
}

TEST(HelperPath, UnknownExecutablePassesItsErrorOn) {
  zorq_test::TempDir dir;
  // With nothing installed the executable's place is needed, so its own error comes back:
  // NotFound, not the NotAvailable of a missing helper.
  auto r = actions::exec::helper_path_from(dir.path / "absent",
                                           core::AppError::from_errno(ENOENT));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::NotFound);
}
