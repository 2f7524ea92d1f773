// A run's standard output as verification reads it: trimmed, errors passed on.
#include <gtest/gtest.h>

#include "actions/verify.hpp"

TEST(VerifyStdoutText, TrimsOutputAndPassesErrorsOn) {
  core::exec::CommandOutput out{" \n value with  blanks \t\n", "ignored", 3};
  auto text = actions::verify::stdout_text(out);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "value with  blanks");
  auto failed = actions::verify::stdout_text(
      core::AppResult<core::exec::CommandOutput>(core::AppError::make(core::ErrorCode::MissingDependency, "gone")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "gone");
  EXPECT_EQ(failed.error().code, core::ErrorCode::MissingDependency);
}
