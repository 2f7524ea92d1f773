#pragma once
// The user, the home folder and the program's configuration and data folders.
#include <filesystem>
#include <string>

namespace core::util {

std::string current_user();
std::filesystem::path home_dir();
// Created (with parents) on every call; failures to create are left to the
// caller's own read or write.
std::filesystem::path config_dir();
std::filesystem::path data_dir();
std::filesystem::path data_subdir(const std::string& name);

}  // namespace core::util
