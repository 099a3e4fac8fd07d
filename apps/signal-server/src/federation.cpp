/*
 * Keeps this node's peers visible to other nodes through Redis and mirrors theirs into the
 * Registry. Local changes are written to a hash and published as events, while a timer renews the
 * node's record and compares the others' records with what was last read. One link carries
 * commands and the other subscriptions; losing either closes both, forgets all remote nodes and
 * starts again from connect(). Callbacks and timers capture this, so stop() has to cancel and
 * close them before the object goes.
 */
#include "federation.hpp"

#include "federation_messages.hpp"
#include "log.hpp"

#include <set>

namespace quorvale::signal {
namespace asio = boost::asio;

namespace {

constexpr auto kRetryDelay = std::chrono::seconds(1);
// A set without an expiry, so ids of dead nodes stay in it until some node finds their record gone
// and removes them in read_node.
const std::string kNodesKey = "quorvale:nodes";
const std::string kPresenceChannel = "quorvale:presence";

std::string node_key(const std::string& node_id) { return "quorvale:node:" + node_id; }
std::string peers_key(const std::string& node_id) { return "quorvale:peers:" + node_id; }
std::string signal_channel(const std::string& node_id) { return "quorvale:signal:" + node_id; }

bool is_string(const redisReply* reply) { return reply != nullptr && reply->type == REDIS_REPLY_STRING; }

// Points into the reply and does not copy, so anything kept longer has to be copied. Call it only
// after is_string, which rules out replies without text.
std::string_view text_of(const redisReply* reply) { return {reply->str, reply->len}; }

}  // namespace

// Opens no connection yet. The node id is made anew for each object, so a restarted server joins
// as a new node while its old record runs out.
Federation::Federation(asio::io_context& io, FederationConfig config, Registry& registry, ServerInfo self)
    : io_(io),
      config_(std::move(config)),
      registry_(registry),
      self_(std::move(self)),
      node_id_(make_node_id()),
      refresh_timer_(io),
      retry_timer_(io) {}

Federation::~Federation() { stop(); }

void Federation::start() {
  registry_.join_network(this);
  log_line("node " + node_id_ + " joining the network at redis " + config_.redis_host + ":" +
           std::to_string(config_.redis_port));
  connect();
}

// May be called twice, as the destructor calls it again. stopped_ is set first so that an on_lost
// caused by closing the links returns at once and plans no reconnect.
void Federation::stop() {
  if (stopped_) return;
  stopped_ = true;
  registry_.join_network(nullptr);
  refresh_timer_.cancel();
  retry_timer_.cancel();
  if (commands_) commands_->close();
  if (subscriber_) subscriber_->close();
}

// Used with PX and PEXPIRE, which both take milliseconds, so node_ttl has to count in that unit.
std::string Federation::ttl_ms() const { return std::to_string(config_.node_ttl.count()); }

void Federation::connect() {
  // Two links are needed because a Redis connection that has subscribed no longer takes ordinary
  // commands under the classic protocol. Each attempt makes new ones instead of reopening the
  // closed pair.
  commands_ = std::make_shared<RedisLink>(io_, config_.redis_host, config_.redis_port);
  subscriber_ = std::make_shared<RedisLink>(io_, config_.redis_host, config_.redis_port);
  commands_->open([this] { on_lost(); });
  subscriber_->open([this] { on_lost(); });
  subscriber_->set_push_handler([this](const redisReply& reply) { on_push(reply); });
  subscriber_->command({"SUBSCRIBE", kPresenceChannel, signal_channel(node_id_)});
  // The peer hash is written before refresh() writes the record with the new seq, so a node that
  // sees this seq finds the matching list.
  publish_everything();
  refresh();
}

void Federation::on_lost() {
  if (stopped_) return;
  // Both links go together, so the view is never half fresh.
  commands_->close();
  subscriber_->close();
  refresh_timer_.cancel();
  forget_all_nodes();
  log_line("redis link lost; this node serves alone until it is back");
  // Setting the expiry cancels a wait still pending, so a second loss before the retry leaves just
  // one reconnect planned.
  retry_timer_.expires_after(kRetryDelay);
  retry_timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec && !stopped_) connect();
  });
}

void Federation::forget_all_nodes() {
  // The ids are copied first so that dropping nodes cannot disturb the walk over the registry's
  // own map.
  std::vector<std::string> nodes;
  for (const auto& [node_id, node] : registry_.remote_nodes()) nodes.push_back(node_id);
  for (const auto& node_id : nodes) registry_.remote_node_gone(node_id);
  // Without this a node that comes back with an unchanged seq would look already read, and its
  // peers would stay missing.
  read_seq_.clear();
}

void Federation::publish_everything() {
  ++seq_;
  // Clears the old hash first, since peers may have left while the link was down and nothing
  // removed their fields.
  commands_->command({"DEL", peers_key(node_id_)});
  for (const auto& peer : registry_.local_peers()) {
    commands_->command({"HSET", peers_key(node_id_), peer.peer_id, peer_record_text(peer)});
  }
}

void Federation::refresh() {
  commands_->command({"SET", node_key(node_id_), node_record_text(self_, seq_), "PX", ttl_ms()});
  // The hash expires along with the record, so a node that dies leaves no peer list behind. Fields
  // added later do not extend the expiry; the next refresh does.
  commands_->command({"PEXPIRE", peers_key(node_id_), ttl_ms()});
  commands_->command({"SADD", kNodesKey, node_id_});
  commands_->command({"SMEMBERS", kNodesKey}, [this](const redisReply* reply) {
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) return;
    std::set<std::string, std::less<>> listed;
    for (std::size_t i = 0; i < reply->elements && listed.size() < RemotePeers::kMaxNodes; ++i) {
      const auto* entry = reply->element[i];
      // Ids from the set become parts of key names, so only well-formed ones are used, and our own
      // is skipped.
      if (!is_string(entry) || !is_node_id(text_of(entry)) || text_of(entry) == node_id_) continue;
      listed.emplace(text_of(entry));
    }
    for (const auto& node_id : listed) read_node(node_id);
    // Nodes no longer in the set at all are gone as well.
    std::vector<std::string> vanished;
    for (const auto& [node_id, node] : registry_.remote_nodes()) {
      if (!listed.contains(node_id)) vanished.push_back(node_id);
    }
    for (const auto& node_id : vanished) {
      registry_.remote_node_gone(node_id);
      read_seq_.erase(node_id);
    }
  });
  // Three refreshes fit in one lifetime: with a ttl of 6 seconds the record is renewed every 2, so
  // a single late refresh does not make the node look dead.
  refresh_timer_.expires_after(config_.node_ttl / 3);
  refresh_timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec && !stopped_) refresh();
  });
}

void Federation::read_node(const std::string& node_id) {
  commands_->command({"GET", node_key(node_id)}, [this, node_id](const redisReply* reply) {
    if (reply == nullptr) return;
    if (reply->type == REDIS_REPLY_NIL) {
      // Its record expired: it stopped refreshing, so it is taken as dead.
      if (registry_.knows_node(node_id)) log_line("node " + node_id + " expired");
      registry_.remote_node_gone(node_id);
      read_seq_.erase(node_id);
      commands_->command({"SREM", kNodesKey, node_id});
      return;
    }
    auto record = is_string(reply) ? read_node_record(text_of(reply)) : std::nullopt;
    // An unreadable record is ignored: the node is neither added nor dropped, and the next refresh
    // looks again.
    if (!record) return;
    if (!registry_.knows_node(node_id)) log_line("node " + node_id + " at " + record->info.url + " joined");
    registry_.remote_node_seen(node_id, record->info);
    auto known = read_seq_.find(node_id);
    // Any difference counts, not only a larger seq. Events do not touch read_seq_, so a list
    // changed by events is still read whole once its new seq appears.
    if (known == read_seq_.end() || known->second != record->seq) read_peers(node_id, record->seq);
  });
}

void Federation::read_peers(const std::string& node_id, std::uint64_t seq) {
  commands_->command({"HGETALL", peers_key(node_id)}, [this, node_id, seq](const redisReply* reply) {
    // The node may have been dropped between the request and this reply; a snapshot must not bring
    // it back.
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || !registry_.knows_node(node_id)) return;
    std::vector<MapPeer> peers;
    // HGETALL gives field and value in turn, here peer id and record, so the loop takes two
    // elements a step. A malformed pair is skipped and the rest kept.
    for (std::size_t i = 0; i + 1 < reply->elements && peers.size() < RemotePeers::kMaxPeersPerNode; i += 2) {
      if (!is_string(reply->element[i]) || !is_string(reply->element[i + 1])) continue;
      if (auto peer = read_peer_record(text_of(reply->element[i]), text_of(reply->element[i + 1]))) {
        peers.push_back(std::move(*peer));
      }
    }
    registry_.remote_snapshot(node_id, std::move(peers));
    // Stored only after a good read, so a failed one is tried again at the next refresh. The list
    // may already be newer than seq, which costs just one more read when the seq moves.
    read_seq_[node_id] = seq;
  });
}

void Federation::on_push(const redisReply& reply) {
  // ["message", channel, payload]; subscription confirmations are not messages.
  if (reply.type != REDIS_REPLY_ARRAY || reply.elements != 3 || !is_string(reply.element[0]) ||
      text_of(reply.element[0]) != "message" || !is_string(reply.element[1]) || !is_string(reply.element[2])) {
    return;
  }
  auto channel = text_of(reply.element[1]);
  auto payload = text_of(reply.element[2]);
  if (channel == kPresenceChannel) {
    auto event = read_presence_event(payload);
    // This node subscribes to the channel it publishes on, so its own events come back and are
    // dropped here.
    if (!event || event->node_id == node_id_) return;
    if (event->listed) {
      registry_.remote_listed(event->node_id, std::move(event->peer));
    } else {
      registry_.remote_unlisted(event->node_id, event->peer.peer_id);
    }
  } else if (auto signal = read_relayed_signal(payload)) {
    registry_.deliver_remote_signal(signal->from_peer_id, signal->target_peer_id, signal->payload);
  }
}

// The hash is updated as well as the event sent: a node that misses the event finds the change in
// the hash once the next refresh publishes the raised seq.
void Federation::listed(const MapPeer& peer) {
  ++seq_;
  if (!commands_) return;  // a lost link publishes the whole list when it is back
  commands_->command({"HSET", peers_key(node_id_), peer.peer_id, peer_record_text(peer)});
  commands_->command({"PUBLISH", kPresenceChannel, presence_event_text(node_id_, peer)});
}

void Federation::unlisted(const std::string& peer_id) {
  ++seq_;
  if (!commands_) return;
  commands_->command({"HDEL", peers_key(node_id_), peer_id});
  commands_->command({"PUBLISH", kPresenceChannel, absence_event_text(node_id_, peer_id)});
}

void Federation::forward_signal(const std::string& node_id, const std::string& from_peer_id, const std::string& target,
                                const nlohmann::json& payload) {
  if (!commands_) return;
  // Redis does not store published messages, so a signal for a node that is not subscribed at that
  // moment is lost, and the caller is not told.
  commands_->command({"PUBLISH", signal_channel(node_id), relayed_signal_text(from_peer_id, target, payload)});
}

}  // namespace quorvale::signal
