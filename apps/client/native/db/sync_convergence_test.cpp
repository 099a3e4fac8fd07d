/*
 * Checks that three hosts end up with the same data after random, badly ordered use. Each seed
 * builds a fresh Replicas, takes 80 random steps that mix local commands with partial exchanges,
 * then settles by full exchanges until nothing moves. Messages, reactions and tombstones are
 * compared only after that. The random generator and the per-direction cursors are state shared by
 * all steps, so an early exchange affects what later ones send.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>

#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

constexpr int kReplicas = 3;
// Few ids for many steps, so the hosts keep hitting the same messages and conflicts are common.
constexpr int kIdPool = 12;
constexpr int kStepsPerRun = 80;
constexpr int kRuns = 12;

const std::array<const char*, 3> kPeers = {"alice", "bob", "carol"};

// Three devices of one history that edit, mark, delete and re-create
// messages and put reactions on them and take them off, while exchanging
// changes in random order, with repeats and batches cut short.
Json sorted(Json list) {
  // The JSON library defines an order for values of every kind, so lists of objects sort as well
  // as lists of strings.
  std::sort(list.begin(), list.end());
  return list;
}

class Replicas {
 public:
  explicit Replicas(unsigned seed) : random_(seed) {
    for (auto& host : hosts_) sites_.push_back(host.ok("db_get_site_id").get<std::string>());
  }

  void random_step() {
    TestHost& host = hosts_[pick(kReplicas)];
    // The id may be unknown on this host, or already deleted there; the commands below are still
    // expected to succeed.
    std::string id = "01ID" + std::to_string(pick(kIdPool));
    switch (pick(10)) {
      case 0:
      case 1: {
        const char* from = kPeers[pick(3)];
        const char* to = kPeers[pick(3)];
        host.ok("db_add_message", {{"message", message_payload(id, from, to, {{"timestamp", pick(1000)}})}});
        break;
      }
      case 2:
        host.ok("db_edit_message", {{"id", id},
                                    {"newBody", "edit " + std::to_string(pick(1000))},
                                    {"encrypted", pick(2) == 1},
                                    {"editedAt", pick(1000)}});
        break;
      case 3: host.ok("db_mark_delivered", {{"id", id}, {"status", 1 + pick(3)}}); break;
      case 4: host.ok("db_delete_single_message", {{"id", id}}); break;
      case 5:
        // Clears a whole conversation, so it is kept rare: one in ten times one in three, about
        // one step in thirty.
        if (pick(3) == 0)
          host.ok("db_delete_messages_for_peer", {{"peerId1", kPeers[pick(3)]}, {"peerId2", kPeers[pick(3)]}});
        break;
      case 6:
      case 7: {
        Json reaction = {{"messageId", id}, {"emoji", pick(2) == 0 ? "+1" : "ok"}, {"peerId", kPeers[pick(3)]}};
        host.ok(pick(2) == 0 ? "db_add_reaction" : "db_remove_reaction", reaction);
        break;
      }
      // The picks 8 and 9 land here, a fifth of the steps. One in three of those draws the same
      // host twice and does nothing.
      default: exchange(pick(kReplicas), pick(kReplicas), true);
    }
  }

  // Sends what `from` has that `to` lacks; with `sloppy`, sometimes from
  // an older point (repeats) and sometimes only a first part of it.
  void exchange(int from, int to, bool sloppy) {
    if (from == to) return;
    // A pair seen for the first time gets 0 from the map, which means the whole history.
    std::int64_t& cursor = cursors_[{from, to}];
    // With a cursor of 10 this may ask from 5, so versions 6 to 10 are sent again. The cursor
    // itself never moves back, because both updates below take the maximum.
    std::int64_t since = sloppy && pick(4) == 0 ? cursor / 2 : cursor;
    Json changes = hosts_[from].ok("db_get_changes_since", {{"peerSiteId", sites_[to]}, {"sinceVersion", since}});
    size_t count = changes.size();
    // pick(count) yields 0 to count - 1, so a cut always drops at least one change and may leave
    // the batch empty.
    if (sloppy && count > 0 && pick(3) == 0) count = static_cast<size_t>(pick(static_cast<int>(count)));
    Json batch(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(count));
    hosts_[to].ok("db_apply_changes", {{"changes", batch}});
    if (count == changes.size()) {
      if (count > 0) cursor = std::max(cursor, changes.back().at("dbVersion").get<std::int64_t>());
    } else {
      // Changes of one version are only complete together.
      cursor = std::max(cursor, changes[count].at("dbVersion").get<std::int64_t>() - 1);
    }
  }

  // Full rounds until a round changes nothing anywhere.
  void settle() {
    // Several rounds can be needed, since applying a batch may itself delete tombstoned messages
    // and so create new changes. The limit turns endless back and forth into a failure.
    for (int round = 0; round < 10; ++round) {
      auto before = snapshot();
      for (int from = 0; from < kReplicas; ++from) {
        for (int to = 0; to < kReplicas; ++to) exchange(from, to, false);
      }
      if (snapshot() == before) return;
    }
    ADD_FAILURE() << "replicas keep changing";
  }

  std::vector<Json> snapshot() {
    std::vector<Json> all;
    for (auto& host : hosts_) all.push_back(host.ok("db_get_all_messages"));
    for (int i = 0; i < kReplicas; ++i) all.push_back(reactions(i));
    // The empty batch returns each database's version, so two snapshots match only if no host
    // recorded anything in between, even where the lists look alike.
    for (auto& host : hosts_) all.push_back(host.ok("db_apply_changes", {{"changes", Json::array()}}));
    return all;
  }

  TestHost& host(int i) { return hosts_[i]; }

  // Each device lists in the order rows arrived there.
  Json reactions(int i) { return sorted(hosts_[i].ok("db_get_all_reactions")); }
  Json tombstones(int i) { return sorted(hosts_[i].ok("db_get_deleted_message_ids")); }

 private:
  // Both ends of the distribution are inclusive, hence n - 1. `n` must be at least 1, which is why
  // the cut above checks the count first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::mt19937 random_;
  std::array<TestHost, kReplicas> hosts_;
  std::vector<std::string> sites_;
  // Keyed by (from, to). The value is a version of the sending database; each host counts its own,
  // so one direction's cursor means nothing for the other.
  std::map<std::pair<int, int>, std::int64_t> cursors_;
};

TEST(Convergence, RandomHistoriesEndIdenticalWithoutTombstonedIds) {
  for (unsigned seed = 1; seed <= kRuns; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Replicas replicas(seed);
    for (int step = 0; step < kStepsPerRun; ++step) replicas.random_step();
    replicas.settle();

    Json reference = replicas.host(0).ok("db_get_all_messages");
    // Gathers the tombstones of all hosts, so a message that survives everywhere but was deleted
    // on just one of them is still caught.
    std::set<std::string> tombstoned;
    for (int i = 0; i < kReplicas; ++i) {
      // Messages are compared unsorted: the order of the list has to agree too, unlike that of
      // reactions.
      EXPECT_EQ(replicas.host(i).ok("db_get_all_messages"), reference) << "replica " << i;
      EXPECT_EQ(replicas.reactions(i), replicas.reactions(0)) << "replica " << i;
      EXPECT_EQ(replicas.tombstones(i), replicas.tombstones(0)) << "replica " << i;
      for (const auto& id : replicas.host(i).ok("db_get_deleted_message_ids")) tombstoned.insert(id.get<std::string>());
    }
    for (const auto& id : ids_of(reference)) EXPECT_EQ(tombstoned.count(id), 0u) << id << " is tombstoned somewhere";
    // Stops at the first failing seed, so its trace is not buried under later ones.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace quorvale::testing
