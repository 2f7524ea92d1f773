#pragma once
// The size breakdown of a folder down to three levels, on up to eight
// worker threads.
#include <cstdint>
#include <string>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/storage/scan.hpp"

namespace storage {

// "storage.analyze": depth 0 is 1, above 3 is 3.
core::Envelope analyze(const std::string& path, uint64_t depth);
core::Envelope analyze_in(const std::string& path, uint64_t depth, const ScanLimits& limits);

// The node of one path with `remaining` levels still listed; a virtual root,
// or a folder on procfs, sysfs or devtmpfs, is a summed node of nothing.
core::json node(const std::string& path, uint64_t remaining, const ScanLimits& limits = {});

// Lengths count in whole 512-byte units.
uint64_t round512(uint64_t n);

// How storage.analyze splits n entries: consecutive chunks of max(1, ⌈n/8⌉).
size_t chunk_size(size_t n);

}  // namespace storage
