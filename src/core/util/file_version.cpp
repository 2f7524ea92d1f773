/*
 * Condenses one stat call into a comparable value, with the modification time folded into a single
 * nanosecond count.
 */
#include "core/util/file_version.hpp"

#include <sys/stat.h>

namespace core::util {

FileVersion file_version(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace core::util
