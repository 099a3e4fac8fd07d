/*
 * Runs a host binary as a child process and trades lines with it over two pipes, with its stderr
 * going to a file. request() wraps send_line(), which blocks until one whole answer line has
 * arrived. finish() ends the exchange, and the destructor calls it when the test has not.
 */
#include "testing/stdio_host.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvale::testing {

StdioHost::StdioHost(const std::filesystem::path& data_dir, const std::filesystem::path& binary) {
  // Beside the data directory, not in it, so the host does not find a foreign file there.
  stderr_file_ = data_dir.parent_path() / (data_dir.filename().string() + ".stderr");
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    int err = open(stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    close(in_pipe[1]);
    close(out_pipe[0]);
    setenv("QUORVALE_DATA_DIR", data_dir.c_str(), 1);
    execl(binary.c_str(), binary.c_str(), "--stdio", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the parent's exit handlers copied by fork.
    _exit(127);
  }
  // While the parent held the child's write end open, read() would never report end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
}

StdioHost::~StdioHost() {
  if (exit_status_ < 0) finish();
  std::error_code ignored;
  std::filesystem::remove(stderr_file_, ignored);
}

std::string StdioHost::send_line(const std::string& line) {
  std::string out = line + "\n";
  for (size_t sent = 0; sent < out.size();) {
    ssize_t n = write(to_child_, out.data() + sent, out.size() - sent);
    if (n <= 0) throw std::runtime_error("write to host failed");
    sent += static_cast<size_t>(n);
  }
  // One read may bring part of a line or more than one; the rest waits in pending_ for the next
  // call.
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return answer;
    }
    char buffer[65536];
    ssize_t n = read(from_child_, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("host closed its output");
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

nlohmann::json StdioHost::request(const std::string& command, const nlohmann::json& args) {
  nlohmann::json line = {{"id", next_id_++}, {"cmd", command}, {"args", args}};
  return nlohmann::json::parse(send_line(line.dump()));
}

int StdioHost::finish() {
  if (exit_status_ >= 0) return exit_status_;
  // Must precede waitpid, since end of input is what tells the child to stop.
  close(to_child_);
  int status = 0;
  waitpid(pid_, &status, 0);
  close(from_child_);
  // Death by signal 9 gives 137.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_status_;
}

std::string StdioHost::stderr_text() {
  std::ifstream in(stderr_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quorvale::testing
