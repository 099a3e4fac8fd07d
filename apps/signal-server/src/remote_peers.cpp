/*
 * Stores what each other node lists, together with a count per peer id of the nodes holding it.
 * Adding, removing and dropping update both tables at once, and a count that reaches zero is
 * erased, so the presence of a key means that some remote node holds the peer. The return values
 * tell the caller when an id appears among or vanishes from the remote nodes as a whole, which is
 * what clients need to hear.
 */
#include "remote_peers.hpp"

namespace quorvale::signal {

// Also returns false when a new node is turned away at the bound; a known node can still be
// updated then.
bool RemotePeers::set_node(const std::string& node_id, ServerInfo info) {
  auto found = nodes_.find(node_id);
  if (found != nodes_.end()) {
    auto& known = found->second.info;
    // The order matters: once has_value is equal on both sides, a position in info means that
    // known has one to dereference. The peer count is not compared.
    bool same = known.url == info.url && known.version == info.version &&
                known.geo.has_value() == info.geo.has_value() &&
                (!info.geo || (known.geo->lat == info.geo->lat && known.geo->lng == info.geo->lng));
    // The count kept is that of the peers stored here, not the one in the incoming info.
    info.peer_count = found->second.peers.size();
    if (known.url != info.url) {
      // Each peer carries a copy of its node's URL, stamped by add, so a changed URL has to be
      // written through to them.
      for (auto& [peer_id, peer] : found->second.peers) peer.server_url = info.url;
    }
    known = std::move(info);
    return !same;
  }
  if (nodes_.size() >= kMaxNodes) return false;
  nodes_.emplace(node_id, RemoteNode{std::move(info), {}});
  return true;
}

std::vector<std::string> RemotePeers::drop_node(std::string_view node_id) {
  std::vector<std::string> gone;
  auto found = nodes_.find(node_id);
  if (found == nodes_.end()) return gone;
  for (const auto& [peer_id, peer] : found->second.peers) {
    auto holder = holders_.find(peer_id);
    // If a is held by two nodes and b just by this one, a drops to 1 and stays, while b reaches 0
    // and is returned.
    if (--holder->second == 0) {
      holders_.erase(holder);
      gone.push_back(peer_id);
    }
  }
  nodes_.erase(found);
  return gone;
}

// False covers an unknown node, a full node, a refreshed entry and a peer that another node
// already holds.
bool RemotePeers::add(std::string_view node_id, MapPeer peer) {
  auto node = nodes_.find(node_id);
  if (node == nodes_.end()) return false;
  auto& peers = node->second.peers;
  // What other nodes send carries no URL: the peer is where it is listed.
  peer.server_url = node->second.info.url;
  auto existing = peers.find(peer.peer_id);
  if (existing != peers.end()) {
    existing->second = std::move(peer);
    return false;
  }
  // Tested before the holder count is touched, so a refused peer leaves no count behind.
  if (peers.size() >= kMaxPeersPerNode) return false;
  auto [holder, fresh] = holders_.emplace(peer.peer_id, 0);
  ++holder->second;
  node->second.info.peer_count = peers.size() + 1;
  peers.emplace(peer.peer_id, std::move(peer));
  return fresh;
}

// The id is looked up again after the node's entry is erased, so peer_id must not be a view of
// that entry's own key.
bool RemotePeers::remove(std::string_view node_id, std::string_view peer_id) {
  auto node = nodes_.find(node_id);
  if (node == nodes_.end()) return false;
  auto peer = node->second.peers.find(peer_id);
  if (peer == node->second.peers.end()) return false;
  node->second.peers.erase(peer);
  node->second.info.peer_count = node->second.peers.size();
  auto holder = holders_.find(peer_id);
  if (--holder->second > 0) return false;
  holders_.erase(holder);
  return true;
}

std::vector<std::string> RemotePeers::nodes_holding(std::string_view peer_id) const {
  std::vector<std::string> holding;
  // A single lookup spares the walk over the nodes when none holds the id.
  if (!holds(peer_id)) return holding;
  for (const auto& [node_id, node] : nodes_) {
    if (node.peers.find(peer_id) != node.peers.end()) holding.push_back(node_id);
  }
  return holding;
}

// Nodes are tried in id order, so if n1 and n2 both list a peer, the entry from n1 is returned.
std::vector<MapPeer> RemotePeers::peers() const {
  std::vector<MapPeer> result;
  result.reserve(holders_.size());
  for (const auto& [peer_id, count] : holders_) {
    for (const auto& [node_id, node] : nodes_) {
      auto peer = node.peers.find(peer_id);
      if (peer == node.peers.end()) continue;
      result.push_back(peer->second);
      break;
    }
  }
  return result;
}

}  // namespace quorvale::signal
