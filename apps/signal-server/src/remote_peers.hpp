#pragma once

#include "protocol.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::signal {

// Another node of the network and the peers it lists.
struct RemoteNode {
  ServerInfo info;
  std::map<std::string, MapPeer, std::less<>> peers;
};

// What the other nodes hold, as the network last told us. Bounded, since it
// comes from outside: nodes and peers past the bounds are not taken.
class RemotePeers {
 public:
  static constexpr std::size_t kMaxNodes = 64;
  static constexpr std::size_t kMaxPeersPerNode = 200'000;

  // True when the node is new or describes itself anew.
  bool set_node(const std::string& node_id, ServerInfo info);
  bool has_node(std::string_view node_id) const { return nodes_.find(node_id) != nodes_.end(); }
  // The peer ids no remote node holds any longer.
  std::vector<std::string> drop_node(std::string_view node_id);

  // True when no other remote node held the peer id before; a peer of an
  // unknown node is not taken.
  bool add(std::string_view node_id, MapPeer peer);
  // True when no remote node holds the peer id any longer.
  bool remove(std::string_view node_id, std::string_view peer_id);

  bool holds(std::string_view peer_id) const { return holders_.find(peer_id) != holders_.end(); }
  std::vector<std::string> nodes_holding(std::string_view peer_id) const;
  // One entry per peer id, from the first node holding it.
  std::vector<MapPeer> peers() const;
  const std::map<std::string, RemoteNode, std::less<>>& nodes() const { return nodes_; }
  const std::map<std::string, std::size_t, std::less<>>& peer_ids() const { return holders_; }

 private:
  std::map<std::string, RemoteNode, std::less<>> nodes_;
  // How many remote nodes hold each peer id.
  std::map<std::string, std::size_t, std::less<>> holders_;
};

}  // namespace quorvale::signal
