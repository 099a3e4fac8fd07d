#include "registry.hpp"

#include <algorithm>

namespace quorvale::signal {
namespace {

Frame make_frame(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

}  // namespace

Registry::Registry(ServerInfo self) : self_(std::move(self)) {}

void Registry::add(Member member) {
  auto& connections = devices_[member.peer_id];
  // A reconnecting device replaces its stale connection without a leave/join flicker.
  std::erase_if(connections, [&](std::uint64_t id) {
    auto stale = members_.find(id);
    if (stale == members_.end() || stale->second.device_id != member.device_id) return false;
    stale->second.outbox->close_superseded();
    members_.erase(stale);
    return true;
  });
  connections.push_back(member.session_id);
  auto joined = make_frame(peer_joined_message({member.peer_id, member.display_name}));
  auto id = member.session_id;
  members_.emplace(id, std::move(member));
  broadcast_except(id, joined);
  changed();
}

void Registry::remove(std::uint64_t session_id) {
  auto found = members_.find(session_id);
  if (found == members_.end()) return;
  std::string peer_id = std::move(found->second.peer_id);
  members_.erase(found);
  auto connections = devices_.find(peer_id);
  std::erase(connections->second, session_id);
  std::size_t remaining = connections->second.size();
  if (remaining == 0) devices_.erase(connections);
  changed();

  // Others lose the peer with its last connection; a remaining device of the
  // same identity loses it when no other device of its own is left.
  auto left = make_frame(peer_left_message(peer_id));
  for (auto& [id, member] : members_) {
    bool same_identity = member.peer_id == peer_id;
    if ((!same_identity && remaining == 0) || (same_identity && remaining == 1)) member.outbox->send(left);
  }
}

void Registry::update_geo(std::uint64_t session_id, GeoPoint geo) {
  auto found = members_.find(session_id);
  if (found == members_.end()) return;
  found->second.geo = geo;
  changed();
}

Status Registry::route_signal(std::uint64_t from_session, const std::string& target, const nlohmann::json& payload) {
  auto sender = members_.find(from_session);
  if (sender == members_.end()) return fail("not verified");
  auto connections = devices_.find(target);
  bool reachable = connections != devices_.end() && std::any_of(connections->second.begin(), connections->second.end(),
                                                                [&](std::uint64_t id) { return id != from_session; });
  if (!reachable) return fail("unknown target peer");
  auto text = signal_message(sender->second.peer_id, payload);
  if (text.empty()) return fail("message too large");
  auto frame = make_frame(std::move(text));
  bool taken_by_all = true;
  for (auto id : connections->second) {
    if (id != from_session && !members_.at(id).outbox->relay(frame)) taken_by_all = false;
  }
  if (!taken_by_all) return fail("target peer busy");
  return {};
}

Frame Registry::peer_list_for(std::uint64_t session_id) const {
  const auto& own_peer_id = members_.at(session_id).peer_id;
  std::vector<PeerEntry> peers;
  peers.reserve(devices_.size());
  for (const auto& [peer_id, connections] : devices_) {
    bool seen = peer_id != own_peer_id || connections.size() >= 2;
    if (seen) peers.push_back({peer_id, members_.at(connections.front()).display_name});
  }
  return make_frame(peer_list_message(peers));
}

Frame Registry::network_map() {
  if (map_cache_) return map_cache_;
  std::vector<MapPeer> peers;
  peers.reserve(devices_.size());
  for (const auto& [peer_id, connections] : devices_) {
    const auto& first = members_.at(connections.front());
    MapPeer peer{peer_id, first.display_name, std::nullopt};
    for (auto id : connections) {
      if (const auto& geo = members_.at(id).geo) {
        peer.geo = geo;
        break;
      }
    }
    peers.push_back(std::move(peer));
  }
  ServerInfo server = self_;
  server.peer_count = devices_.size();
  map_cache_ = make_frame(network_map_message(server, peers));
  return map_cache_;
}

void Registry::publish_map_if_changed() {
  if (!map_unpublished_) return;
  map_unpublished_ = false;
  broadcast_except(0, network_map());
}

void Registry::broadcast_except(std::uint64_t skipped_session, const Frame& frame) {
  for (auto& [id, member] : members_) {
    if (id != skipped_session) member.outbox->send(frame);
  }
}

void Registry::changed() {
  map_cache_.reset();
  map_unpublished_ = true;
}

}  // namespace quorvale::signal
