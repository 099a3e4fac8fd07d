#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvale::testing {

// The real `quorvale --stdio` process on a data directory, for tests that
// check what a caller outside the process sees.
class StdioHost {
 public:
  // `binary` is the host built here unless a test runs another copy (an
  // install tree).
  explicit StdioHost(const std::filesystem::path& data_dir, const std::filesystem::path& binary = QUORVALE_BINARY);
  ~StdioHost();
  StdioHost(const StdioHost&) = delete;
  StdioHost& operator=(const StdioHost&) = delete;

  // Sends one raw line and returns the one answer line.
  std::string send_line(const std::string& line);
  // Sends {"id", "cmd", "args"} and returns the parsed answer.
  nlohmann::json request(const std::string& command, const nlohmann::json& args = nlohmann::json::object());

  // Closes stdin, waits for the exit; returns the exit status.
  int finish();
  // Everything written to stderr (complete after finish()).
  std::string stderr_text();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::filesystem::path stderr_file_;
  std::string pending_;
  int next_id_ = 1;
  int exit_status_ = -1;
};

}  // namespace quorvale::testing
