#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "shell/access_gate.hpp"
#include "shell/asset_catalog.hpp"
#include "shell/bridge_endpoint.hpp"
#include "shell/runtime_config.hpp"

namespace quorvale::shell {

struct ServerParts {
  const AssetCatalog& assets;
  const RuntimeConfig& config;
  BridgeEndpoint& bridge;
  // Called once, when the launch address has been traded for the session.
  std::function<void()> on_launch_used;
  // Where finished transfers are noted, for the local-file address; empty
  // serves none.
  std::filesystem::path data_dir = {};
};

struct ServerShared;

// The page and the command bridge on 127.0.0.1: the front-end files, "/config.json",
// the previews of received images ("/local-file/{id}") and the WebSocket "/bridge",
// all behind the access gate. Runs on the caller's
// io_context, so bridge calls are answered one at a time in arrival order on
// the thread that runs it.
class LoopbackServer {
 public:
  // Binds 127.0.0.1:{port} (0 picks a free port); throws when it cannot.
  LoopbackServer(boost::asio::io_context& io, std::uint16_t port, ServerParts parts);
  ~LoopbackServer();

  std::uint16_t port() const;
  std::string launch_url() const;
  std::string origin() const;
  void stop();

 private:
  void accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::shared_ptr<ServerShared> shared_;
};

}  // namespace quorvale::shell
