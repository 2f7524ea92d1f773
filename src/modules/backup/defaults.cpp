/*
 * Gives the mode under which rsync_link_base picks the newest snapshot.
 */
#include "modules/backup/defaults.hpp"

namespace backup {
std::string default_mode() { return "incremental"; }
}  // namespace backup
