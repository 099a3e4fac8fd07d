/*
 * Runs the built program with --serve as a child process and talks to it over real loopback HTTP
 * and WebSocket connections. ServeProcess starts the child, finds the launch address in its
 * captured output and ends it with SIGTERM. open_session trades that address for a cookie and a
 * bridge token, and call_raw presents both at the /bridge handshake. An address opens one session
 * only, so a test that sends several requests keeps its Session and does not repeat call_once.
 * raw_status sends hand-written request text. Each TempDir is declared before its ServeProcess and
 * so outlives the child.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

namespace quorvale::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using quorvale::testing::read_file;

// The real `quorvale --serve` with its output in files.
class ServeProcess {
 public:
  explicit ServeProcess(const testing::TempDir& dir) : out_(dir.path() / "out.txt"), err_(dir.path() / "err.txt") {
    pid_ = fork();
    if (pid_ == 0) {
      dup2(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      // Each child gets a data directory inside its test's own TempDir, so runs share no stored
      // state.
      setenv("QUORVALE_DATA_DIR", (dir.path() / "data").c_str(), 1);
      execl(QUORVALE_BINARY, QUORVALE_BINARY, "--serve", static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit ends the forked copy without running the test
      // program's exit handlers or flushing its buffers a second time.
      _exit(127);
    }
  }
  ~ServeProcess() {
    // pid_ is -1 after stop() or a failed fork. The check must stay: kill with -1 signals every
    // process the user may signal.
    if (pid_ > 0) stop();
  }

  // The n-th printed address to open (a restart prints another), waited for
  // up to a generous bound.
  std::string launch_url(std::size_t n = 0) {
    // Requiring all 64 hex digits keeps a half-written line from matching, so a cut-off address is
    // never returned.
    std::regex line(R"(open (http://127\.0\.0\.1:\d+/\?launch=[0-9a-f]{64}))");
    // 600 rounds of 50 ms wait about 30 seconds before the empty string is returned, which callers
    // check for.
    for (int i = 0; i < 600; ++i) {
      // The whole output is read again each round, so n counts from the start of the process: 0 is
      // the first launch, 1 the address after one restart.
      std::string text = read_file(out_);
      std::vector<std::string> urls;
      for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) urls.push_back((*it)[1]);
      if (urls.size() > n) return urls[n];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // Call it once per child, since it gives up the pid. A child that has already ended stays
  // waitable until waitpid, so its own exit code is still collected. Death by a signal gives -1.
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

asio::ip::tcp::endpoint loopback(std::uint16_t port) {
  return asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port);
}

http::response<http::string_body> get(std::uint16_t port, const std::string& target, const std::string& cookie = "") {
  asio::io_context io;
  beast::tcp_stream stream(io);
  // This helper uses the throwing overloads: a refused connection or a cut-off response fails the
  // test with an exception, unlike raw_status, which returns 0.
  stream.connect(loopback(port));
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return response;
}

// Sends request text as it is on a fresh connection; returns the response
// status, or 0 when the connection ends without one.
unsigned raw_status(std::uint16_t port, const std::string& text) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(loopback(port));
  asio::write(stream, asio::buffer(text));
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code error;
  // A 101 answer has no body, so the read completes on its header and an accepted upgrade is
  // reported like any other status.
  http::read(stream, buffer, response, error);
  return error ? 0 : response.result_int();
}

std::uint16_t port_of(const std::string& url) {
  return static_cast<std::uint16_t>(std::stoi(url.substr(17, url.find('/', 17) - 17)));
}

struct Session {
  std::uint16_t port = 0;
  std::string cookie;  // the Cookie header value
  std::string token;   // the bridge token the landing address carries
};

// Trades the printed launch address for the page's session, as the browser does.
Session open_session(const std::string& url) {
  Session session{port_of(url)};
  // The target is everything from "/?" on, that is "/?launch=" and the secret.
  auto launch = get(session.port, url.substr(url.find("/?")));
  std::string cookie(launch[http::field::set_cookie]);
  // Set-Cookie may carry attributes after the first ';'. Only the name=value pair before it
  // belongs in a Cookie header.
  session.cookie = cookie.substr(0, cookie.find(';'));
  auto token = launch.body().find("#token=");
  // "#token=" is 7 characters, and the 64 after it are the token. Without the marker the token
  // stays empty, which tests can check.
  if (token != std::string::npos) session.token = launch.body().substr(token + 7, 64);
  return session;
}

// Sends one raw bridge request text over the page's bridge socket and
// returns the parsed answer (null when the socket does not open).
nlohmann::json call_raw(const Session& session, const std::string& request) {
  asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(loopback(session.port));
  // The upgrade request carries the page's own Origin and its cookie, as a browser would send
  // them; the token travels in the target below.
  ws.set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& upgrade) {
    upgrade.set(http::field::origin, "http://127.0.0.1:" + std::to_string(session.port));
    upgrade.set(http::field::cookie, session.cookie);
  }));
  beast::error_code error;
  ws.handshake("127.0.0.1:" + std::to_string(session.port), "/bridge?token=" + session.token, error);
  if (error) return nullptr;
  ws.write(asio::buffer(request));
  beast::flat_buffer buffer;
  // Takes the first message as the answer, so one call is one request and one reply on a socket of
  // its own.
  ws.read(buffer);
  return nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
}

// Opens the page's session and sends one bridge request; returns the answer.
nlohmann::json call_once(const std::string& url, const nlohmann::json& request) {
  return call_raw(open_session(url), request.dump());
}

TEST(ServeProcess, PageCanRestartAndEndTheProcess) {
  testing::TempDir dir;
  ServeProcess host(dir);
  std::string first = host.launch_url();
  ASSERT_FALSE(first.empty()) << host.err();
  EXPECT_EQ(call_once(first, {{"id", 1}, {"cmd", "plugin:process|restart"}}),
            nlohmann::json({{"id", 1}, {"ok", nullptr}}));

  // The same process starts over: a new address, a new secret.
  std::string second = host.launch_url(1);
  ASSERT_FALSE(second.empty()) << host.out();
  EXPECT_NE(second, first);
  EXPECT_EQ(call_once(second, {{"id", 2}, {"cmd", "plugin:process|exit"}, {"args", {{"code", 3}}}})["ok"], nullptr);
  EXPECT_EQ(host.stop(), 3);
}

TEST(ServeProcess, SecretsStayOutOfTheLogs) {
  testing::TempDir dir;
  ServeProcess host(dir);
  std::string url = host.launch_url();
  ASSERT_FALSE(url.empty()) << host.err();
  auto port = port_of(url);
  std::string secret = url.substr(url.find("launch=") + 7);

  // A wrong secret is refused and does not use up the real address, which open_session still
  // trades on the next line.
  EXPECT_EQ(get(port, "/?launch=" + std::string(64, '0')).result_int(), 403u);
  Session session = open_session(url);
  ASSERT_FALSE(session.token.empty());
  std::string cookie = session.cookie;
  std::string token = cookie.substr(cookie.find('=') + 1);
  EXPECT_EQ(get(port, "/config.json", cookie).result_int(), 200u);
  // The address was spent by open_session, so a second use is refused even though the first one
  // succeeded.
  EXPECT_EQ(get(port, url.substr(url.find("/?"))).result_int(), 403u);

  // Stopping first makes sure the child has written all its output before the two files are read.
  EXPECT_EQ(host.stop(), 0);
  std::string out = host.out();
  std::string err = host.err();
  // The printed address is the one place the launch secret may appear.
  std::string without_address = out;
  // Removes one occurrence only, so a second printing of the secret would still be found.
  without_address.erase(without_address.find(url), url.size());
  EXPECT_EQ(without_address.find(secret), std::string::npos);
  EXPECT_EQ(out.find(token), std::string::npos);
  EXPECT_EQ(err.find(secret), std::string::npos);
  EXPECT_EQ(err.find(token), std::string::npos);
  EXPECT_EQ(out.find(session.token), std::string::npos);
  EXPECT_EQ(err.find(session.token), std::string::npos);
  // Shows that the refusals above did reach the log, so the secrets are not missing merely because
  // nothing was written.
  EXPECT_NE(err.find("[shell] refused a request"), std::string::npos);
  EXPECT_NE(out.find("[shell] stopping on signal 15"), std::string::npos);
}

TEST(ServeProcess, TheSessionCookieAloneOpensNoBridge) {
  testing::TempDir dir;
  ServeProcess host(dir);
  std::string url = host.launch_url();
  ASSERT_FALSE(url.empty()) << host.err();
  Session session = open_session(url);
  ASSERT_FALSE(session.cookie.empty());

  // Browsers send our cookie to a page on any other local port too; its
  // server replays it with the right Origin and Host, but has no token.
  std::string own = "127.0.0.1:" + std::to_string(session.port);
  // The headers are the same in every call and only the target changes, so the token alone decides
  // between 403 and 101.
  auto handshake = [&](const std::string& target) {
    return raw_status(session.port,
                      "GET " + target + " HTTP/1.1\r\nHost: " + own + "\r\nOrigin: http://" + own +
                          "\r\nCookie: " + session.cookie +
                          "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  };
  EXPECT_EQ(handshake("/bridge"), 403u);
  EXPECT_EQ(handshake("/bridge?token="), 403u);
  EXPECT_EQ(handshake("/bridge?token=" + std::string(64, '0')), 403u);
  // The page itself, holding the token, gets in.
  EXPECT_EQ(handshake("/bridge?token=" + session.token), 101u);
}

TEST(ServeProcess, ADeeplyNestedBridgeRequestIsRefusedAndTheHostGoesOn) {
  testing::TempDir dir;
  ServeProcess host(dir);
  std::string url = host.launch_url();
  ASSERT_FALSE(url.empty()) << host.err();
  Session session = open_session(url);
  // The brackets make 200,000 characters of well-formed JSON nested 100,000 deep. The refusal
  // carries a null id, not the one sent.
  std::string id = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_EQ(call_raw(session, R"({"id":)" + id + R"(,"cmd":"db_get_migration_version"})"),
            nlohmann::json({{"id", nullptr}, {"error", "invalid request: nested deeper than 64 levels"}}));
  // The same session opens a second socket, so the refusal cost the page neither its cookie nor
  // its token.
  EXPECT_EQ(call_raw(session, R"({"id":2,"cmd":"db_get_migration_version"})"), nlohmann::json({{"id", 2}, {"ok", 24}}));
  EXPECT_EQ(host.stop(), 0);
}

TEST(ServeProcess, IdleConnectionsCannotLockThePageOut) {
  testing::TempDir dir;
  ServeProcess host(dir);
  std::string url = host.launch_url();
  ASSERT_FALSE(url.empty()) << host.err();

  // More connections than the server has slots, each stalled after one
  // header line, all accepted before the page comes.
  asio::io_context io;
  // The vector holds the connections open until the test ends. It is declared after io because
  // sockets must be destroyed before their io_context.
  std::vector<asio::ip::tcp::socket> stalled;
  for (int i = 0; i < 80; ++i) {
    stalled.emplace_back(io).connect(loopback(port_of(url)));
    // Without the blank line that ends a header, each request stays incomplete and its connection
    // stays waiting.
    asio::write(stalled.back(), asio::buffer(std::string("GET / HTTP/1.1\r\n")));
  }
  // The page still opens its session and its bridge answers.
  EXPECT_EQ(call_once(url, {{"id", 1}, {"cmd", "db_get_migration_version"}}), nlohmann::json({{"id", 1}, {"ok", 24}}));
}

TEST(ServeProcess, RefusesARepeatedHostAndSendsTheStrictPolicy) {
  testing::TempDir dir;
  ServeProcess host(dir);
  std::string url = host.launch_url();
  ASSERT_FALSE(url.empty()) << host.err();
  Session session = open_session(url);
  std::string own = "Host: 127.0.0.1:" + std::to_string(session.port) + "\r\n";
  auto config_request = [&](const std::string& hosts) {
    return "GET /config.json HTTP/1.1\r\n" + hosts + "Cookie: " + session.cookie + "\r\n\r\n";
  };
  // The single Host is the control: it gets 200, so the 403s below come from the added line. Both
  // orders are tried because a check of only the first or only the last Host would let one of them
  // through.
  EXPECT_EQ(raw_status(session.port, config_request(own)), 200u);
  EXPECT_EQ(raw_status(session.port, config_request(own + "Host: evil.example\r\n")), 403u);
  EXPECT_EQ(raw_status(session.port, config_request("Host: evil.example\r\n" + own)), 403u);

  std::string policy(get(session.port, "/", session.cookie)["Content-Security-Policy"]);
  for (const char* directive : {"base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  }
  // The spaces around the address make this an exact match on the bridge's own port, and the next
  // check rules out a wildcard port anywhere in the policy.
  EXPECT_NE(policy.find(" ws://127.0.0.1:" + std::to_string(session.port) + " "), std::string::npos) << policy;
  EXPECT_EQ(policy.find(":*"), std::string::npos) << policy;
}

}  // namespace
}  // namespace quorvale::shell
