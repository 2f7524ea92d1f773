#pragma once
// The constant description of the window application: identity, the two
// windows, the page policy and the embedded front end.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "window/assets.hpp"

namespace window {

struct Identity {
  std::string product_name;
  std::string version;  // the build's version
  std::string identifier;
  std::string description;
  std::string package_name;
  std::vector<std::string> authors;
};

struct WindowConfig {
  std::string label;
  std::string page;  // path in the asset table
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;  // 0: none
  bool centered = true;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool focus = true;
};

struct AppContext {
  Identity identity;
  std::string dev_url;        // development front end
  std::string frontend_dist;  // build output, relative to the program's sources
  std::vector<WindowConfig> windows;  // "main" first
  std::vector<assets::CspDirective> csp;
  const assets::AssetTable* assets = nullptr;

  const WindowConfig* window(std::string_view label) const;
};

// Scheme and origin under which the shell serves the embedded pages.
inline constexpr std::string_view kAppScheme = "zorq";
inline constexpr std::string_view kAppOrigin = "zorq://app";
// True for a URI of the app's own origin ("zorq://app/…").
bool is_app_uri(std::string_view uri);
// The URI of a page of the asset table.
std::string app_uri(std::string_view page);

AppContext build_context(const assets::AssetTable& table);

// Runs `build` on a thread with an 8 MiB stack and waits for it. A build that
// fails ends the process with status 101 after one line on standard error.
AppContext build_context_on_own_thread(const std::function<AppContext()>& build);

}  // namespace window
