#pragma once

#include "federation_options.hpp"
#include "redis_link.hpp"
#include "registry.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace quorvale::signal {

// Makes this node one of a network sharing a Redis. Each node keeps, with an
// expiry it refreshes, a record of itself and a hash of the peers it holds;
// it tells the others of every arrival and departure on one channel and
// takes signals for its clients on a channel of its own. Every refresh it
// reads the records of the others: a node whose record expired is dropped
// with its peers, and a node whose peer list moved is read again whole, so a
// lost event heals within one refresh.
class Federation : public Network {
 public:
  Federation(boost::asio::io_context& io, FederationConfig config, Registry& registry, ServerInfo self);
  ~Federation() override;

  void start();
  void stop();

  const std::string& node_id() const { return node_id_; }

  void listed(const MapPeer& peer) override;
  void unlisted(const std::string& peer_id) override;
  void forward_signal(const std::string& node_id, const std::string& from_peer_id, const std::string& target,
                      const nlohmann::json& payload) override;

 private:
  void connect();
  void on_lost();
  void publish_everything();
  void refresh();
  void read_node(const std::string& node_id);
  void read_peers(const std::string& node_id, std::uint64_t seq);
  void on_push(const redisReply& reply);
  void forget_all_nodes();
  std::string ttl_ms() const;

  boost::asio::io_context& io_;
  const FederationConfig config_;
  Registry& registry_;
  const ServerInfo self_;
  const std::string node_id_;
  std::shared_ptr<RedisLink> commands_;
  std::shared_ptr<RedisLink> subscriber_;
  boost::asio::steady_timer refresh_timer_;
  boost::asio::steady_timer retry_timer_;
  // Changes to our own peer list; others read it again when this moves.
  std::uint64_t seq_ = 0;
  // For each other node, the seq of its list as we last read it.
  std::map<std::string, std::uint64_t, std::less<>> read_seq_;
  bool stopped_ = false;
};

}  // namespace quorvale::signal
