#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/json_decode.hpp"
#include "bridge/json_writer.hpp"
#include "db/database.hpp"
#include "db/row_reader.hpp"

namespace quorvale {

using DbGuard = PoisonableMutex<Database>::Guard;

// The lock every record command holds for its whole run.
Result<DbGuard> lock_records(DbState& state);

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::int64_t unix_seconds_now();

// Statement::bind takes a view or an optional string, which leaves a plain
// std::string ambiguous; this names the view.
inline std::string_view as_text(const std::string& value) { return value; }

inline constexpr std::string_view kRowReadFailed = "row read failed";

// Steps a list query to the end, calling `on_row(RowReader&)` for each row;
// it returns a Status. A failing first step reads "{first_step}: {error}";
// a later one, an unreadable row or a failed row
// "row read failed: {error}".
template <class OnRow>
Status step_rows(Statement& statement, OnRow&& on_row, std::string_view first_step = kRowReadFailed) {
  for (bool first = true;; first = false) {
    auto more = statement.step();
    if (!more) return fail(std::string(first ? first_step : kRowReadFailed) + ": " + more.error().message);
    if (!*more) return {};
    RowReader row(statement);
    Status status = on_row(row);
    if (!status) return fail(std::string(kRowReadFailed) + ": " + status.error().message);
    if (row.error()) return fail(std::string(kRowReadFailed) + ": " + *row.error());
  }
}

// Lists every row as step_rows does, turning each into one JSON item with
// `read(RowReader&)`, which returns the item, or a Result of it for rows
// that can fail on their own.
template <class ReadRow>
Result<Json> collect_json(Statement& statement, ReadRow&& read, std::string_view first_step = kRowReadFailed) {
  Json items = Json::array();
  auto status = step_rows(
      statement,
      [&](RowReader& row) -> Status {
        Result<Json> item = read(row);
        if (!item) return item.take_error();
        items.push_back(std::move(item).value());
        return {};
      },
      first_step);
  if (!status) return status.take_error();
  return items;
}

// Lists every row as step_rows does, written straight into a JSON array by
// `write(RowReader&, JsonWriter&)`: for listings long enough that building
// a tree first would cost more than reading the rows.
template <class WriteRow>
Result<RawJson> write_json_rows(Statement& statement, WriteRow&& write) {
  JsonWriter out;
  out.begin_array();
  auto status = step_rows(statement, [&](RowReader& row) {
    write(row, out);
    return Status();
  });
  if (!status) return status.take_error();
  out.end_array();
  return std::move(out).finish();
}

// Locks the store and lists every row of `sql` as collect_json does; a
// statement that cannot be prepared reads "prepare failed: {error}".
template <class ReadRow>
Result<Json> list_json(DbState& state, std::string_view sql, ReadRow&& read) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto query = (*db)->prepare(sql);
  if (!query) return fail("prepare failed: " + query.error().message);
  return collect_json(*query, std::forward<ReadRow>(read));
}

// Prepares (cached) and runs a statement that returns no rows, after
// `bind(Statement&)`; a failure of either step reads "{context}: {error}".
template <class Bind>
Status execute(Database& db, std::string_view sql, const char* context, Bind&& bind) {
  auto statement = db.prepare(sql);
  if (!statement) return fail(std::string(context) + ": " + statement.error().message);
  bind(*statement);
  if (auto status = statement->run(); !status) return fail(std::string(context) + ": " + status.error().message);
  return {};
}

// Locks the store, runs one statement as execute does and answers null.
template <class Bind>
Result<Json> execute_command(DbState& state, std::string_view sql, const char* context, Bind&& bind) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto status = execute(**db, sql, context, std::forward<Bind>(bind));
  if (!status) return status.take_error();
  return Json(nullptr);
}

}  // namespace quorvale
