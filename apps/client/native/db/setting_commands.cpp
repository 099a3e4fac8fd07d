/*
 * Reads and writes rows of app_settings through four bridge commands, two for a key given by the
 * caller and two for the crash reporting switch. Both getters lock the records and share one
 * helper that tells a missing row from a database error, while both setters hand a replace
 * statement to execute_command. The switch is an ordinary row holding "true" or "false", so the
 * general commands can see and change it too.
 */
#include <optional>
#include <string>

#include "bridge/command_table.hpp"
#include "db/record_command_groups.hpp"
#include "db/record_support.hpp"

namespace quorvale {
namespace {

constexpr std::string_view kGetSetting = "SELECT value FROM app_settings WHERE key = ?1";
constexpr std::string_view kSetSetting = "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)";
constexpr std::string_view kGetCrashReporting = "SELECT value FROM app_settings WHERE key = 'crash_reporting_enabled'";
constexpr std::string_view kSetCrashReporting =
    "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('crash_reporting_enabled', ?1)";

// A null key means the SQL already names its key, so nothing is bound. A missing row and a stored
// NULL both give an empty optional; a failed prepare or step gives an error.
Result<std::optional<std::string>> read_setting(Database& db, std::string_view sql, const std::string* key) {
  auto query = db.prepare(sql);
  if (!query) return query.take_error();
  if (key) query->bind(1, as_text(*key));
  auto row = query->step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<std::string>();
  return query->column_optional_text(0);
}

Result<Json> db_get_app_setting(DbState& state, std::string key) {
  auto db = lock_records(state);
  if (!db) return db.take_error();
  auto value = read_setting(**db, kGetSetting, &key);
  if (!value) return fail("get app setting failed: " + value.error().message);
  return *value ? Json(**value) : Json(nullptr);
}

Result<Json> db_set_app_setting(DbState& state, std::string key, std::string value) {
  return execute_command(state, kSetSetting, "set app setting failed",
                         [&](Statement& set) { set.bind(1, as_text(key)).bind(2, as_text(value)); });
}

// Off unless the stored value is exactly "true"; a database failure also
// reads as off, so reporting never turns itself on.
Result<Json> db_get_crash_reporting_enabled(DbState& state) {
  auto db = lock_records(state);
  // Failing to lock is still returned as an error; only a failure of the read below counts as off.
  if (!db) return db.take_error();
  auto value = read_setting(**db, kGetCrashReporting, nullptr);
  // The Result has to be ok before its optional is looked at, and the optional filled before its
  // text is compared.
  return Json(value.ok() && *value && **value == "true");
}

Result<Json> db_set_crash_reporting_enabled(DbState& state, bool enabled) {
  return execute_command(state, kSetCrashReporting, "set crash reporting enabled failed",
                         [&](Statement& set) { set.bind(1, std::string_view(enabled ? "true" : "false")); });
}

}  // namespace

void register_setting_commands(CommandTable& table) {
  table.add("db_get_app_setting", {"state", "key"}, &db_get_app_setting);
  table.add("db_set_app_setting", {"state", "key", "value"}, &db_set_app_setting);
  table.add("db_get_crash_reporting_enabled", {"state"}, &db_get_crash_reporting_enabled);
  table.add("db_set_crash_reporting_enabled", {"state", "enabled"}, &db_set_crash_reporting_enabled);
}

}  // namespace quorvale
