/*
 * Stores crash reports, lists them newest first and clears them in one go. An incoming report is
 * decoded from JSON into a payload struct, bound to the insert in column order, and later rebuilt
 * from the row under the same JSON keys. A new field therefore has to be added in the struct, the
 * decoder, both SQL texts, the binds and the row mapping together.
 */
#include <cstdint>
#include <string>

#include "bridge/command_table.hpp"
#include "db/record_command_groups.hpp"
#include "db/record_support.hpp"

namespace quorvale {

// A crash report as a writer hands it over; the same keys come back as rows.
struct CrashReportPayload {
  std::string id;
  std::int64_t timestamp = 0;
  std::string error;
  std::string stack;
  std::string app_version;
  std::string os;
  std::string source;
};

// The specialisation has to be declared before the first use that would instantiate JsonDecoder
// for this type, so it stands ahead of the commands.
template <>
struct JsonDecoder<CrashReportPayload> {
  static Result<CrashReportPayload> decode(const Json& value) {
    CrashReportPayload report;
    return RecordReader(value)
        .field("id", report.id)
        .field("timestamp", report.timestamp)
        .field("error", report.error)
        .field("stack", report.stack)
        .field("appVersion", report.app_version)
        .field("os", report.os)
        .field("source", report.source)
        .finish(std::move(report));
  }
};

namespace {

// With OR IGNORE the first report under an id wins: sending "r1" again with another stack succeeds
// and leaves the stored one as it was.
constexpr std::string_view kInsertReport =
    "INSERT OR IGNORE INTO crash_reports (id, timestamp, error, stack, app_version, os, source) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// The column order is what the row mapping counts on, from 0 for id to 6 for source. Reports with
// equal timestamps come in no fixed order.
constexpr std::string_view kReports =
    "SELECT id, timestamp, error, stack, app_version, os, source FROM crash_reports ORDER BY timestamp DESC";
constexpr std::string_view kClearReports = "DELETE FROM crash_reports";

// A report whose id is already stored is dropped.
Result<Json> db_add_crash_report(DbState& state, CrashReportPayload report) {
  return execute_command(state, kInsertReport, "insert crash report failed", [&](Statement& insert) {
    insert.bind(1, as_text(report.id))
        .bind(2, report.timestamp)
        .bind(3, as_text(report.error))
        .bind(4, as_text(report.stack))
        .bind(5, as_text(report.app_version))
        .bind(6, as_text(report.os))
        .bind(7, as_text(report.source));
  });
}

Result<Json> db_get_crash_reports(DbState& state) {
  return list_json(state, kReports, [](RowReader& row) {
    return Json{{"id", row.text(0)},    {"timestamp", row.int64(1)}, {"error", row.text(2)},
                {"stack", row.text(3)}, {"appVersion", row.text(4)}, {"os", row.text(5)},
                {"source", row.text(6)}};
  });
}

Result<Json> db_clear_crash_reports(DbState& state) {
  // The statement has no parameters, so there is nothing to bind.
  return execute_command(state, kClearReports, "clear crash reports failed", [](Statement&) {});
}

}  // namespace

void register_crash_report_commands(CommandTable& table) {
  table.add("db_add_crash_report", {"state", "report"}, &db_add_crash_report);
  table.add("db_get_crash_reports", {"state"}, &db_get_crash_reports);
  table.add("db_clear_crash_reports", {"state"}, &db_clear_crash_reports);
}

}  // namespace quorvale
