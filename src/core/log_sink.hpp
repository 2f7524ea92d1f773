#pragma once
// The file writer behind the log: "<mode>.log.<YYYY-MM-DD>" by the UTC date of
// each line, appended, a new file from the first line of a new UTC day. Old
// files are never deleted here. Only log.cpp and tests include this.
#include <filesystem>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace core::log {

// The facade's logger carries "target: message" in its payload; any other
// spdlog logger's lines get its name as their target.
inline constexpr const char* kFacadeLogger = "zorq-facade";

class DayFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens today's file at once; throws spdlog::spdlog_ex when it cannot.
  DayFileSink(std::filesystem::path folder, std::string mode);
  ~DayFileSink() override;

  // One line as the file holds it, line feed included.
  static std::string format_line(const spdlog::details::log_msg& msg);
  static std::string utc_date(spdlog::log_clock::time_point t);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  bool open_for(const std::string& date, std::string* why = nullptr);

  std::filesystem::path folder_;
  std::string mode_;
  std::string date_;
  int fd_ = -1;
};

}  // namespace core::log
