/*
 * Tracks the verified clients on this node, keeps them in step with what other nodes report, and
 * sends the resulting join, leave, signal and map frames. A session id leads to its member, and a
 * peer id leads to the session ids that share it. These two tables and the per-source counts have
 * to change together, because lookups between them are made without checks. Changes to membership,
 * position or remote state also drop the cached map and mark it unpublished, and a later call to
 * publish_map_if_changed broadcasts it. Remote changes reach local clients through
 * tell_about_remote, which weighs them against the connections held here.
 */
#include "registry.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace quorvale::signal {
namespace {

// The text is immutable and shared, so a broadcast hands the same string to each outbox instead of
// copying it per client.
Frame make_frame(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

}  // namespace

Registry::Registry(ServerInfo self, std::size_t max_members_per_source)
    : self_(std::move(self)), max_members_per_source_(max_members_per_source) {}

// The limit is checked before anything is modified, so a refused member leaves no empty device
// entry and closes no older connection. Past that point the steps cannot be refused.
Status Registry::add(Member member) {
  auto supersedes = [&](std::uint64_t id) { return members_.at(id).device_id == member.device_id; };
  auto existing = devices_.find(member.peer_id);
  std::size_t replaced_here = 0;
  if (existing != devices_.end()) {
    replaced_here = std::count_if(existing->second.begin(), existing->second.end(), [&](std::uint64_t id) {
      return supersedes(id) && members_.at(id).source == member.source;
    });
  }
  // Connections about to be replaced from the same source do not count against the newcomer. With
  // a limit of 3 and 3 members from this source, one of them stale, the test is 3 >= 4, so the
  // device may reconnect and the count ends at 3 again. A stale connection from another source
  // gives no such allowance.
  if (members_by_source_.of(member.source) >= max_members_per_source_ + replaced_here) {
    return fail("too many peers from this address");
  }

  // first_here is true just when the peer id had no connection on this node. A replaced device
  // keeps its entry even while the list is briefly empty, so the network is not told of it again.
  auto [device, first_here] = devices_.try_emplace(member.peer_id);
  auto& connections = device->second;
  // A reconnecting device replaces its stale connection without a leave/join flicker.
  std::erase_if(connections, [&](std::uint64_t id) {
    if (!supersedes(id)) return false;
    auto stale = members_.find(id);
    // The outbox is told before its member is erased, since the pointer is read from that record.
    // When the old session later calls remove, its id is no longer found and nothing is sent.
    stale->second.outbox->close_superseded();
    members_by_source_.remove(stale->second.source);
    members_.erase(stale);
    return true;
  });
  connections.push_back(member.session_id);
  members_by_source_.add(member.source);
  // The frame and the id are taken from member before it is moved into the table below.
  auto joined = make_frame(peer_joined_message({member.peer_id, member.display_name}));
  auto id = member.session_id;
  members_.emplace(id, std::move(member));
  broadcast_except(id, joined);
  changed();
  if (network_ != nullptr && first_here) network_->listed(map_peer_of(*device));
  return {};
}

// Takes the session out of both tables and its source count, then works out who has lost sight of
// the peer id. That depends on how many connections remain here and on whether another node still
// holds the id.
void Registry::remove(std::uint64_t session_id) {
  auto found = members_.find(session_id);
  if (found == members_.end()) return;
  // The peer id is moved out because the record holding it is erased two lines below, while the id
  // is needed to the end.
  std::string peer_id = std::move(found->second.peer_id);
  members_by_source_.remove(found->second.source);
  members_.erase(found);
  auto connections = devices_.find(peer_id);
  std::erase(connections->second, session_id);
  std::size_t remaining = connections->second.size();
  // An entry with no connections must not stay behind: map_peer_of and the list builders read
  // front() of each vector. The count is saved first because erasing invalidates the iterator.
  if (remaining == 0) devices_.erase(connections);
  changed();
  if (network_ != nullptr && remaining == 0) network_->unlisted(peer_id);

  // Others lose the peer with its last connection anywhere; a remaining
  // device of the same identity loses it when no other device of its own is left.
  bool elsewhere = remote_.holds(peer_id);
  auto left = make_frame(peer_left_message(peer_id));
  for (auto& [id, member] : members_) {
    bool same_identity = member.peer_id == peer_id;
    // With no connection left here, the members still present are told. With one left, just that
    // sibling is told, since others still see the peer through it. With two or more left, each
    // still has a sibling and nobody is told. A holder on another node suppresses both cases.
    if ((!same_identity && remaining == 0 && !elsewhere) || (same_identity && remaining == 1 && !elsewhere)) {
      member.outbox->send(left);
    }
  }
}

void Registry::update_geo(std::uint64_t session_id, GeoPoint geo) {
  auto found = members_.find(session_id);
  if (found == members_.end()) return;
  found->second.geo = geo;
  changed();
  // The reported position comes from map_peer_of, which takes the earliest connection that has
  // one. If a peer's first device has a position and its second updates its own, the network is
  // sent the first device's position again.
  if (network_ != nullptr) network_->listed(map_peer_of(*devices_.find(found->second.peer_id)));
}

// Checks run from sender to target to size, and nothing is sent until all have passed, so an
// oversized payload is not forwarded either. Success for a target held just on other nodes means
// the signal was handed on, not that it arrived.
Status Registry::route_signal(std::uint64_t from_session, const std::string& target, const nlohmann::json& payload) {
  auto sender = members_.find(from_session);
  if (sender == members_.end()) return fail("not verified");
  auto connections = devices_.find(target);
  // The sender's own session does not count, so a client signalling its own peer id needs a second
  // device here or a holder on another node.
  bool reachable_here =
      connections != devices_.end() && std::any_of(connections->second.begin(), connections->second.end(),
                                                   [&](std::uint64_t id) { return id != from_session; });
  // Without a network this stays empty, which is what keeps the forwarding loop below from using a
  // null network_.
  auto elsewhere = network_ != nullptr ? remote_.nodes_holding(target) : std::vector<std::string>();
  if (!reachable_here && elsewhere.empty()) return fail("unknown target peer");
  auto text = signal_message(sender->second.peer_id, payload);
  if (text.empty()) return fail("message too large");
  // Another node answers for its own clients: what it cannot take is dropped there.
  for (const auto& node_id : elsewhere) network_->forward_signal(node_id, sender->second.peer_id, target, payload);
  // Must come before the loop: when the target is held just elsewhere, connections may be the end
  // iterator.
  if (!reachable_here) return {};
  auto frame = make_frame(std::move(text));
  bool taken_by_all = true;
  for (auto id : connections->second) {
    // A refusal does not stop the loop, so the remaining devices still get the frame even though
    // the sender is then told that the target is busy.
    if (id != from_session && !members_.at(id).outbox->relay(frame)) taken_by_all = false;
  }
  if (!taken_by_all) return fail("target peer busy");
  return {};
}

void Registry::deliver_remote_signal(const std::string& from_peer_id, const std::string& target,
                                     const nlohmann::json& payload) {
  auto connections = devices_.find(target);
  if (connections == devices_.end()) return;
  auto text = signal_message(from_peer_id, payload);
  if (text.empty()) return;
  auto frame = make_frame(std::move(text));
  for (auto id : connections->second) members_.at(id).outbox->relay(frame);
}

// The session must already be added, since at() throws for an unknown id. Local peers come first,
// in turns by source, so the byte budget cuts evenly across sources; peers known just from other
// nodes follow.
std::vector<Frame> Registry::peer_list_for(std::uint64_t session_id, std::size_t byte_budget) const {
  const auto& own_peer_id = members_.at(session_id).peer_id;
  std::vector<PeerEntry> peers;
  peers.reserve(devices_.size());
  for (const auto* device : in_turns_by_source()) {
    const auto& [peer_id, connections] = *device;
    // The client's own peer id is listed when a second connection here, or another node, holds it.
    // A client with a single device does not see itself.
    bool seen = peer_id != own_peer_id || connections.size() >= 2;
    if (seen || remote_.holds(peer_id)) peers.push_back({peer_id, members_.at(connections.front()).display_name});
  }
  for (auto& peer : remote_.peers()) {
    if (!devices_.contains(peer.peer_id)) peers.push_back({std::move(peer.peer_id), std::move(peer.display_name)});
  }
  std::vector<Frame> frames;
  for (auto& text : peer_list_frames(peers, byte_budget)) frames.push_back(make_frame(std::move(text)));
  return frames;
}

// Built at most once between changes; callers in between share the cached frame.
Frame Registry::network_map() {
  if (map_cache_) return map_cache_;
  std::vector<MapPeer> peers;
  peers.reserve(devices_.size());
  for (const auto* device : in_turns_by_source()) peers.push_back(map_peer_of(*device));
  for (auto& peer : remote_.peers()) {
    // A peer id held both here and on another node appears once, with its local entry.
    if (!devices_.contains(peer.peer_id)) peers.push_back(std::move(peer));
  }
  std::vector<ServerInfo> servers{self_};
  // The count is set on the copy in the list, so self_ keeps the value it was constructed with.
  servers.front().peer_count = devices_.size();
  for (const auto& [node_id, node] : remote_.nodes()) servers.push_back(node.info);
  map_cache_ = make_frame(network_map_message(servers, peers));
  return map_cache_;
}

// Sums up a peer's devices in one entry: the name is that of its oldest connection, the position
// that of the first connection that has one. The connection list must not be empty.
MapPeer Registry::map_peer_of(const PeerConnections::value_type& device) const {
  const auto& [peer_id, connections] = device;
  MapPeer peer{peer_id, members_.at(connections.front()).display_name, std::nullopt};
  for (auto id : connections) {
    if (const auto& geo = members_.at(id).geo) {
      peer.geo = geo;
      break;
    }
  }
  return peer;
}

std::vector<MapPeer> Registry::local_peers() const {
  std::vector<MapPeer> peers;
  peers.reserve(devices_.size());
  for (const auto& device : devices_) peers.push_back(map_peer_of(device));
  return peers;
}

// Adds the remote ids that are not also held here. With a and b here and b and c elsewhere, the
// result is 2 + 1 = 3.
std::size_t Registry::peer_count() const {
  auto remote_only = std::count_if(remote_.peer_ids().begin(), remote_.peer_ids().end(),
                                   [&](const auto& holder) { return !devices_.contains(holder.first); });
  return devices_.size() + static_cast<std::size_t>(remote_only);
}

void Registry::remote_node_seen(const std::string& node_id, ServerInfo info) {
  if (remote_.set_node(node_id, std::move(info))) changed();
}

void Registry::remote_node_gone(const std::string& node_id) {
  if (!remote_.has_node(node_id)) return;
  // drop_node has already removed the node when the loop starts, and it returns just the ids that
  // no other node holds.
  for (const auto& peer_id : remote_.drop_node(node_id)) remote_lost(peer_id);
  changed();
}

void Registry::remote_listed(const std::string& node_id, MapPeer peer) {
  // Both strings are copied because peer is moved into remote_ before they are used.
  auto peer_id = peer.peer_id;
  auto display_name = peer.display_name;
  if (remote_.add(node_id, std::move(peer))) remote_gained(peer_id, display_name);
  // Marked even when no peer was gained, because a repeated listing may carry a new name or
  // position for the map.
  changed();
}

void Registry::remote_unlisted(const std::string& node_id, const std::string& peer_id) {
  if (remote_.remove(node_id, peer_id)) remote_lost(peer_id);
  changed();
}

// Applies the difference to the current list, so clients hear nothing of peers in both. Going from
// a, b to b, c unlists a, refreshes b and adds c. A snapshot from an unknown node is ignored.
void Registry::remote_snapshot(const std::string& node_id, std::vector<MapPeer> peers) {
  auto node = remote_.nodes().find(node_id);
  if (node == remote_.nodes().end()) return;
  std::set<std::string, std::less<>> listed_now;
  for (const auto& peer : peers) listed_now.insert(peer.peer_id);
  // Collected first, because remote_unlisted erases from the very map this loop walks.
  std::vector<std::string> dropped;
  for (const auto& [peer_id, peer] : node->second.peers) {
    if (!listed_now.contains(peer_id)) dropped.push_back(peer_id);
  }
  // Removals go first so that they make room under the per-node bound before new peers are added.
  for (const auto& peer_id : dropped) remote_unlisted(node_id, peer_id);
  for (auto& peer : peers) remote_listed(node_id, std::move(peer));
}

void Registry::remote_gained(const std::string& peer_id, const std::string& display_name) {
  tell_about_remote(peer_id, make_frame(peer_joined_message({peer_id, display_name})));
}

void Registry::remote_lost(const std::string& peer_id) {
  tell_about_remote(peer_id, make_frame(peer_left_message(peer_id)));
}

void Registry::tell_about_remote(const std::string& peer_id, const Frame& frame) {
  auto here = devices_.find(peer_id);
  // Session 0 stands for nobody to skip, which relies on no member having that id.
  if (here == devices_.end()) return broadcast_except(0, frame);
  // Clients here count a peer id held here as online whatever other nodes say, except its own device
  // when it is alone here: its sibling is the one elsewhere. That is also how a device that moved off a
  // dead node learns that its stale record there is gone.
  if (here->second.size() == 1) members_.at(here->second.front()).outbox->send(frame);
}

// Changes since the last call collapse into a single broadcast, and a quiet period sends nothing.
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

// The flag is kept apart from the cache because network_map can refill the cache for one caller
// while the other members still await the broadcast.
void Registry::changed() {
  map_cache_.reset();
  map_unpublished_ = true;
}

// Deals out peers one per source and round. If source A has a1, a2, a3 and source B has b1, the
// order is a1, b1, a2, a3. The pointers refer into devices_ and hold until an entry is erased.
std::vector<const Registry::PeerConnections::value_type*> Registry::in_turns_by_source() const {
  // Sources in the order of their first peer id; each one's peers in id order.
  std::vector<std::vector<const PeerConnections::value_type*>> by_source;
  // The keys view the source strings inside members_, which does not change during this call.
  std::unordered_map<std::string_view, std::size_t> source_index;
  for (const auto& device : devices_) {
    const auto& source = members_.at(device.second.front()).source;
    auto [found, fresh] = source_index.emplace(source, by_source.size());
    if (fresh) by_source.emplace_back();
    by_source[found->second].push_back(&device);
  }
  std::vector<const PeerConnections::value_type*> order;
  order.reserve(devices_.size());
  // Every source left in by_source has more than `turn` peers.
  for (std::size_t turn = 0; !by_source.empty(); ++turn) {
    for (const auto& peers : by_source) order.push_back(peers[turn]);
    // Dropping the lists used up in this round keeps peers[turn] in range in the next one.
    std::erase_if(by_source, [&](const auto& peers) { return peers.size() == turn + 1; });
  }
  return order;
}

}  // namespace quorvale::signal
