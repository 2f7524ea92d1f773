// A run's standard output as verification reads it: trimmed, errors passed on.
#include <gtest/gtest.h>

#include "actions/verify.hpp"

TEST(VerifyStdoutText, TrimsOutputAndPassesErrorsOn) {
  core::exec::CommandOutput out{" \n value with  blanks \t\n", "", 0};
  auto text = actions::verify::stdout_text("file", out);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "value with  blanks");
  auto failed = actions::verify::stdout_text(
      "file",
      core::AppResult<core::exec::CommandOutput>(core::AppError::make(core::ErrorCode::MissingDependency, "gone")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "gone");
  EXPECT_EQ(failed.error().code, core::ErrorCode::MissingDependency);
  // Plausible output from a program that failed is not an answer.
  auto exited = actions::verify::stdout_text("file", core::exec::CommandOutput{"ASCII text\n", "file: broken\n", 3});
  ASSERT_FALSE(exited);
  EXPECT_EQ(exited.error().code, core::ErrorCode::CommandFailed);
  EXPECT_EQ(exited.error().message, "file exited with code 3");
  EXPECT_EQ(exited.error().detail, "file: broken");
}
