#pragma once

#include "common/result.hpp"
#include "protocol.hpp"
#include "remote_peers.hpp"
#include "source_address.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvale::signal {

using Frame = std::shared_ptr<const std::string>;

// Where the registry delivers frames. Implementations must not call back into
// the registry from these, since they run while it iterates its members.
class Outbox {
 public:
  virtual ~Outbox() = default;
  virtual void send(Frame frame) = 0;
  // Queues a relayed signal if the client can take it now; false when it
  // cannot, so the sender is refused rather than the client overrun.
  virtual bool relay(Frame frame) = 0;
  // A newer connection of the same device took this one's place.
  virtual void close_superseded() = 0;
};

// The other nodes, as the registry sees them: told when a peer id comes to or
// leaves this node, and asked to carry signals for peers held elsewhere.
class Network {
 public:
  virtual ~Network() = default;
  // A peer id's first connection here, or its new position.
  virtual void listed(const MapPeer& peer) = 0;
  // Its last connection here went.
  virtual void unlisted(const std::string& peer_id) = 0;
  virtual void forward_signal(const std::string& node_id, const std::string& from_peer_id, const std::string& target,
                              const nlohmann::json& payload) = 0;
};

// A client that proved its peer id.
struct Member {
  std::uint64_t session_id = 0;
  std::string peer_id;
  std::string display_name;
  std::string device_id;
  std::optional<GeoPoint> geo;
  // Where the connection comes from (see source_of).
  std::string source;
  Outbox* outbox = nullptr;
};

// The proven clients, grouped by peer id, and the messages that follow from
// their arrival and departure. A client sees a peer id as online while some
// other connection holds it, its own identity's other devices included.
// Lists that must be cut take the sources in turns, so no source's peers
// crowd out another's.
class Registry {
 public:
  using PeerConnections = std::map<std::string, std::vector<std::uint64_t>, std::less<>>;

  Registry(ServerInfo self, std::size_t max_members_per_source);

  // From then on the registry reports to `network` and takes its peers into lists and the map.
  void join_network(Network* network) { network_ = network; }

  // Lists the member and tells every other member; an older connection of the
  // same device is dropped from the lists and asked to close. Fails when the
  // member's source already has as many members as it may.
  Status add(Member member);
  // Unknown ids are ignored, so a superseded connection can leave quietly.
  void remove(std::uint64_t session_id);
  void update_geo(std::uint64_t session_id, GeoPoint geo);

  // Delivers to every connection of target other than the sender's own; fails
  // when one of them could not take it.
  Status route_signal(std::uint64_t from_session, const std::string& target, const nlohmann::json& payload);

  // A "peer-list" of what fits in one frame, then "peer-joined" for the rest,
  // within byte_budget in all.
  std::vector<Frame> peer_list_for(std::uint64_t session_id, std::size_t byte_budget) const;
  Frame network_map();
  // Sends the map to every member when it changed since the last broadcast.
  void publish_map_if_changed();

  // Distinct peer ids online, on this node or another.
  std::size_t peer_count() const;
  std::size_t member_count() const { return members_.size(); }
  std::size_t node_count() const { return 1 + remote_.nodes().size(); }
  // One entry per peer id held here, as other nodes are told of it.
  std::vector<MapPeer> local_peers() const;

  // What the other nodes report. Clients here hear of a peer id when the
  // network as a whole gains or loses it.
  void remote_node_seen(const std::string& node_id, ServerInfo info);
  void remote_node_gone(const std::string& node_id);
  void remote_listed(const std::string& node_id, MapPeer peer);
  void remote_unlisted(const std::string& node_id, const std::string& peer_id);
  // Replaces what a node lists with a full snapshot of it.
  void remote_snapshot(const std::string& node_id, std::vector<MapPeer> peers);
  bool knows_node(std::string_view node_id) const { return remote_.has_node(node_id); }
  const auto& remote_nodes() const { return remote_.nodes(); }
  // A signal another node carried here; dropped for a busy or absent target,
  // since its sender is out of reach.
  void deliver_remote_signal(const std::string& from_peer_id, const std::string& target, const nlohmann::json& payload);

 private:
  void broadcast_except(std::uint64_t skipped_session, const Frame& frame);
  MapPeer map_peer_of(const PeerConnections::value_type& device) const;
  void remote_gained(const std::string& peer_id, const std::string& display_name);
  void remote_lost(const std::string& peer_id);
  // A peer id came to or left the other nodes as a whole.
  void tell_about_remote(const std::string& peer_id, const Frame& frame);
  void changed();
  // Every peer id once: the first of each source, then the second of each, and
  // so on; a peer id belongs to the source of its first connection.
  std::vector<const PeerConnections::value_type*> in_turns_by_source() const;

  ServerInfo self_;
  const std::size_t max_members_per_source_;
  std::unordered_map<std::uint64_t, Member> members_;
  SourceCounts members_by_source_;
  // Connections of each peer id in arrival order; ordered so lists are stable.
  PeerConnections devices_;
  Network* network_ = nullptr;
  RemotePeers remote_;
  Frame map_cache_;
  bool map_unpublished_ = false;
};

}  // namespace quorvale::signal
