/*
 * Runs a LoopbackServer on a real socket and checks, as a browser would meet it, who gets in and
 * what is served. The fixture starts the server's loop on its own thread, while the tests act as
 * blocking clients with an io_context of their own. Most tests first call open_session, which
 * trades the launch address for a cookie and a bridge token, and then use get for pages or connect
 * and call for the bridge. The launch address works once, so a test opens one session and reuses
 * it.
 */
#include "shell/loopback_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge/binary_frame.hpp"
#include "shell/file_dialog.hpp"
#include "shell/recording_control.hpp"
#include "shell/shell_facilities.hpp"
#include "testing/test_host.hpp"

namespace quorvale::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

const EmbeddedAsset kFiles[] = {
    {"/index.html", "<!doctype html><title>quorvale</title>"},
    {"/assets/app-1.js", "export {}"},
};

// An answer copied out of its connection, so it can be examined after the connection has closed.
struct Reply {
  unsigned status = 0;
  http::fields headers;
  std::string body;
};

// A real server on a real loopback socket, its loop on a thread of its own.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commands go into the table before the loop thread starts, so no request can meet a
    // half-filled table.
    register_shell_facilities(host_.table());
    server_ = std::make_unique<LoopbackServer>(
        io_, 0, ServerParts{assets_, config_, bridge_, [this] { ++launches_used_; }, host_.dir()});
    // Port 0 lets the system choose, so the origin and Host value are built from the port actually
    // bound.
    origin_ = "http://127.0.0.1:" + std::to_string(server_->port());
    host_header_ = "127.0.0.1:" + std::to_string(server_->port());
    loop_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    // The acceptor is used on the loop thread, so it is closed there. Stopping the loop as well
    // makes run() return even while client connections are still open, and the join ensures that
    // no handler runs when the members are destroyed.
    asio::post(io_, [this] {
      server_->stop();
      io_.stop();
    });
    loop_.join();
  }

  Reply get(const std::string& target, const std::vector<std::pair<http::field, std::string>>& headers = {},
            http::verb verb = http::verb::get) {
    // Each call uses a fresh connection, so nothing carries over between requests except what the
    // caller passes in.
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()));
    http::request<http::empty_body> request{verb, target, 11};
    request.set(http::field::host, host_header_);
    // Applied after the default Host, so a caller's own value would replace it.
    for (const auto& [field, value] : headers) request.set(field, value);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    // Taking the header as plain fields drops the status, which is why it is kept separately.
    return {response.result_int(), response.base(), response.body()};
  }

  struct Session {
    std::string cookie;  // the Cookie header value
    std::string bridge;  // the bridge address with the token the landing address carries
  };

  // Trades the launch address for the session.
  Session open_session() {
    auto reply = get(server_->launch_url().substr(origin_.size()));
    EXPECT_EQ(reply.status, 200u);
    std::string cookie(reply.headers[http::field::set_cookie]);
    auto token = reply.body.find("#token=");
    EXPECT_NE(token, std::string::npos);
    // The cookie's attributes after the first ";" are not sent back by a client, so they are
    // dropped. The token starts 7 characters after the match, the length of "#token=", and is 64
    // characters long.
    return {cookie.substr(0, cookie.find(';')), "/bridge?token=" + reply.body.substr(token + 7, 64)};
  }

  struct Socket {
    // Declared before the stream, which is built on it and must be destroyed first.
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
  };

  // Opens the bridge; an empty result when the handshake is refused.
  std::unique_ptr<Socket> connect(const std::string& origin, const std::string& cookie, const std::string& target,
                                  const std::string& host = "") {
    auto socket = std::make_unique<Socket>();
    beast::get_lowest_layer(socket->ws).connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()));
    // Adds the headers to the handshake request. An empty argument leaves its header out
    // altogether, which is how the tests try a missing origin or cookie.
    socket->ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
      if (!origin.empty()) request.set(http::field::origin, origin);
      if (!cookie.empty()) request.set(http::field::cookie, cookie);
    }));
    beast::error_code error;
    socket->ws.handshake(host.empty() ? host_header_ : host, target, error);
    if (error) return nullptr;
    return socket;
  }

  // Reads exactly one message after sending, so it fits only when no earlier answer is still
  // waiting to be read.
  static Json call(Socket& socket, const Json& request) {
    socket.ws.text(true);
    socket.ws.write(asio::buffer(request.dump()));
    beast::flat_buffer buffer;
    socket.ws.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()));
  }

  // The next message, and whether it came as a binary frame.
  static std::pair<std::string, bool> receive(Socket& socket) {
    beast::flat_buffer buffer;
    socket.ws.read(buffer);
    // The frame type describes the message last read, so it is taken after the read.
    return {beast::buffers_to_string(buffer.data()), socket.ws.got_binary()};
  }

  static void send_binary(Socket& socket, const std::string& frame) {
    socket.ws.binary(true);
    socket.ws.write(asio::buffer(frame));
  }

  testing::TestHost host_;
  AssetCatalog assets_{kFiles};
  RuntimeConfig config_{"ws://127.0.0.1:8787", "http://127.0.0.1:8787"};
  RecordingControl control_;
  SystemFileChooser chooser_;
  // The loans are declared after the objects they lend, so they end before those objects are
  // destroyed.
  StateRegistry::Loan control_loan_ = host_.state().lend<ShellControl>(control_);
  StateRegistry::Loan chooser_loan_ = host_.state().lend<FileChooser>(chooser_);
  BridgeEndpoint bridge_{host_.table(), host_.state()};
  asio::io_context io_;
  // Declared after the loop it accepts on, so the server is destroyed first.
  std::unique_ptr<LoopbackServer> server_;
  std::thread loop_;
  std::string origin_;
  std::string host_header_;
  // Goes up before the launch answer is written, so tests check it after reading that reply.
  int launches_used_ = 0;
};

TEST_F(ServerFixture, PageOpensOnlyThroughTheOneTimeLaunchAddress) {
  // Without a session even the start page is refused.
  EXPECT_EQ(get("/").status, 403u);
  // Other methods are refused before they could use up the address.
  EXPECT_EQ(get(server_->launch_url().substr(origin_.size()), {}, http::verb::post).status, 405u);
  EXPECT_EQ(get(server_->launch_url().substr(origin_.size()), {}, http::verb::head).status, 405u);
  EXPECT_EQ(launches_used_, 0);

  auto launch = get(server_->launch_url().substr(origin_.size()));
  EXPECT_EQ(launch.status, 200u);
  EXPECT_NE(launch.body.find("<meta http-equiv=\"refresh\" content=\"0;url=/#token="), std::string::npos);
  std::string set_cookie(launch.headers[http::field::set_cookie]);
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_EQ(launches_used_, 1);
  // Name and value only, as a browser would send them back.
  std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  auto page = get("/", {{http::field::cookie, cookie}});
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<!doctype html><title>quorvale</title>");
  EXPECT_EQ(page.headers["X-Content-Type-Options"], "nosniff");
  std::string policy(page.headers["Content-Security-Policy"]);
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  // The space at the end pins the whole port number: without it, a check for port 4012 would also
  // accept 40123.
  EXPECT_NE(policy.find("'self' ws://127.0.0.1:" + std::to_string(server_->port()) + " "), std::string::npos);
  EXPECT_NE(policy.find("http://127.0.0.1:8787"), std::string::npos);

  // There is no embedded file of this name, yet the address is answered with 200, unlike the
  // climbing path below.
  EXPECT_EQ(get("/unlock", {{http::field::cookie, cookie}}).status, 200u);
  EXPECT_EQ(get("/assets/app-1.js", {{http::field::cookie, cookie}}).headers[http::field::content_type],
            "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/../quorvale.db", {{http::field::cookie, cookie}}).status, 404u);

  auto config = get("/config.json", {{http::field::cookie, cookie}});
  // The whole object is compared, so a new key would fail here. The http address given to config_
  // shows up in the policy above but not in this answer.
  EXPECT_EQ(Json::parse(config.body),
            Json({{"defaultServerUrl", "ws://127.0.0.1:8787"}, {"geolocationServiceUrl", ""}}));

  // Used up: the same address no longer opens anything.
  EXPECT_EQ(get(server_->launch_url().substr(origin_.size())).status, 403u);
  EXPECT_EQ(launches_used_, 1);
}

TEST_F(ServerFixture, RefusesForeignHostsAndOrigins) {
  std::string cookie = open_session().cookie;
  // Sends the valid cookie each time and varies the Host alone, so a refusal can only come from
  // the Host.
  auto with_host = [&](const std::string& host) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()));
    http::request<http::empty_body> request{http::verb::get, "/config.json", 11};
    request.set(http::field::host, host);
    request.set(http::field::cookie, cookie);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response.result_int();
  };
  // Shows first that the cookie and address work, which gives the refusals below their meaning.
  EXPECT_EQ(with_host(host_header_), 200u);
  EXPECT_EQ(with_host("attacker.example:" + std::to_string(server_->port())), 403u);
  // It names the same machine, but only the numeric address is accepted as Host.
  EXPECT_EQ(with_host("localhost:" + std::to_string(server_->port())), 403u);
  EXPECT_EQ(
      get("/config.json", {{http::field::cookie, cookie}, {http::field::origin, "http://attacker.example"}}).status,
      403u);
}

TEST_F(ServerFixture, BridgeSocketNeedsOurOriginAndSession) {
  auto [cookie, bridge] = open_session();
  // Each attempt spoils one thing and keeps the rest valid: no cookie, no origin, a foreign
  // origin, a foreign Host, the right secret under another cookie name.
  EXPECT_EQ(connect(origin_, "", bridge), nullptr);
  EXPECT_EQ(connect("", cookie, bridge), nullptr);
  EXPECT_EQ(connect("http://attacker.example", cookie, bridge), nullptr);
  EXPECT_EQ(connect(origin_, cookie, bridge, "attacker.example:" + std::to_string(server_->port())), nullptr);
  EXPECT_EQ(connect(origin_, "quorvale-session-1=" + cookie.substr(cookie.find('=') + 1), bridge), nullptr);
  // Pages on every local port receive the cookie; alone it opens no bridge.
  EXPECT_EQ(connect(origin_, cookie, "/bridge"), nullptr);
  // With everything in place the socket opens, which also shows that the refused attempts did not
  // use up the token.
  EXPECT_NE(connect(origin_, cookie, bridge), nullptr);
}

TEST_F(ServerFixture, BridgeAnswersCommandsInOrder) {
  auto session = open_session();
  auto socket = connect(origin_, session.cookie, session.bridge);
  ASSERT_NE(socket, nullptr);
  // The id is echoed with its JSON type kept: the number 1 here, the string "x" in the next call.
  EXPECT_EQ(call(*socket, {{"id", 1}, {"cmd", "db_get_migration_version"}, {"args", Json::object()}}),
            Json({{"id", 1}, {"ok", 24}}));
  EXPECT_EQ(call(*socket, {{"id", "x"}, {"cmd", "no_such_command"}}),
            Json({{"id", "x"}, {"error", "Command no_such_command not found"}}));

  // Several requests sent before reading: answers come back in arrival order.
  socket->ws.text(true);
  // The requests with ids 10 to 14 are all written before the first read. The server answers on
  // one thread and queues what it cannot send yet, so the ids come back in the same order.
  for (int id = 10; id < 15; ++id) {
    socket->ws.write(asio::buffer(Json({{"id", id}, {"cmd", "db_get_migration_version"}}).dump()));
  }
  for (int id = 10; id < 15; ++id) {
    beast::flat_buffer buffer;
    socket->ws.read(buffer);
    EXPECT_EQ(Json::parse(beast::buffers_to_string(buffer.data()))["id"], id);
  }

  // Text that cannot be parsed still gets an answer with an error instead of a closed socket.
  socket->ws.write(asio::buffer(std::string("not json")));
  beast::flat_buffer buffer;
  socket->ws.read(buffer);
  EXPECT_TRUE(Json::parse(beast::buffers_to_string(buffer.data())).contains("error"));
}

// File data crosses the socket as binary frames both ways, behind the same
// session as every call; a malformed frame is answered with its reason and
// the socket goes on serving.
TEST_F(ServerFixture, BridgeCarriesFileBytesAsBinaryFrames) {
  auto session = open_session();
  auto socket = connect(origin_, session.cookie, session.bridge);
  ASSERT_NE(socket, nullptr);
  // One full chunk of 65,536 bytes and a second of 5. The byte pattern repeats only every 256
  // bytes, since 13 is odd, so data shifted by a few bytes would be noticed.
  std::string content(65'536 + 5, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 256);
  Json begin = {
      {"fileId", "bin1"}, {"fileName", "b.bin"}, {"fileSize", content.size()}, {"peerId", std::string(64, 'a')}};
  EXPECT_EQ(call(*socket, {{"id", 1}, {"cmd", "transfer_begin"}, {"args", begin}})["ok"]["totalChunks"], 2);

  Json head = {{"id", 2},
               {"cmd", "transfer_write_chunk_bytes"},
               {"args", {{"fileId", "bin1"}, {"firstChunk", 0}, {"chunkSizes", {65'536, 5}}}}};
  send_binary(*socket, binary_frame(head.dump(),
                                    std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
  auto [written, written_binary] = receive(*socket);
  // A binary request may have a text answer: the frame type follows the result, not the request.
  EXPECT_FALSE(written_binary);
  EXPECT_EQ(Json::parse(written), Json::parse(R"({"id":2,"ok":{"totalChunks":2,"heldChunks":2,"nextChunk":2,
      "rejected":[]}})"));

  std::string part = (host_.dir() / "transfers" / "bin1.part").string();
  socket->ws.text(true);
  socket->ws.write(asio::buffer(
      Json({{"id", 3}, {"cmd", "read_file_bytes"}, {"args", {{"path", part}, {"offset", 65'530}, {"length", 20}}}})
          .dump()));
  auto [read, read_binary] = receive(*socket);
  EXPECT_TRUE(read_binary);
  // The frame is a four-byte length with the low byte first, the head, then the raw bytes. The
  // head {"id":3} has 8 characters, hence \x08. The explicit 4 keeps the zero bytes, which would
  // otherwise end the string.
  EXPECT_EQ(read, std::string("\x08\0\0\0", 4) + R"({"id":3})" + content.substr(65'530));

  // Two bytes cannot hold the four-byte head length. No head means no id to echo, so the error
  // comes back with a null id.
  send_binary(*socket, std::string("\x01\0", 2));
  auto [refused, refused_binary] = receive(*socket);
  EXPECT_FALSE(refused_binary);
  EXPECT_EQ(Json::parse(refused),
            Json({{"id", nullptr}, {"error", "invalid binary request: 2 bytes, shorter than a head length"}}));
  // The same socket still answers, and the transfer keeps both its chunks after the malformed
  // frame.
  EXPECT_EQ(call(*socket, {{"id", 4}, {"cmd", "transfer_list"}})["ok"][0]["heldChunks"], 2);
}

TEST_F(ServerFixture, ShellFacilitiesShareTheBridge) {
  auto session = open_session();
  auto socket = connect(origin_, session.cookie, session.bridge);
  ASSERT_NE(socket, nullptr);

  // The chooser reads the variable during each command. Every call waits for its answer, so the
  // value changes only while no command is running.
  setenv("QUORVALE_TEST_DIALOG_ANSWER", R"(["/tmp/a.txt", "/tmp/b.txt"])", 1);
  EXPECT_EQ(call(*socket, {{"id", 1}, {"cmd", "plugin:dialog|open"}, {"args", {{"options", {{"multiple", true}}}}}}),
            Json({{"id", 1}, {"ok", {"/tmp/a.txt", "/tmp/b.txt"}}}));
  // The same preset of two paths, but without `multiple` the answer is the first path alone, not a
  // list.
  EXPECT_EQ(call(*socket, {{"id", 2}, {"cmd", "plugin:dialog|open"}, {"args", Json::object()}})["ok"], "/tmp/a.txt");
  // A null preset plays a cancelled dialog: the command succeeds with null instead of failing.
  setenv("QUORVALE_TEST_DIALOG_ANSWER", "null", 1);
  EXPECT_EQ(call(*socket, {{"id", 3}, {"cmd", "plugin:dialog|open"}, {"args", {{"options", {{"multiple", true}}}}}}),
            Json({{"id", 3}, {"ok", nullptr}}));
  unsetenv("QUORVALE_TEST_DIALOG_ANSWER");

  // A wrongly typed option is named down to its field, and the text is compared in full, so
  // rewording it fails here.
  EXPECT_EQ(
      call(*socket,
           {{"id", 4}, {"cmd", "plugin:dialog|open"}, {"args", {{"options", {{"multiple", "yes"}}}}}})["error"],
      "invalid args `options` for command `plugin:dialog|open`: field `multiple`: invalid type: string, expected a "
      "boolean");
  EXPECT_EQ(call(*socket, {{"id", 5}, {"cmd", "plugin:notification|is_permission_granted"}})["ok"], true);
  EXPECT_EQ(call(*socket, {{"id", 6}, {"cmd", "plugin:nothing|here"}})["error"],
            "Command plugin:nothing|here not found");
  EXPECT_EQ(call(*socket, {{"id", 7}, {"cmd", "plugin:resources|close"}, {"args", {{"rid", -1}}}})["error"],
            "invalid args `rid` for command `plugin:resources|close`: invalid value: integer `-1`, expected u32");

  // The fixture lends a recording control, so the exit code is noted and the test process lives on
  // to read the answer.
  EXPECT_EQ(call(*socket, {{"id", 8}, {"cmd", "plugin:process|exit"}, {"args", {{"code", 3}}}}),
            Json({{"id", 8}, {"ok", nullptr}}));
  EXPECT_EQ(control_.exit_code, 3);
  EXPECT_EQ(call(*socket, {{"id", 9}, {"cmd", "plugin:process|restart"}})["ok"], nullptr);
  EXPECT_TRUE(control_.restarted);
}

// HOME set to a folder of the test's own for as long as it lives.
class HomeOverride {
 public:
  // The old value is copied before HOME changes, because the pointer from getenv may not survive
  // setenv. No value means HOME was unset, which is kept apart from an empty one so it can be
  // removed again at the end.
  HomeOverride() : saved_(std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt) {
    setenv("HOME", dir_.path().c_str(), 1);
  }
  ~HomeOverride() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  // Constructed before the constructor's body runs, which needs its path for HOME.
  testing::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(ServerFixture, ServesReceivedImagesFromTheDesktopFolderOnly) {
  namespace fs = std::filesystem;
  // In place before any image is requested, because the Desktop folder used below lies under this
  // HOME.
  HomeOverride home;
  fs::path desktop = home.path() / "Desktop";
  // Inside the same data folder that SetUp hands to the server, which is where the image route
  // looks up an id.
  fs::path notes = host_.dir() / "transfers";
  fs::create_directories(desktop);
  fs::create_directories(notes);
  // The host's note of a finished transfer "{id}" saved as `name`.
  auto note = [&](const std::string& id, const std::string& name) {
    // The size is 1 whatever the file holds: "a.png" is written with 5 bytes and is still served,
    // so the route does not depend on it.
    Json offer{{"fileName", name}, {"fileSize", 1}, {"peerId", std::string(64, 'c')}, {"savedName", name}};
    testing::write_file(notes / (id + ".done"), offer.dump());
  };
  auto finished = [&](const std::string& id, const std::string& name, const std::string& content) {
    testing::write_file(desktop / name, content);
    note(id, name);
  };
  struct Image {
    const char* name;
    const char* type;
  } images[] = {{"a.png", "image/png"},   {"b.jpg", "image/jpeg"}, {"c.jpeg", "image/jpeg"}, {"d.gif", "image/gif"},
                {"e.webp", "image/webp"}, {"f.bmp", "image/bmp"},  {"G.PNG", "image/png"}};
  // Each id ends in the first letter of the name, such as "img-a" for "a.png". Each file holds its
  // own name as content, so a reply shows which file it came from.
  for (const auto& image : images) finished(std::string("img-") + image.name[0], image.name, image.name);
  finished("text", "notes.txt", "words");
  finished("vector", "drawing.svg", "<svg onload='alert(1)'/>");
  testing::write_file(home.path() / "secret.png", "private");
  // Two ways out of the folder to the same file: a link inside Desktop that points to it, and a
  // noted name that climbs with "..".
  fs::create_symlink(home.path() / "secret.png", desktop / "escape.png");
  note("escape", "escape.png");
  note("climb", "../secret.png");

  // A finished image is refused too while there is no session.
  EXPECT_EQ(get("/local-file/img-a").status, 403u);
  std::string cookie = open_session().cookie;
  for (const auto& image : images) {
    auto reply = get(std::string("/local-file/img-") + image.name[0], {{http::field::cookie, cookie}});
    EXPECT_EQ(reply.status, 200u) << image.name;
    EXPECT_EQ(reply.headers[http::field::content_type], image.type) << image.name;
    EXPECT_EQ(reply.body, image.name);
    EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_NE(std::string(reply.headers["Content-Security-Policy"]).find("img-src 'self' "), std::string::npos);
  }
  // The part after the prefix is taken as the id exactly as sent. A query, a slash or a percent
  // escape is therefore neither cut off nor decoded, and "img-a?x=1" does not find "img-a". Files
  // that exist but are not raster images get the same 404 as unknown ids.
  for (const char* refused : {"/local-file/text", "/local-file/vector", "/local-file/escape", "/local-file/climb",
                              "/local-file/none", "/local-file/", "/local-file/img-a?x=1", "/local-file/../img-a",
                              "/local-file/%2e%2e%2fimg-a", "/local-file/img-a/"}) {
    EXPECT_EQ(get(refused, {{http::field::cookie, cookie}}).status, 404u) << refused;
  }
}

}  // namespace
}  // namespace quorvale::shell
