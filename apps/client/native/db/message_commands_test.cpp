/*
 * Runs the message commands against a TestHost and checks their answers, once for each storage
 * that both_storages() supplies. Most tests add messages through the commands, change them, and
 * read them back with a listing, so writes and reads are checked together. Direct SQL and SQLite
 * limits come in where a test needs a state that the commands would not produce, such as a refused
 * insert or an unreadable value. Ids compare as text, which is why the tests use short zero-padded
 * ids whose order is easy to see.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/line_transport.hpp"
#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

// This id lacks the "group-" prefix, so the listing of peers with messages counts it like a peer.
const std::string kGroup = "01HGROUPULID0000000000000G";

// Message commands must behave the same with `messages` replicated or not.
class MessageCommands : public ::testing::TestWithParam<TestHost::Extension> {
 protected:
  TestHost host{GetParam()};

  // A→B, B→A, A→C and a group message, added out of id order.
  void add_conversations() {
    add_message(host, message_payload("03", kBob, kAlice));
    add_message(host, message_payload("01", kAlice, kBob));
    add_message(host, message_payload("02", kAlice, kCarol));
    add_message(host, message_payload("05", kAlice, kGroup));
    add_message(host, message_payload("04", kAlice, kBob));
  }
};

TEST_P(MessageCommands, StoresEveryPayloadFieldAndReadsItBack) {
  // The last two keys are accepted but have no effect: editedAt is 5 here, yet the row reads back
  // 0, because adding a message does not mark it edited.
  Json full = message_payload("01", kAlice, kBob,
                              {{"encrypted", true},
                               {"messageType", "file-offer"},
                               {"replyTo", "00"},
                               {"expiresAt", 99},
                               {"editedAt", 5},
                               {"unknownKey", "ignored"}});
  EXPECT_EQ(host.ok("db_add_message", {{"message", full}}), Json(true));
  add_message(host, message_payload("02", kAlice, kBob));

  Json rows = host.ok("db_get_all_messages");
  ASSERT_EQ(rows.size(), 2u);
  // The comparison covers the whole row, so a key added to the listing has to be added here. The
  // delivery status is not part of the payload and starts at 0.
  EXPECT_EQ(rows[0], (Json{{"id", "01"},
                           {"senderPeerId", kAlice},
                           {"senderName", "name of " + kAlice},
                           {"recipientPeerId", kBob},
                           {"body", "body of 01"},
                           {"timestamp", 1700000000000},
                           {"encrypted", true},
                           {"messageType", "file-offer"},
                           {"replyTo", "00"},
                           {"edited", false},
                           {"editedAt", 0},
                           {"deliveryStatus", 0},
                           {"expiresAt", 99}}));
  // Absent optional keys take their defaults.
  EXPECT_EQ(rows[1]["encrypted"], false);
  EXPECT_EQ(rows[1]["messageType"], "text");
  EXPECT_EQ(rows[1]["replyTo"], "");
  EXPECT_EQ(rows[1]["expiresAt"], 0);
}

// The listing is written as text; what the transport sends must be exactly
// the text the tree of the same rows would give.
TEST_P(MessageCommands, ListingTextIsWhatTheTreeOfItsRowsWouldGive) {
  // Plain bodies come from peers that do not encrypt; one stored byte is not UTF-8.
  const std::string bodies[] = {"line\nbreak \"quoted\" \\ \x01\x1f", "caf\xc3\xa9 \xf0\x9f\x98\x80",
                                "broken \xe2\x82 \xff"};
  // The expected rows are built by hand from the same raw bytes, so the broken UTF-8 passes
  // through json_text on this side as well.
  Json rows = Json::array();
  for (int i = 0; i < 3; ++i) {
    std::string id = "0" + std::to_string(i);
    // Only the middle row is encrypted, so both boolean spellings occur. The reply id holds a
    // slash and angle brackets, which both writers must treat alike.
    add_message(host, message_payload(id, kAlice, kBob,
                                      {{"body", bodies[i]}, {"encrypted", i == 1}, {"replyTo", "</script>"}}));
    rows.push_back({{"id", id},
                    {"senderPeerId", kAlice},
                    {"senderName", "name of " + kAlice},
                    {"recipientPeerId", kBob},
                    {"body", bodies[i]},
                    {"timestamp", 1700000000000},
                    {"encrypted", i == 1},
                    {"messageType", "text"},
                    {"replyTo", "</script>"},
                    {"edited", false},
                    {"editedAt", 0},
                    {"deliveryStatus", 0},
                    {"expiresAt", 0}});
  }
  // The request goes in as a raw line and the answer is compared as text. A comparison of parsed
  // JSON would miss differences in escaping or key order.
  EXPECT_EQ(answer_line(host.table(), host.state(), R"({"id":1,"cmd":"db_get_all_messages"})"),
            json_text(Json{{"id", 1}, {"ok", rows}}));
}

TEST_P(MessageCommands, AddingAnExistingIdNeverOverwrites) {
  EXPECT_EQ(host.ok("db_add_message", {{"message", message_payload("01", kAlice, kBob)}}), Json(true));
  // Sender, recipient, body and flag all differ from the stored row, so a partial overwrite would
  // show as well.
  Json changed = message_payload("01", kCarol, kAlice, {{"body", "other"}, {"encrypted", true}});
  // A repeated id is no error; false tells the caller that nothing new was stored.
  EXPECT_EQ(host.ok("db_add_message", {{"message", changed}}), Json(false));

  Json rows = host.ok("db_get_all_messages");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["body"], "body of 01");
  EXPECT_EQ(rows[0]["senderPeerId"], kAlice);
  EXPECT_EQ(rows[0]["encrypted"], false);
}

TEST_P(MessageCommands, RejectsMalformedPayloads) {
  struct Case {
    const char* what;
    Json message;
    // This text may stand anywhere in the error, not just at its end.
    const char* error_tail;
  };
  Json no_id = message_payload("01", kAlice, kBob);
  no_id.erase("id");
  // An optional key may be left out but not set to null: null is refused and does not select the
  // default.
  const Case cases[] = {
      {"null optional key", message_payload("01", kAlice, kBob, {{"replyTo", nullptr}}), "field `replyTo`"},
      {"null encrypted", message_payload("01", kAlice, kBob, {{"encrypted", nullptr}}), "field `encrypted`"},
      {"missing id", no_id, "missing field `id`"},
      {"text timestamp", message_payload("01", kAlice, kBob, {{"timestamp", "1"}}), "field `timestamp`"},
      {"not an object", Json::array(), "invalid type"},
  };
  for (const auto& c : cases) {
    std::string error = host.error("db_add_message", {{"message", c.message}});
    // rfind with position 0 can match at the very start alone, so the result 0 means that the
    // error begins with this text.
    EXPECT_EQ(error.rfind("invalid args `message` for command `db_add_message`: ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.error_tail), std::string::npos) << c.what << ": " << error;
    // In a batch, one bad row refuses the whole batch with the same reason.
    Json batch = Json::array({message_payload("02", kAlice, kBob), c.message});
    error = host.error("db_add_messages", {{"messages", batch}});
    EXPECT_EQ(error.rfind("invalid args `messages` for command `db_add_messages`: ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.error_tail), std::string::npos) << c.what << ": " << error;
  }
  // This also covers the well-formed "02" that came first in each batch: arguments are parsed as a
  // whole before an insert runs.
  EXPECT_EQ(host.ok("db_get_all_messages"), Json::array());
}

TEST_P(MessageCommands, BatchAddStoresNewRowsAsTheSingleAddWould) {
  add_message(host, message_payload("01", kAlice, kBob));
  Json batch = Json::array({message_payload("03", kBob, kAlice, {{"encrypted", true}, {"replyTo", "01"}}),
                            message_payload("01", kCarol, kAlice, {{"body", "other"}}),
                            message_payload("02", kAlice, kGroup), message_payload("03", kBob, kAlice)});
  // Answers line up with the batch by position: "03" is new, "01" was stored before, "02" is new,
  // and the second "03" repeats a row from this same batch.
  EXPECT_EQ(host.ok("db_add_messages", {{"messages", batch}}), Json::array({true, false, true, false}));
  EXPECT_EQ(host.ok("db_add_messages", {{"messages", Json::array()}}), Json::array());

  Json rows = host.ok("db_get_all_messages");
  EXPECT_EQ(ids_of(rows), (Ids{"01", "02", "03"}));
  EXPECT_EQ(rows[0]["body"], "body of 01");
  // Row 2 is "03", and its flag and reply id come from the first copy. The repeat carried neither,
  // so an overwrite would lose them.
  EXPECT_EQ(rows[2]["encrypted"], true);
  EXPECT_EQ(rows[2]["replyTo"], "01");
}

TEST_P(MessageCommands, BatchAddIsBoundedAndAllOrNothing) {
  Json too_many = Json::array();
  // The ids run from 10000 to 12000, which makes 2001 distinct messages, one over the limit.
  for (int i = 0; i < 2001; ++i) too_many.push_back(message_payload(std::to_string(10000 + i), kAlice, kBob));
  EXPECT_EQ(host.error("db_add_messages", {{"messages", too_many}}), "too many messages: 2001 (max 2000)");
  // Dropping the last one leaves exactly 2000, the largest batch accepted.
  too_many.erase(too_many.size() - 1);
  EXPECT_EQ(host.ok("db_add_messages", {{"messages", too_many}}).size(), 2000u);

  // The trigger lets b1 in and then refuses b2. RAISE(ABORT) undoes just the failing statement and
  // leaves the transaction open, so b1 disappears only because the command rolls back. OR IGNORE
  // does not swallow this error.
  exec_sql(
      host,
      "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 'b2' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Json batch = Json::array({message_payload("b1", kAlice, kBob), message_payload("b2", kAlice, kBob)});
  EXPECT_EQ(host.error("db_add_messages", {{"messages", batch}}), "insert failed: refused");
  // The count is still that of the earlier full batch, so b1 did not stay behind.
  EXPECT_EQ(host.ok("db_get_all_messages").size(), 2000u);
  // The connection is left usable: no transaction stays open.
  EXPECT_EQ(host.ok("db_add_messages", {{"messages", Json::array({message_payload("b1", kAlice, kBob)})}}),
            Json::array({true}));
}

TEST_P(MessageCommands, ListsAreOrderedByIdAndSinceIsExclusive) {
  add_conversations();
  EXPECT_EQ(ids_of(host.ok("db_get_all_messages")), (Ids{"01", "02", "03", "04", "05"}));

  // The last id need not be stored: "025" sorts between "02" and "03" as text, so the listing goes
  // on with "03".
  const std::pair<std::string, Ids> since_cases[] = {
      {"", {"01", "02", "03", "04", "05"}},
      {"02", {"03", "04", "05"}},
      {"025", {"03", "04", "05"}},
      {"05", {}},
  };
  for (const auto& [last_id, expected] : since_cases) {
    EXPECT_EQ(ids_of(host.ok("db_get_messages_since", {{"lastId", last_id}})), expected) << "after " << last_id;
  }
}

// A lean page row back in the shape of a full listing row, through its page's peer list.
Json widened(const Json& row, const Json& peers) {
  // Lean rows are arrays read by position, 0 to 12. Positions 1 and 3 hold indexes into the page's
  // peer list, not peer ids, so a row means nothing without its own page.
  return {{"id", row[0]},         {"senderPeerId", peers[row[1].get<size_t>()]},
          {"senderName", row[2]}, {"recipientPeerId", peers[row[3].get<size_t>()]},
          {"body", row[4]},       {"timestamp", row[5]},
          {"encrypted", row[6]},  {"messageType", row[7]},
          {"replyTo", row[8]},    {"edited", row[9]},
          {"editedAt", row[10]},  {"deliveryStatus", row[11]},
          {"expiresAt", row[12]}};
}

TEST_P(MessageCommands, PagesWalkTheHistoryNewestFirstInTheLeanForm) {
  add_conversations();
  add_message(host, message_payload("06", kBob, kAlice, {{"encrypted", true}, {"replyTo", "01"}, {"expiresAt", 9}}));
  // Message 06 gets an edit and 04 a delivery level, so that these columns differ from their
  // defaults and a column in the wrong place would show.
  host.ok("db_edit_message", {{"id", "06"}, {"newBody", "changed"}, {"encrypted", true}, {"editedAt", 77}});
  host.ok("db_mark_delivered_batch", {{"ids", {"04"}}, {"status", 3}});
  const Json full = host.ok("db_get_all_messages");

  // The bound is exclusive: before "05" with limit 2 gives 04 and 03. It need not be a stored id,
  // as "035" leads to 03, and a limit beyond what is left returns the rest, as with "03" and 10.
  const struct {
    std::string before_id;
    int limit;
    Ids expected;
  } cases[] = {
      {"", 2, {"06", "05"}}, {"05", 2, {"04", "03"}}, {"03", 10, {"02", "01"}},
      {"035", 1, {"03"}},    {"01", 5, {}},           {"", 10, {"06", "05", "04", "03", "02", "01"}},
  };
  for (const auto& c : cases) {
    Json page = host.ok("db_get_messages_page", {{"beforeId", c.before_id}, {"limit", c.limit}});
    Ids ids;
    for (const auto& row : page["rows"]) {
      ids.push_back(row[0]);
      // Every column as the full listing gives it.
      auto same = std::find_if(full.begin(), full.end(), [&](const Json& f) { return f["id"] == row[0]; });
      // This must stop the test before the next line dereferences the iterator.
      ASSERT_NE(same, full.end());
      EXPECT_EQ(widened(row, page["peers"]), *same) << row[0];
    }
    EXPECT_EQ(ids, c.expected) << "before " << c.before_id << ", " << c.limit;
    // Each peer is named once, and only the page's own.
    std::set<std::string> named(page["peers"].begin(), page["peers"].end());
    // The set drops duplicates, so equal sizes mean that no peer is listed twice. For example,
    // rows 06 and 05 involve Bob, Alice and the group, and Alice must appear once although both
    // rows use her.
    EXPECT_EQ(named.size(), page["peers"].size());
    EXPECT_EQ(page["peers"].empty(), ids.empty());
  }
}

TEST_P(MessageCommands, PageSizeIsBounded) {
  add_conversations();
  // Limits just outside either end are refused, not clamped to the nearest allowed size.
  for (const int limit : {0, -1, 10'001}) {
    EXPECT_EQ(host.error("db_get_messages_page", {{"beforeId", ""}, {"limit", limit}}),
              "invalid page size: " + std::to_string(limit) + " (1 to 10000)");
  }
  // The upper bound itself is allowed, and a page larger than the history returns the five
  // messages there are.
  EXPECT_EQ(host.ok("db_get_messages_page", {{"beforeId", ""}, {"limit", 10'000}})["rows"].size(), 5u);
  // The first page is asked for with an empty string; null is not accepted in its place.
  std::string error = host.error("db_get_messages_page", {{"beforeId", nullptr}, {"limit", 5}});
  EXPECT_EQ(error.rfind("invalid args `beforeId` for command `db_get_messages_page`: ", 0), 0u) << error;
}

TEST_P(MessageCommands, ByIdsListsTheStoredOnesInIdOrder) {
  add_conversations();
  // An id asked for twice comes back once, and an unknown one is skipped without an error. The ids
  // with quotes match nothing, which shows that they are compared as plain values and do not alter
  // the query.
  const std::pair<Ids, Ids> cases[] = {
      {{"04", "01", "gone", "04"}, {"01", "04"}},
      {{"x') OR 1=1 --", "\"05\""}, {}},
      {{}, {}},
  };
  for (const auto& [asked, expected] : cases) {
    EXPECT_EQ(ids_of(host.ok("db_get_messages_by_ids", {{"ids", asked}})), expected) << Json(asked).dump();
  }
  // The list repeats a single stored id, so the limit counts entries as given and not distinct
  // ids.
  Ids too_many(10'001, "01");
  EXPECT_EQ(host.error("db_get_messages_by_ids", {{"ids", too_many}}), "too many ids: at most 10000");
}

TEST_P(MessageCommands, ConversationFilterIsSymmetric) {
  add_conversations();
  // Swapping the two peers must not change the answer. Messages 02 and 05 are Alice's too, but go
  // to Carol and the group, so they stay out.
  for (const auto& [first, second] : {std::pair{kAlice, kBob}, std::pair{kBob, kAlice}}) {
    Json args = {{"peerId1", first}, {"peerId2", second}};
    EXPECT_EQ(ids_of(host.ok("db_get_messages", args)), (Ids{"01", "03", "04"}));
    EXPECT_EQ(ids_of(host.ok("db_get_message_ids", args)), (Ids{"01", "03", "04"}));
  }
  // Bob and Carol each have messages with Alice but none with each other, so matching on one peer
  // would be wrong.
  EXPECT_EQ(ids_of(host.ok("db_get_messages", {{"peerId1", kBob}, {"peerId2", kCarol}})), Ids{});
}

TEST_P(MessageCommands, MissingMessagesAreTheConversationMinusKnownIds) {
  add_conversations();
  // Ten more messages join 01, 03 and 04, so the conversation has 13 ids. That is the longest
  // known list below, and "10" to "19" sort after "04" as text.
  for (int i = 10; i < 20; ++i) add_message(host, message_payload(std::to_string(i), kAlice, kBob));
  Ids conversation = ids_of(host.ok("db_get_message_ids", {{"peerId1", kAlice}, {"peerId2", kBob}}));

  struct Case {
    Ids known;
    // The expected ids are the conversation without the known ones. Known ids from elsewhere, such
    // as 02, 05 or "nope", take nothing away.
    Ids expected;
  };
  // Lengths 1, 3, 5 and 13 exercise lists padded up to the next power of two.
  const Case cases[] = {
      {{}, conversation},
      {{"03"}, {"01", "04", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
      {{"01", "02", "05"}, {"03", "04", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
      {{"19", "10", "nope", "04", "03"}, {"01", "11", "12", "13", "14", "15", "16", "17", "18"}},
      {conversation, {}},
  };
  for (const auto& c : cases) {
    Json args = {{"peerId1", kBob}, {"peerId2", kAlice}, {"knownIds", c.known}};
    // Lists of 1, 3, 5 and 13 pad to 1, 4, 8 and 16, and the filler must not hide a message that
    // is really missing.
    EXPECT_EQ(ids_of(host.ok("db_get_missing_messages", args)), c.expected) << Json(c.known).dump();
  }
}

TEST_P(MessageCommands, MissingMessagesUpToTheParameterLimit) {
  add_conversations();
  {
    // Nine host parameters: the two peer ids and room for seven known ids.
    auto db = host.db().lock();
    ASSERT_TRUE(db.ok());
    // The limit belongs to the connection, so it still holds when the commands run after this
    // block has released the lock.
    sqlite3_limit((*db)->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 9);
  }
  Json args = {{"peerId1", kAlice}, {"peerId2", kBob}};
  // Five ids would pad to eight, and 2 + 8 = 10 is over the limit of nine, so the padding has to
  // stop at the room available. Seven ids use up all nine parameters.
  for (size_t count : {5u, 7u}) {
    args["knownIds"] = Ids(count, "03");
    EXPECT_EQ(ids_of(host.ok("db_get_missing_messages", args)), (Ids{"01", "04"})) << count << " known ids";
  }
  // Eight ids need ten parameters even without padding, and SQLite refuses such a statement when
  // it is prepared.
  args["knownIds"] = Ids(8, "03");
  std::string error = host.error("db_get_missing_messages", args);
  EXPECT_EQ(error.rfind("prepare failed: ", 0), 0u) << error;
}

TEST_P(MessageCommands, EditReplacesBodyAndMarksEdited) {
  add_message(host, message_payload("01", kAlice, kBob));
  host.ok("db_edit_message", {{"id", "01"}, {"newBody", "cafe"}, {"encrypted", true}, {"editedAt", 1234}});
  // Editing an unknown id succeeds but must not create a row, as the count below confirms.
  host.ok("db_edit_message", {{"id", "missing"}, {"newBody", "x"}, {"encrypted", false}, {"editedAt", 1}});

  Json rows = host.ok("db_get_all_messages");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["body"], "cafe");
  EXPECT_EQ(rows[0]["encrypted"], true);
  EXPECT_EQ(rows[0]["edited"], true);
  EXPECT_EQ(rows[0]["editedAt"], 1234);
  // The edit time is kept apart, so the original send time stays as it was.
  EXPECT_EQ(rows[0]["timestamp"], 1700000000000);
}

TEST_P(MessageCommands, SealReplacesAPlainBodyOnceWithoutMarkingEdited) {
  add_message(host, message_payload("01", kAlice, kBob));
  host.ok("db_seal_message", {{"id", "01"}, {"body", "cafe"}});
  // The first seal set the encrypted flag, and the update matches unencrypted rows alone, so this
  // second body is silently dropped.
  host.ok("db_seal_message", {{"id", "01"}, {"body", "beef"}});
  host.ok("db_seal_message", {{"id", "missing"}, {"body", "x"}});

  Json rows = host.ok("db_get_all_messages");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["body"], "cafe");
  EXPECT_EQ(rows[0]["encrypted"], true);
  EXPECT_EQ(rows[0]["edited"], false);
}

TEST_P(MessageCommands, DeliveryLevelOnlyRises) {
  struct Step {
    // Picks db_mark_delivered_batch over the single command.
    bool batch;
    // Without a value the status key is left out, which the single command allows. Batch steps
    // must have one, because it is dereferenced unchecked below.
    std::optional<int> status;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int expected;
  };
  // The stored level is the larger of the old and the new one: "delivered then default" gives
  // max(2, 1) = 2, and the negative case max(2, -5) = 2.
  const Case cases[] = {
      {"default status is sent", {{false, std::nullopt}}, 1},
      {"read then sent", {{false, 3}, {false, 1}}, 3},
      {"delivered then default", {{false, 2}, {false, std::nullopt}}, 2},
      {"batch read then single delivered", {{true, 3}, {false, 2}}, 3},
      {"sent then batch delivered", {{false, 1}, {true, 2}}, 2},
      {"negative never lowers", {{true, 2}, {true, -5}}, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "m" + std::to_string(n++);
    add_message(host, message_payload(id, kAlice, kBob));
    for (const auto& step : c.steps) {
      if (step.batch) {
        // The unknown id stands first, so the test also shows that an id without a row does not
        // keep the next one from being updated.
        host.ok("db_mark_delivered_batch", {{"ids", {"unknown", id}}, {"status", *step.status}});
      } else {
        Json args = {{"id", id}};
        if (step.status) args["status"] = *step.status;
        host.ok("db_mark_delivered", args);
      }
    }
    // Messages from earlier cases are still stored, so the row is looked up by id and not by
    // position.
    EXPECT_EQ(row_with_id(host.ok("db_get_all_messages"), id)["deliveryStatus"], c.expected) << c.what;
  }
}

TEST_P(MessageCommands, DeliveryArgumentForms) {
  add_message(host, message_payload("01", kAlice, kBob));
  // A null status counts as an absent one and raises the level to 1.
  host.ok("db_mark_delivered", {{"id", "01"}, {"status", nullptr}});
  host.ok("db_mark_delivered", {{"id", "nobody"}, {"status", 2}});
  // An empty list is a valid call that changes nothing, so the level stays at 1 and does not
  // become 3.
  host.ok("db_mark_delivered_batch", {{"ids", Json::array()}, {"status", 3}});
  EXPECT_EQ(host.ok("db_get_all_messages")[0]["deliveryStatus"], 1);

  // The batch command has no default status, unlike the single one.
  EXPECT_EQ(host.error("db_mark_delivered_batch", {{"ids", {"01"}}}),
            "invalid args `status` for command `db_mark_delivered_batch`: "
            "command db_mark_delivered_batch missing required key status");
  // The value is 2 to the power 32, one past what 32 bits can hold. It must be refused during
  // parsing, since cutting it to 32 bits would give 0.
  std::string too_big = host.error("db_mark_delivered", {{"id", "01"}, {"status", 4294967296}});
  EXPECT_EQ(too_big.rfind("invalid args `status` for command `db_mark_delivered`: ", 0), 0u) << too_big;
}

TEST_P(MessageCommands, PeerIdsWithMessagesSkipEmptyAndGroupPrefixedRecipients) {
  add_conversations();
  add_message(host, message_payload("06", kCarol, "group-abc"));
  // The prefix is matched without regard to case, so this recipient is skipped like the lower-case
  // one.
  add_message(host, message_payload("07", kCarol, "GROUP-def"));
  // Sender and recipient are both empty here, so an empty id must be left out on either side.
  add_message(host, message_payload("08", "", ""));

  Ids peers = ids_of(host.ok("db_get_peer_ids_with_messages"));
  // The test does not depend on the order of the answer, so it sorts the ids before comparing.
  std::sort(peers.begin(), peers.end());
  EXPECT_EQ(peers, (Ids{kGroup, kAlice, kBob, kCarol}));
}

TEST_P(MessageCommands, UnreadableStoredValueFailsTheListing) {
  add_message(host, message_payload("01", kAlice, kBob));
  struct Case {
    const char* what;
    const char* sql;
  };
  // SQLite stores either value as given: integers may take 64 bits, and text that is no number
  // stays text in an integer column. The second statement sets delivered back to 0, so that its
  // failure comes from the timestamp and not from the first case.
  const Case cases[] = {
      {"delivered beyond i32", "UPDATE messages SET delivered = 4294967296"},
      {"text in an integer column", "UPDATE messages SET delivered = 0, timestamp = 'soon'"},
  };
  for (const auto& c : cases) {
    exec_sql(host, c.sql);
    // The listing must fail as a whole, not leave out the bad row or return it with a made-up
    // value.
    std::string error = host.error("db_get_all_messages");
    EXPECT_EQ(error.rfind("row read failed: ", 0), 0u) << c.what << ": " << error;
  }
}

// Without this line the parameterized tests above would have no storage to run with. The last
// argument supplies the name each storage gets in the test output.
INSTANTIATE_TEST_SUITE_P(Replication, MessageCommands, both_storages(), storage_name);

}  // namespace
}  // namespace quorvale::testing
