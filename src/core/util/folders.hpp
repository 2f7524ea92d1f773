#pragma once
// The user, the home folder and the program's configuration and data folders.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace core::util {

// The account the process acts for: the effective user's, unless the
// privileged helper has named its caller (under pkexec the effective user is
// root, but paths under "home" and "another user's process" mean the caller).
std::string current_user();
std::filesystem::path home_dir();
#ifndef _WIN32
uid_t user_id();
// Makes the account of `uid` the one the answers above describe, for the rest
// of the process; false (nothing changed) when no account has that id.
bool act_for_account(uid_t uid);
#endif
// Created (with parents) on every call; failures to create are left to the
// caller's own read or write.
std::filesystem::path config_dir();
std::filesystem::path data_dir();
std::filesystem::path data_subdir(const std::string& name);

// Where a file the package ships with the program is looked for, in order:
// beside the program (a build tree), then the installed library folder;
// never through a search path.
std::vector<std::filesystem::path> shipped_file_candidates(std::string_view name);

// A private folder made by mkdtemp(3), removed with all it holds when this
// goes, on every way out.
class ScratchFolder {
 public:
  // `templ` ends in "XXXXXX"; the errno of mkdtemp when it fails.
  static AppResult<ScratchFolder> make(std::string templ);
  ScratchFolder(ScratchFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFolder(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace core::util
