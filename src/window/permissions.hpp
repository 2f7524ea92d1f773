#pragma once
// Which permission requests of the web view are granted: the camera preview
// test of the Devices page is the only thing the front end asks for, so a
// request is allowed only when it is that one.
#include <string_view>

#include "window/context.hpp"

namespace window {

struct PermissionAsk {
  bool user_media = false;  // a capture request (camera or microphone)
  bool video = false;
  bool audio = false;
  bool from_main_view = false;
  std::string_view page_uri;  // the asking view's current page
};

// Video without audio, asked by the main window while it shows the app's own
// page. A microphone, screen, location or notification request, another
// window's or a foreign page's, is refused.
inline bool permission_allowed(const PermissionAsk& ask) {
  return ask.user_media && ask.video && !ask.audio && ask.from_main_view && is_app_uri(ask.page_uri);
}

}  // namespace window
