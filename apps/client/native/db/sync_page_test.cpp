/*
 * Checks that reading the change feed in bounded pages gives the same changes as reading it at
 * once. page_after fetches one page, after_last turns its last change into the next cursor, and
 * read_in_pages repeats this until a page reports nothing more. The joined pages are compared with
 * db_get_changes_since, or applied to a second host as a real exchange would do. Histories come in
 * two shapes, one version per message and one version for everything, because only the second
 * forces pages to end inside a large version.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

// The largest change count a page accepts. As a byte limit it is merely generous, and
// read_in_pages carries on if a page still ends early.
constexpr std::int64_t kNoLimit = 100'000;

std::string site_of(TestHost& host) { return host.ok("db_get_site_id").get<std::string>(); }

Json changes_since(TestHost& host, const std::string& peer_site, std::int64_t since) {
  return host.ok("db_get_changes_since", {{"peerSiteId", peer_site}, {"sinceVersion", since}});
}

struct Cursor {
  std::int64_t version = 0;
  // Unset means that `version` has been read to its end; set, it means that reading stopped after
  // this change of `version`.
  std::optional<std::int64_t> seq;
};

Json page_after(TestHost& host, const std::string& peer_site, const Cursor& cursor, std::int64_t max_changes,
                std::int64_t max_bytes) {
  Json args = {{"peerSiteId", peer_site},
               {"sinceVersion", cursor.version},
               {"maxChanges", max_changes},
               {"maxBytes", max_bytes}};
  // Left out altogether when there is no position inside a version.
  if (cursor.seq) args["sinceSeq"] = *cursor.seq;
  return host.ok("db_get_changes_page", args);
}

// Where the next page starts: after the last change received.
Cursor after_last(const Json& changes) {
  const Json& last = changes.back();
  // Both numbers are needed. After version 1, seq 8, the next page starts at seq 9 of version 1;
  // with the version alone, the rest of it would be skipped.
  return {last.at("dbVersion").get<std::int64_t>(), last.at("seq").get<std::int64_t>()};
}

std::int64_t json_bytes(const Json& changes) {
  std::int64_t bytes = 0;
  // Counts as the page builder does: the bytes of the text plus one for the comma. The ✓ in the
  // bodies takes three bytes, so counting characters would come out too low.
  for (const auto& change : changes) bytes += static_cast<std::int64_t>(change.dump().size()) + 1;
  return bytes;
}

// Reads the whole feed page by page, checking each page's bounds, and calls
// `between` after every page (to apply it, or to write more meanwhile).
Json read_in_pages(TestHost& host, const std::string& peer_site, Cursor from, std::int64_t max_changes,
                   std::int64_t max_bytes, const std::function<void(const Json&)>& between = {}) {
  Json all = Json::array();
  // The cap makes a cursor that fails to advance end in a failure instead of an endless loop.
  for (int pages = 0; pages < 10'000; ++pages) {
    Json page = page_after(host, peer_site, from, max_changes, max_bytes);
    const Json& changes = page.at("changes");
    EXPECT_LE(changes.size(), static_cast<size_t>(max_changes));
    // A lone change may be larger than `max_bytes`, because a page that has anything to send holds
    // at least one.
    if (changes.size() > 1) {
      EXPECT_LE(json_bytes(changes), max_bytes);
    }
    // Runs before the next page is requested, so whatever the callback writes to this host can
    // still turn up in later pages.
    if (between) between(changes);
    for (const auto& change : changes) all.push_back(change);
    if (!page.at("more").get<bool>()) return all;
    EXPECT_FALSE(changes.empty()) << "a page that says more must hold a change";
    // after_last reads the last element, so an empty page must not get that far.
    if (changes.empty()) return all;
    from = after_last(changes);
  }
  ADD_FAILURE() << "paging does not end";
  return all;
}

// Messages written one command each (one version per message), or all in
// one transaction (one version for every change, as a converted history).
void write_history(TestHost& host, bool one_transaction, int count) {
  if (one_transaction) exec_sql(host, "BEGIN");
  for (int i = 0; i < count; ++i) {
    // Starting at 100 keeps every id the same length, so their text order is also their numeric
    // order.
    std::string id = "01M" + std::to_string(100 + i);
    if (one_transaction) {
      exec_sql(host, "INSERT INTO messages (id, sender_peer_id, recipient_peer_id, body, timestamp) VALUES ('" + id +
                         "', '" + kAlice + "', '" + kBob + "', 'body " + std::to_string(i) + " ✓', 1700000000000)");
    } else {
      add_message(host, message_payload(id, kAlice, kBob, {{"body", "body " + std::to_string(i) + " ✓"}}));
    }
  }
  if (one_transaction) exec_sql(host, "COMMIT");
}

TEST(ChangesPage, PagesWithinBoundsAddUpToTheWholeFeed) {
  struct Bounds {
    std::int64_t max_changes;
    std::int64_t max_bytes;
  };
  // A limit of one byte fits no change at all, so every page falls back to a single one. The pairs
  // in between make either the count or the bytes end the page.
  const Bounds bounds[] = {{1, kNoLimit},   {7, kNoLimit}, {kNoLimit, 1},
                           {kNoLimit, 900}, {50, 4000},    {kNoLimit, kNoLimit}};
  for (bool one_transaction : {false, true}) {
    TestHost host;
    write_history(host, one_transaction, 30);
    Json whole = changes_since(host, "", 0);
    // Over 300 changes for 30 messages means more than ten for each, so the small bounds also cut
    // inside a single message.
    ASSERT_GT(whole.size(), 300u);
    if (one_transaction) {
      ASSERT_EQ(whole.front().at("dbVersion"), whole.back().at("dbVersion"));
    }
    for (const auto& b : bounds) {
      SCOPED_TRACE((one_transaction ? "one version, " : "a version per message, ") + std::to_string(b.max_changes) +
                   " changes, " + std::to_string(b.max_bytes) + " bytes");
      EXPECT_EQ(read_in_pages(host, "", {}, b.max_changes, b.max_bytes), whole);
    }
    // A cursor inside the last version, and one past the end.
    Cursor inside{whole.back().at("dbVersion").get<std::int64_t>(),
                  whole[whole.size() - 3].at("seq").get<std::int64_t>()};
    EXPECT_EQ(page_after(host, "", inside, kNoLimit, kNoLimit).at("changes").size(), 2u);
    Json rest = page_after(host, "", after_last(whole), kNoLimit, kNoLimit);
    EXPECT_EQ(rest, (Json{{"changes", Json::array()}, {"more", false}}));
  }
}

TEST(ChangesPage, LeavesOutTheAskingSitesChanges) {
  TestHost a, b;
  add_message(a, message_payload("01A", kAlice, kBob));
  b.ok("db_apply_changes", {{"changes", changes_since(a, "", 0)}});
  add_message(b, message_payload("01B", kBob, kAlice));
  // The asking site's changes are filtered out by the query itself, so they take up no room in
  // these pages of three.
  Json to_a = read_in_pages(b, site_of(a), {}, 3, kNoLimit);
  EXPECT_EQ(to_a, changes_since(b, site_of(a), 0));
  for (const auto& change : to_a) EXPECT_EQ(change.at("siteId"), site_of(b)) << change.dump();
}

// What a device does with another's feed: apply each page in turn and go on
// from the last change received, while both keep writing.
TEST(ChangesPage, TwoDevicesConvergeThroughSmallPages) {
  TestHost a, b;
  // A holds 01M100 to 01M111 and B holds 01M100 to 01M104, so five ids exist on both sides before
  // the first exchange.
  write_history(a, true, 12);
  write_history(b, false, 5);
  b.ok("db_edit_message", {{"id", "01M102"}, {"newBody", "edited on b"}, {"encrypted", false}, {"editedAt", 5}});
  b.ok("db_delete_single_message", {{"id", "01M103"}});

  int written = 0;
  auto exchange = [&](TestHost& from, TestHost& to) {
    // Every exchange starts from an empty cursor and so repeats what the receiver already has;
    // applying it again must do no harm.
    read_in_pages(from, site_of(to), {}, 9, 700, [&](const Json& page) {
      to.ok("db_apply_changes", {{"changes", page}});
      // Writes between pages land in later versions, which later pages carry.
      if (written < 3) add_message(from, message_payload("01W" + std::to_string(written++), kBob, kAlice));
    });
  };
  exchange(a, b);
  exchange(b, a);
  exchange(a, b);

  Json rows = a.ok("db_get_all_messages");
  EXPECT_EQ(b.ok("db_get_all_messages"), rows);
  EXPECT_EQ(row_with_id(rows, "01M102").at("body"), "edited on b");
  for (const auto& row : rows) EXPECT_NE(row.at("id"), "01M103");
  // Twelve ids from A, with B's five among them, plus the three written between pages, minus the
  // deleted 01M103: 14 rows.
  EXPECT_EQ(rows.size(), 12u + 3u - 1u);
}

TEST(ChangesPage, RefusesBoundsOutsideTheirRangeAndNeedsTheExtension) {
  TestHost host;
  // Each pair breaks one bound and keeps the other at a valid 10. The two large values are one
  // past the accepted maximum.
  for (auto [max_changes, max_bytes] :
       {std::pair{0, 10}, {10, 0}, {-1, 10}, {100'001, 10}, {10, 64 * 1024 * 1024 + 1}}) {
    std::string error =
        host.error("db_get_changes_page",
                   {{"peerSiteId", ""}, {"sinceVersion", 0}, {"maxChanges", max_changes}, {"maxBytes", max_bytes}});
    EXPECT_EQ(error.rfind("invalid page bounds: ", 0), 0u) << error;
  }
  TestHost plain(TestHost::Extension::None);
  std::string error =
      plain.error("db_get_changes_page", {{"peerSiteId", ""}, {"sinceVersion", 0}, {"maxChanges", 1}, {"maxBytes", 1}});
  EXPECT_EQ(error.rfind("failed to prepare changes query: ", 0), 0u) << error;
}

}  // namespace
}  // namespace quorvale::testing
