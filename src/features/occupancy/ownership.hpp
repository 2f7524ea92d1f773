#pragma once
// Who owns the files under a folder.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "core/util/walk_skips.hpp"
#include "modules/users/host.hpp"

namespace occupancy {

using users::Host;

struct OwnerCount {
  uint64_t items = 0;  // entries of every kind
  uint64_t size = 0;   // bytes of regular files
};

struct OwnershipWalk {
  std::map<uint32_t, OwnerCount> owners;
  // Entries of an owner other than the one asked about, in walk order; the
  // path made valid UTF-8 (U+FFFD for what is not).
  std::vector<std::pair<std::string, uint32_t>> others;
  uint64_t taken = 0;             // entries met, those whose metadata failed included
  core::util::WalkSkips skipped;  // folders it could not enter, entries it could not read
};

struct WalkLimits {
  uint64_t max_entries = 500000;
  size_t max_listed = 200;
};

// Walks a folder (a link to one is walked as that folder): the folder
// itself, then everything below it, without following links or leaving its
// filesystem. Paths are written from `start` as given. No depth limit: the
// walk holds a bounded number of descriptors whatever the depth. When
// `listed_unless` is set, entries of any other owner are listed.
OwnershipWalk walk_owners(const std::string& start, std::optional<uint32_t> listed_unless,
                          const WalkLimits& limits = {});

// {"items", "owner", "size"}.
core::json owner_row(std::string owner, const OwnerCount& count);

// "users.ownership": "unsupported" with "Choose a folder" for anything but an
// absolute path of an existing folder.
core::Envelope ownership(const Host& host, std::string_view path);

}  // namespace occupancy
