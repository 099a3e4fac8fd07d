#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_host.hpp"

namespace quorvale::testing {

using Ids = std::vector<std::string>;

inline const std::string kAlice(64, 'a');
inline const std::string kBob(64, 'b');
inline const std::string kCarol(64, 'c');

// Record commands must behave the same with replication loaded (when built)
// and on plain tables; parameterised suites run once on each.
inline auto both_storages() { return ::testing::Values(TestHost::Extension::IfBuilt, TestHost::Extension::None); }

inline std::string storage_name(const ::testing::TestParamInfo<TestHost::Extension>& info) {
  return info.param == TestHost::Extension::None ? "PlainTable" : "ExtensionIfBuilt";
}

// A complete `ChatMessagePayload`; `extra` overrides or adds keys.
inline Json message_payload(const std::string& id, const std::string& from, const std::string& to,
                            const Json& extra = Json::object()) {
  Json message = {{"id", id},
                  {"senderPeerId", from},
                  {"senderName", "name of " + from},
                  {"recipientPeerId", to},
                  {"body", "body of " + id},
                  {"timestamp", 1700000000000}};
  message.update(extra);
  return message;
}

inline void add_message(TestHost& host, const Json& message) { host.ok("db_add_message", {{"message", message}}); }

// The ids of an array of rows, in the order returned.
inline std::vector<std::string> ids_of(const Json& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows)
    ids.push_back(row.is_string() ? row.get<std::string>() : row.at("id").get<std::string>());
  return ids;
}

inline Json row_with_id(const Json& rows, const std::string& id) {
  for (const auto& row : rows) {
    if (row.at("id") == id) return row;
  }
  ADD_FAILURE() << "no row with id " << id;
  return Json::object();
}

// Runs SQL straight on the host's connection, to set up states the
// commands cannot reach.
inline void exec_sql(TestHost& host, const std::string& sql) {
  auto db = host.db().lock();
  ASSERT_TRUE(db.ok());
  auto status = (*db)->exec(sql);
  ASSERT_TRUE(status.ok()) << status.error().message;
}

}  // namespace quorvale::testing
