#pragma once
// Environment settings meant for the web processes alone. They reach them
// by being set in this process before WebKit starts one; programs started
// from the window get the environment back as it was.
#include <gio/gio.h>
#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace window {

// What the policy changed in this process's environment: the settings are
// meant for our own web processes, so programs started from the window (the
// desktop's browser for a link) get the environment as it was.
struct EnvChange {
  std::string name;
  std::optional<std::string> before;
};

inline std::vector<EnvChange>& env_changes() {
  static std::vector<EnvChange> changes;
  return changes;
}

inline void set_env_for_web(const char* name, const std::string& value) {
  const char* had = g_getenv(name);
  env_changes().push_back({name, had ? std::optional<std::string>(had) : std::nullopt});
  g_setenv(name, value.c_str(), TRUE);
}

// The user's own value of a setting stays: ours is only a default.
inline void default_for_web(const char* name, const std::string& value) {
  if (!g_getenv(name)) set_env_for_web(name, value);
}

// A setting the program made before this module loaded, from nothing.
inline void note_set_for_web(const char* name) { env_changes().push_back({name, std::nullopt}); }

inline void undo_env_changes(GAppLaunchContext* launch) {
  for (const auto& c : env_changes()) {
    if (c.before)
      g_app_launch_context_setenv(launch, c.name.c_str(), c.before->c_str());
    else
      g_app_launch_context_unsetenv(launch, c.name.c_str());
  }
}

}  // namespace window
