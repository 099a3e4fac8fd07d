#include "http_get.hpp"
#include "running_server.hpp"
#include "test_client.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <regex>

namespace quorvale::signal::testing {
namespace {

json health(std::uint16_t port) {
  auto response = http_get(port, "/health");
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response[boost::beast::http::field::access_control_allow_origin], "*");
  EXPECT_EQ(response[boost::beast::http::field::content_type], "application/json");
  return json::parse(response.body());
}

TEST(Health, CountsProvenIdentities) {
  RunningServer server;
  EXPECT_EQ(health(server.port()), (json{{"nodes", 1}, {"peers", 0}}));

  auto ann = TestIdentity::from_seed(0x10);
  TestClient laptop(server.port());
  laptop.join(ann, "laptop");
  TestClient phone(server.port());
  phone.join(ann, "phone");
  TestClient unproven(server.port());
  unproven.register_as(TestIdentity::from_seed(0x20));
  TestClient bob(server.port());
  bob.join(TestIdentity::from_seed(0x30));
  EXPECT_EQ(health(server.port()), (json{{"nodes", 1}, {"peers", 2}}));
}

TEST(Health, OtherPathsAreNotFound) {
  RunningServer server;
  EXPECT_EQ(http_get(server.port(), "/").result_int(), 404);
  EXPECT_EQ(http_get(server.port(), "/healthz").result_int(), 404);
  EXPECT_EQ(http_get(server.port(), "/health?probe=1").result_int(), 200);
}

// The shipped binary: command line, ready line, logs and a clean stop.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(QUORVALE_SIGNAL_BINARY)};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_) fclose(output_);
  }

  // Reads lines until one matches; the server flushes every line it logs.
  std::smatch wait_for_line(const std::regex& pattern, std::string& line) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, output_) != nullptr) {
      line = buffer;
      std::smatch match;
      if (std::regex_search(line, match, pattern)) return match;
    }
    throw std::runtime_error("server output ended without the expected line");
  }

  int terminate() {
    kill(pid_, SIGTERM);
    return wait_exit();
  }

  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

TEST(ServerBinary, AnnouncesItsPortServesAndStopsCleanly) {
  ServerProcess process({"--port", "0", "--ping-interval", "1", "--public-url", "wss://signal.example"});
  std::string line;
  auto ready = process.wait_for_line(std::regex(R"(listening on ws://127\.0\.0\.1:(\d+))"), line);
  auto port = static_cast<std::uint16_t>(std::stoi(ready[1].str()));
  ASSERT_NE(port, 0);
  EXPECT_EQ(health(port), (json{{"nodes", 1}, {"peers", 0}}));
  {
    TestClient client(port);
    process.wait_for_line(std::regex(R"(connect #\d+ from 127\.0\.0\.1:\d+)"), line);
    auto list = client.join(TestIdentity::from_seed(0x10));
    EXPECT_EQ(list["peers"], json::array());
    auto map = client.receive_type("network-map");
    ASSERT_TRUE(map);
    EXPECT_EQ((*map)["topology"]["servers"][0]["url"], "wss://signal.example");
    EXPECT_TRUE(client.receive_type("ping", 3s));
  }
  process.wait_for_line(std::regex(R"(disconnect #\d+)"), line);
  EXPECT_EQ(process.terminate(), 0);
}

TEST(ServerBinary, RefusesABadCommandLine) {
  ServerProcess process({"--port", "not-a-port"});
  EXPECT_EQ(process.wait_exit(), 2);
}

}  // namespace
}  // namespace quorvale::signal::testing
