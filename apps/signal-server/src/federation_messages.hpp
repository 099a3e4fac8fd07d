#pragma once

#include "protocol.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::signal {

// What nodes write to Redis and read back from it. Everything read is checked
// as strictly as what a client sends: another node, or Redis itself, may be
// broken or hostile.

// A node's own description, refreshed with its heartbeat. `seq` counts the
// changes to its peer list, so others fetch the list only when it moved.
struct NodeRecord {
  ServerInfo info;
  std::uint64_t seq = 0;
};

// A peer coming to a node (`listed`) or leaving it.
struct PresenceEvent {
  std::string node_id;
  bool listed = false;
  MapPeer peer;
};

struct RelayedSignal {
  std::string from_peer_id;
  std::string target_peer_id;
  nlohmann::json payload;
};

std::string make_node_id();
bool is_node_id(std::string_view text);

std::string node_record_text(const ServerInfo& info, std::uint64_t seq);
std::optional<NodeRecord> read_node_record(std::string_view text);

std::string peer_record_text(const MapPeer& peer);
std::optional<MapPeer> read_peer_record(std::string_view peer_id, std::string_view text);

std::string presence_event_text(const std::string& node_id, const MapPeer& peer);
std::string absence_event_text(const std::string& node_id, const std::string& peer_id);
std::optional<PresenceEvent> read_presence_event(std::string_view text);

std::string relayed_signal_text(const std::string& from_peer_id, const std::string& target,
                                const nlohmann::json& payload);
std::optional<RelayedSignal> read_relayed_signal(std::string_view text);

}  // namespace quorvale::signal
