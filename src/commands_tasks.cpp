// The synchronous commands: the task registry and the front end's error report.
#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "core/log.hpp"
#include "core/util/redact.hpp"

namespace zorq::commands {

void log_ui_error(const std::string& message, const std::optional<std::string>& context) {
  std::string redacted = core::util::redact(message);
  // The context is redacted too: it is page text and may carry a secret.
  ZLOG_ERROR("zorq", "ui error: {} ({})", escape_controls(redacted),
             escape_controls(core::util::redact(context.value_or(""))));
}

}  // namespace zorq::commands
