/*
 * Runs the index and search commands through a test host, from JSON arguments to JSON answers or
 * error text. GoogleTest builds a new fixture for each test, so each starts with its own host,
 * which index() fills and search() and found() query. Where the answers do not show enough, a test
 * goes to the database itself, to count rows or to plant a trigger that makes an insert fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/message_test_support.hpp"

namespace quorvale::testing {
namespace {

class SearchCommands : public ::testing::Test {
 protected:
  TestHost host;

  void index(const std::string& id, const std::string& body, const std::string& sender = "Ann",
             std::int64_t timestamp = 1700000000000) {
    host.ok(
        "db_index_message",
        {{"message", {{"messageId", id}, {"plaintextBody", body}, {"senderName", sender}, {"timestamp", timestamp}}}});
  }
  // The limit is a Json value so that a test can pass null as well as a number.
  Json search(const std::string& query, Json limit = 20) {
    return host.ok("db_search_messages", {{"query", query}, {"limit", limit}});
  }
  // Sorts the ids, so comparisons do not depend on rank; it sees at most the 20 results of the
  // default limit.
  Ids found(const std::string& query) {
    Ids ids;
    for (const auto& result : search(query)) ids.push_back(result["messageId"]);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// The query is in capitals and the body is not: matching ignores case, and the snippet keeps the
// spelling of the body.
TEST_F(SearchCommands, ResultCarriesMarkedSnippetSenderAndTime) {
  index("m1", "the quick brown fox", "Ann", 42);
  Json results = search("QUICK");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (Json{{"messageId", "m1"},
                              {"snippet", "the <mark>quick</mark> brown fox"},
                              {"senderName", "Ann"},
                              {"timestamp", 42}}));
}

// The match has 100 words on either side, far more than the 32 tokens of a snippet, so the text
// must be cut at both ends.
TEST_F(SearchCommands, LongBodiesAreCutAroundTheMatch) {
  std::string body;
  for (int i = 0; i < 100; ++i) body += "filler" + std::to_string(i) + " ";
  body += "needle";
  for (int i = 0; i < 100; ++i) body += " tail" + std::to_string(i);
  index("long", body);

  std::string snippet = search("needle")[0]["snippet"];
  EXPECT_NE(snippet.find("<mark>needle</mark>"), std::string::npos) << snippet;
  EXPECT_EQ(snippet.rfind("...", 0), 0u) << snippet;
  EXPECT_EQ(snippet.substr(snippet.size() - 3), "...") << snippet;
  // 32 words have 31 spaces between them, so a count below 32 shows that the snippet kept to its
  // size.
  EXPECT_LT(std::count(snippet.begin(), snippet.end(), ' '), 32) << snippet;
}

// The match is in the sender's name, but snippets are taken from the body column, where there is
// nothing to mark.
TEST_F(SearchCommands, SenderOnlyMatchHasAnUnmarkedSnippet) {
  index("m1", "nothing to see here", "Zebediah");
  Json results = search("zebediah");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["snippet"], "nothing to see here");
}

TEST_F(SearchCommands, ReindexingReplacesTheEntry) {
  index("m1", "first draft");
  index("m1", "second version");
  EXPECT_EQ(found("first"), Ids{});
  EXPECT_EQ(found("second"), Ids{"m1"});
  // Locked only after the last search, because the commands lock the store for themselves.
  auto db = host.db().lock();
  ASSERT_TRUE(db.ok());
  auto count = (*db)->prepare("SELECT COUNT(*) FROM message_fts WHERE message_id = 'm1'");
  ASSERT_TRUE(count.ok());
  ASSERT_TRUE(*count->step());
  // Counting rows would also reveal a leftover entry that neither search word matches.
  EXPECT_EQ(count->column_int(0), 1);
}

Json index_payload(const std::string& id, const std::string& body, const std::string& sender = "Ann") {
  return {{"messageId", id}, {"plaintextBody", body}, {"senderName", sender}, {"timestamp", 7}};
}

// The batch covers both kinds of replacement: m1 was indexed by an earlier call, and m2 comes
// twice within the batch.
TEST_F(SearchCommands, BatchIndexReplacesEntriesAsTheSingleIndexWould) {
  index("m1", "first draft");
  Json batch = Json::array({index_payload("m1", "second version"), index_payload("m2", "third thing", "Bob"),
                            index_payload("m2", "fourth thing", "Bob")});
  EXPECT_EQ(host.ok("db_index_messages", {{"messages", batch}}), Json(nullptr));
  EXPECT_EQ(host.ok("db_index_messages", {{"messages", Json::array()}}), Json(nullptr));

  EXPECT_EQ(found("first"), Ids{});
  EXPECT_EQ(found("second"), Ids{"m1"});
  // A later entry of the same batch wins, and every id keeps one entry.
  EXPECT_EQ(found("third"), Ids{});
  EXPECT_EQ(found("fourth"), Ids{"m2"});
  // Each id appears once, so the two words together account for exactly one entry per message.
  EXPECT_EQ(found("thing OR version"), (Ids{"m1", "m2"}));
  EXPECT_EQ(
      search("fourth")[0],
      (Json{{"messageId", "m2"}, {"snippet", "<mark>fourth</mark> thing"}, {"senderName", "Bob"}, {"timestamp", 7}}));
}

// Goes through the ways a batch can fail in the order they are met: too many entries, entries that
// do not decode, and an insert refused halfway through the transaction.
TEST_F(SearchCommands, BatchIndexIsBoundedValidatedAndAllOrNothing) {
  Json too_many = Json::array();
  for (int i = 0; i < 501; ++i) too_many.push_back(index_payload("m" + std::to_string(i), "bulk"));
  EXPECT_EQ(host.error("db_index_messages", {{"messages", too_many}}), "too many messages: 501 (max 500)");
  // Dropping one entry leaves 500, the largest batch accepted, with ids m0 to m499.
  too_many.erase(too_many.size() - 1);
  host.ok("db_index_messages", {{"messages", too_many}});
  // A limit of -1 lifts the default of 20, which would hide most of the entries.
  EXPECT_EQ(search("bulk", -1).size(), 500u);

  struct Case {
    const char* what;
    Json messages;
    const char* error_tail;
  };
  // Decoding covers the whole argument before the command runs. In "missing sender" the first
  // entry is valid, yet it must not be indexed either.
  const Case cases[] = {
      {"not an array", index_payload("x", "lost"), "invalid type"},
      {"missing sender", Json::array({index_payload("x", "lost"), {{"messageId", "y"}, {"plaintextBody", "lost"}}}),
       "missing field `senderName`"},
      {"text timestamp",
       Json::array({{{"messageId", "y"}, {"plaintextBody", "lost"}, {"senderName", "A"}, {"timestamp", "1"}}}),
       "field `timestamp`"},
  };
  for (const auto& c : cases) {
    std::string error = host.error("db_index_messages", {{"messages", c.messages}});
    EXPECT_EQ(error.rfind("invalid args `messages` for command `db_index_messages`: ", 0), 0u)
        << c.what << ": " << error;
    // The expected text may stand anywhere in the error, not just at its end.
    EXPECT_NE(error.find(c.error_tail), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_EQ(found("lost"), Ids{});

  // A refused entry rolls back the entries before it, replacements included.
  exec_sql(host,
           "CREATE TRIGGER refuse BEFORE INSERT ON message_fts_content WHEN NEW.c0 = 'bad' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // "m0" replaces an entry, "new" adds one, and "bad" sets off the trigger. ABORT undoes only the
  // failing insert, so the two entries before it go away only through the command's own ROLLBACK.
  Json batch = Json::array({index_payload("m0", "changed"), index_payload("new", "fresh"), index_payload("bad", "x")});
  std::string error = host.error("db_index_messages", {{"messages", batch}});
  EXPECT_EQ(error.rfind("fts index failed: ", 0), 0u) << error;
  EXPECT_EQ(found("changed OR fresh"), Ids{});
  // The count stays at 500 only if the old entry of m0 came back; with its deletion kept, it would
  // be 499.
  EXPECT_EQ(search("bulk", -1).size(), 500u);
  // The connection is left usable: no transaction stays open.
  host.ok("db_index_messages", {{"messages", Json::array({index_payload("new", "fresh")})}});
  EXPECT_EQ(found("fresh"), Ids{"new"});
}

TEST_F(SearchCommands, QueryIsAnFtsExpression) {
  index("a", "apples and pears");
  index("b", "pear cider", "Bob");
  index("c", "apple pie recipe");
  struct Case {
    const char* query;
    Ids expected;
  };
  // Words match whole, without stemming: "apple" does not find "apples", and "pear NOT cider" is
  // empty because only b has the word "pear". Words side by side must all occur, quotes also fix
  // their order, and a column name before a colon limits the search to that column.
  const Case cases[] = {
      {"apples", {"a"}},      {"appl*", {"a", "c"}},   {"apple OR cider", {"b", "c"}}, {"\"pie recipe\"", {"c"}},
      {"\"recipe pie\"", {}}, {"apples pears", {"a"}}, {"pear NOT cider", {}},         {"sender_name:bob", {"b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.query), c.expected) << c.query;
}

TEST_F(SearchCommands, MalformedQueriesFailAsRowReads) {
  index("a", "anything");
  // Each of these is refused as an FTS5 expression, and that shows only when the query is stepped,
  // hence the row read prefix.
  for (const char* query : {"\"", "AND", "(unclosed", "nosuchcolumn:word", "x'); DROP TABLE messages; --"}) {
    std::string error = host.error("db_search_messages", {{"query", query}, {"limit", 20}});
    EXPECT_EQ(error.rfind("row read failed: ", 0), 0u) << query << ": " << error;
  }
  // The query text is only ever a bound value.
  host.ok("db_get_all_messages");
  // The index still answers after the five failed searches.
  EXPECT_EQ(found("anything"), Ids{"a"});
}

// The ranking favours more matches in a shorter body: "strong" has three in three words, "middle"
// one in four and "weak" one in 61.
TEST_F(SearchCommands, LimitKeepsTheBestRanked) {
  std::string long_body = "apple";
  for (int i = 0; i < 60; ++i) long_body += " word" + std::to_string(i);
  index("weak", long_body);
  index("strong", "apple apple apple");
  index("middle", "apple and a pear");

  Json best = search("apple", 1);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0]["messageId"], "strong");
  Ids all;
  for (const auto& result : search("apple", 10)) all.push_back(result["messageId"]);
  // The entries were added as weak, strong, middle, so this order cannot come from insertion.
  EXPECT_EQ(all, (Ids{"strong", "middle", "weak"}));
  // A negative or absent limit means no cap.
  EXPECT_EQ(search("apple", -1).size(), 3u);
  // Null decodes to an empty optional, which the command turns into the limit -1.
  EXPECT_EQ(search("apple", nullptr).size(), 3u);
}

// An index entry is not tied to its message row: neither deleting the message nor clearing them
// all removes it.
TEST_F(SearchCommands, IndexOutlivesDeletedMessages) {
  add_message(host, message_payload("m1", std::string(64, 'a'), std::string(64, 'b')));
  index("m1", "remember me");
  host.ok("db_delete_single_message", {{"id", "m1"}});
  host.ok("db_clear_messages");
  EXPECT_EQ(found("remember"), Ids{"m1"});
}

TEST_F(SearchCommands, RejectsIncompletePayloads) {
  // Both the sender and the timestamp are absent; the error names the sender, which the decoder
  // reads first.
  std::string error = host.error("db_index_message", {{"message", {{"messageId", "m1"}, {"plaintextBody", "x"}}}});
  EXPECT_EQ(error, "invalid args `message` for command `db_index_message`: missing field `senderName`");
  // Here the whole `query` argument is absent, which is worded differently from a field absent
  // inside an argument.
  EXPECT_EQ(host.error("db_search_messages", {{"limit", 5}}),
            "invalid args `query` for command `db_search_messages`: "
            "command db_search_messages missing required key query");
}

}  // namespace
}  // namespace quorvale::testing
