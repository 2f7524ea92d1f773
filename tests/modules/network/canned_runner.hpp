#pragma once
// A stand-in host for the network tests: answers from a table of command
// lines and one of transfers ("GET https://..."), records every call, and
// reports a program with no answer as not installed, as the real runner does.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/prefs.hpp"
#include "core/exec.hpp"
#include "core/host.hpp"
#include "core/util/folders.hpp"
#include "modules/network/probe.hpp"
#include "support/fixtures.hpp"

namespace net_canned {

struct Call {
  std::string line;  // program and arguments joined by blanks
  std::chrono::nanoseconds timeout{};
};

inline core::exec::CommandOutput out(std::string stdout_text, int code = 0, std::string stderr_text = "") {
  core::exec::CommandOutput o;
  o.out = std::move(stdout_text);
  o.err = std::move(stderr_text);
  o.code = code;
  return o;
}

struct Canned {
  // Keyed by a command line, or by its start up to a blank (the program
  // alone answers any arguments); the longest key that fits wins.
  std::map<std::string, core::AppResult<core::exec::CommandOutput>> answers;
  // Programs that exist without an answer of their own.
  std::set<std::string> installed;
  std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
  // Called with each command line before it is answered.
  std::function<void(const std::string&)> on_call;
  // Transfers by "METHOD URL"; one without an answer finds nothing there.
  std::map<std::string, core::net::Reply> transfers;
  // Whether the HTTP client is there; true once a transfer is answered.
  bool client = false;
  // The bodies the transfers sent, in order.
  std::shared_ptr<std::vector<std::string>> sent = std::make_shared<std::vector<std::string>>();

  void answer_transfer(const std::string& key, core::net::Reply r) {
    transfers.insert_or_assign(key, std::move(r));
    client = true;
  }

  void answer(const std::string& key, core::AppResult<core::exec::CommandOutput> r) {
    answers.insert_or_assign(key, std::move(r));
  }

  core::Host host() const {
    auto table = answers;
    auto log = calls;
    auto have = installed;
    auto hook = on_call;
    core::Host r;
    r.runner = [table, log, hook](std::string_view program, const std::vector<std::string>& args,
                                  std::chrono::nanoseconds timeout,
                                  const core::exec::RunOptions&) -> core::AppResult<core::exec::CommandOutput> {
      std::string line(program);
      for (const auto& a : args) line += " " + a;
      log->push_back({line, timeout});
      if (hook) hook(line);
      const core::AppResult<core::exec::CommandOutput>* best = nullptr;
      size_t best_size = 0;
      for (const auto& [key, value] : table)
        if ((line == key || line.starts_with(key + " ")) && key.size() >= best_size) {
          best = &value;
          best_size = key.size();
        }
      if (best) return *best;
      return core::AppError::make(core::ErrorCode::MissingDependency, fmt::format("'{}' is not installed", program));
    };
    r.tool_lookup = [table, have](std::string_view program) -> std::optional<std::string> {
      const std::string name(program);
      if (have.count(name)) return name;
      for (const auto& [key, _] : table)
        if (key == name || key.starts_with(name + " ")) return name;
      return std::nullopt;
    };
    auto fetched = transfers;
    auto bodies = sent;
    r.fetcher = [fetched, log, bodies](const core::net::Request& request) {
      std::string line = request.method + " " + request.url;
      log->push_back({line, request.timeout});
      bodies->push_back(request.body.value_or(""));
      if (auto it = fetched.find(line); it != fetched.end()) return it->second;
      core::net::Reply none;
      none.failure = core::net::Failure::Connect;
      none.error = "Could not resolve host";
      return none;
    };
    r.fetch_available = [has = client] { return has; };
    return r;
  }

  bool ran(const std::string& program) const {
    for (const auto& c : *calls)
      if (c.line == program || c.line.starts_with(program + " ")) return true;
    return false;
  }
  const Call* call_of(const std::string& program) const {
    for (const auto& c : *calls)
      if (c.line == program || c.line.starts_with(program + " ")) return &c;
    return nullptr;
  }
};

// The local-only preference on while it lives.
struct LocalOnly {
  std::filesystem::path settings = core::util::config_dir() / "settings.json";
  LocalOnly() {
    zorq_test::write_file(settings, R"({"local_only": true})");
    app::drop_cached_prefs();
  }
  ~LocalOnly() {
    std::filesystem::remove(settings);
    app::drop_cached_prefs();
  }
  LocalOnly(const LocalOnly&) = delete;
  LocalOnly& operator=(const LocalOnly&) = delete;
};

}  // namespace net_canned
