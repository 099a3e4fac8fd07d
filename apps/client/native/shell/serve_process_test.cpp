#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "testing/temp_dir.hpp"

namespace quorvale::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The real `quorvale --serve` with its output in files.
class ServeProcess {
 public:
  explicit ServeProcess(const testing::TempDir& dir) : out_(dir.path() / "out.txt"), err_(dir.path() / "err.txt") {
    pid_ = fork();
    if (pid_ == 0) {
      dup2(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      setenv("QUORVALE_DATA_DIR", (dir.path() / "data").c_str(), 1);
      execl(QUORVALE_BINARY, QUORVALE_BINARY, "--serve", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ServeProcess() {
    if (pid_ > 0) stop();
  }

  // The printed address to open, waited for up to a generous bound.
  std::string launch_url() {
    std::regex line(R"(open (http://127\.0\.0\.1:\d+/\?launch=[0-9a-f]{64}))");
    for (int i = 0; i < 600; ++i) {
      std::smatch match;
      std::string text = read_file(out_);
      if (std::regex_search(text, match, line)) return match[1];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
};

http::response<http::string_body> get(std::uint16_t port, const std::string& target, const std::string& cookie = "") {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return response;
}

TEST(ServeProcess, SecretsStayOutOfTheLogs) {
  testing::TempDir dir;
  ServeProcess host(dir);
  std::string url = host.launch_url();
  ASSERT_FALSE(url.empty()) << host.err();
  auto port = static_cast<std::uint16_t>(std::stoi(url.substr(17, url.find('/', 17) - 17)));
  std::string secret = url.substr(url.find("launch=") + 7);

  EXPECT_EQ(get(port, "/?launch=" + std::string(64, '0')).result_int(), 403u);
  auto launch = get(port, url.substr(url.find("/?")));
  ASSERT_EQ(launch.result_int(), 200u);
  std::string cookie(launch[http::field::set_cookie]);
  cookie = cookie.substr(0, cookie.find(';'));
  std::string token = cookie.substr(cookie.find('=') + 1);
  EXPECT_EQ(get(port, "/config.json", cookie).result_int(), 200u);
  EXPECT_EQ(get(port, url.substr(url.find("/?"))).result_int(), 403u);

  EXPECT_EQ(host.stop(), 0);
  std::string out = host.out();
  std::string err = host.err();
  // The printed address is the one place the launch secret may appear.
  std::string without_address = out;
  without_address.erase(without_address.find(url), url.size());
  EXPECT_EQ(without_address.find(secret), std::string::npos);
  EXPECT_EQ(out.find(token), std::string::npos);
  EXPECT_EQ(err.find(secret), std::string::npos);
  EXPECT_EQ(err.find(token), std::string::npos);
  EXPECT_NE(err.find("[shell] refused a request"), std::string::npos);
  EXPECT_NE(out.find("[shell] stopping on signal 15"), std::string::npos);
}

}  // namespace
}  // namespace quorvale::shell
