/*
 * Declares the functions that answer automation requests and the table that binds them to their
 * names. Those that can refuse, for instance over an unknown id, return an `AppResult`; the others
 * answer directly.
 */
#pragma once
// The "automation." queries and the module's rows.
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/automation.hpp"
#include "modules/row.hpp"

namespace automation {

core::AppResult<core::Envelope> remove(const std::string& id);  // "automation.delete"
core::AppResult<core::Envelope> toggle(const core::Host& host, const std::string& id, bool enabled);
core::AppResult<core::Envelope> run_now(const std::string& id);
core::AppResult<core::Envelope> approve(const std::string& id, bool approve);
core::Envelope events();
core::Envelope upcoming(const core::Host& host);
// Takes the rules and the time as arguments, so it reads neither store nor clock itself.
core::json upcoming_items(const std::vector<core::store::Automation>& rules, std::chrono::sys_seconds now);
core::json templates();

std::span<const modules::QueryRow> queries();

}  // namespace automation
