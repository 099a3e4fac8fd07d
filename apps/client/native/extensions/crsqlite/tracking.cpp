/*
 * Builds the SQL that keeps a change log for each replicated table: its table and indexes, the
 * temp triggers that fill it on local writes, and a catch-up pass for writes the triggers did not
 * see. The string helpers at the top serve both the triggers and the catch-up, so both write
 * entries with the same columns, stamp and conflict rule. create_bookkeeping has to run before a
 * column list is read or stored, and create_change_log before entries are dropped or recorded.
 * record_untracked takes the added columns that store_column_list returns.
 */
#include "crsqlite/tracking.hpp"

#include <algorithm>

namespace crsqlite {
namespace {

// drop_triggers goes through this list, so it has to name every kind install_triggers creates; a
// trigger left behind would make the next CREATE fail.
const char* const kTriggerKinds[] = {"insert", "update", "rekey", "delete"};

std::string trigger_name(const std::string& table, const char* kind) {
  return quote_identifier(std::string("crsql_track_") + kind + "__" + table);
}

// The INSERTs here supply their values in this order, the last three coming from stamp() or its
// equivalent.
std::string log_columns() { return " (pk, col, col_version, db_version, site, seq) "; }

// A local write: the entry's version rises by one and it becomes ours.
std::string bump_on_conflict(const char* condition = nullptr) {
  // A bare col_version is the stored one, while excluded holds the values the INSERT offered. The
  // offered col_version therefore counts only when the entry is new.
  std::string sql =
      " ON CONFLICT (pk, col) DO UPDATE SET col_version = col_version + 1,"
      " db_version = excluded.db_version, site = 0, seq = excluded.seq";
  // When the condition is false the stored entry stays untouched, and the statement still
  // succeeds.
  if (condition) sql += std::string(" WHERE ") + condition;
  return sql + ";";
}

// Values for db_version, site and seq; site 0 stands for this site.
std::string stamp() { return "crsql_internal_version(), 0, crsql_internal_seq()"; }

std::string column_names_values(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    // One single-column row per name: a and b give ('a'), ('b').
    out += "(" + quote_text(name) + ")";
  }
  return out;
}

std::string sentinel_literal() { return std::string("'") + kRowSentinel + "'"; }

// The version a column entry starts at when a write first logs it: a row we
// created already holds it at version 1 without an entry.
std::string first_version(const std::string& key_expression, const TableSchema& schema) {
  // EXISTS yields 0 or 1. For a row created here the column already counts as version 1, so its
  // first logged update is 2; for a row whose sentinel came from another site it is 1.
  return "1 + EXISTS (SELECT 1 FROM " + schema.clock_table() + " s WHERE s.pk = " + key_expression +
         " AND s.col = " + sentinel_literal() + " AND s.site = 0 AND s.col_version % 2 = 1)";
}

// The row (re)appears: logged from C, see record_row_insert.
std::string insert_body(const TableSchema& schema, const std::string& row) {
  // A SELECT in a trigger body runs for its side effect; its result is discarded.
  return "SELECT crsql_internal_row_inserted(" + quote_text(schema.name) + ", " + row + "." +
         quote_identifier(schema.key) + ");";
}

std::string delete_body(const TableSchema& schema, const std::string& row) {
  std::string key = row + "." + quote_identifier(schema.key);
  // Column entries go, but the sentinel stays to record the deletion. An odd length rises by one,
  // 1 to 2 or 3 to 4, and an even one is left alone, so a row already logged as deleted is not
  // counted twice. With no sentinel the row counts as created and deleted, hence the 2.
  return "DELETE FROM " + schema.clock_table() + " WHERE pk = " + key + " AND col != '" + kRowSentinel + "';" +
         "INSERT INTO " + schema.clock_table() + log_columns() + "VALUES (" + key + ", '" + kRowSentinel + "', 2, " +
         stamp() + ")" + bump_on_conflict("col_version % 2 = 1");
}

std::string update_body(const TableSchema& schema) {
  // A trigger body needs at least one statement, and an empty VALUES list would not parse.
  if (schema.columns.empty()) return "SELECT 1;";
  std::string changed;
  for (const auto& column : schema.columns) {
    std::string name = quote_identifier(column.name);
    if (!changed.empty()) changed += ", ";
    // IS NOT treats NULL as a plain value: NULL to NULL is no change, NULL to 'a' is one.
    changed += "(" + quote_text(column.name) + ", NEW." + name + " IS NOT OLD." + name + ")";
  }
  std::string key = "NEW." + quote_identifier(schema.key);
  // column1 and column2 are SQLite's own names for the VALUES columns, here the name and the
  // changed flag. Changing two of five columns thus logs two entries. The WHERE also keeps the
  // parser from reading ON CONFLICT as a join condition.
  return "INSERT INTO " + schema.clock_table() + log_columns() + "SELECT " + key + ", column1, " +
         first_version(key, schema) + ", " + stamp() + " FROM (VALUES " + changed + ") WHERE column2" +
         bump_on_conflict();
}

}  // namespace

Status create_bookkeeping(sqlite3* db) {
  return exec(db,
              "CREATE TABLE IF NOT EXISTS crsql_columns ("
              " tbl TEXT NOT NULL, col TEXT NOT NULL, PRIMARY KEY (tbl, col)) WITHOUT ROWID");
}

Result<std::vector<std::string>> replicated_table_names(sqlite3* db) {
  // store_column_list writes at least the key, so a table with no other columns is found as well.
  auto stmt = prepare_owned(db, "SELECT DISTINCT tbl FROM crsql_columns");
  if (!stmt) return stmt.take_error();
  std::vector<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) return names;
    names.push_back(stmt->text(0));
  }
}

Status create_change_log(sqlite3* db, const TableSchema& schema) {
  const std::string log = schema.clock_table();
  // pk has no declared type, so integer 5 and text '5' remain different keys. The (pk, col)
  // primary key is what the ON CONFLICT clauses rely on.
  return exec(db, "CREATE TABLE IF NOT EXISTS " + log +
                      " (pk NOT NULL, col TEXT NOT NULL, col_version INTEGER NOT NULL, db_version INTEGER NOT NULL,"
                      " site INTEGER NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (pk, col)) WITHOUT ROWID;"
                      // Readers ask for what came after a version: never scan the
                      // history, and read the entry from the index alone.
                      "CREATE INDEX IF NOT EXISTS " +
                      quote_identifier("crsql_clock_version__" + schema.name) + " ON " + log +
                      " (db_version, seq, col_version, site);"
                      // Row-existence entries alone, for the checks at open.
                      "CREATE INDEX IF NOT EXISTS " +
                      quote_identifier("crsql_clock_rows__" + schema.name) + " ON " + log +
                      " (pk, col_version) WHERE col = '" + kRowSentinel + "';");
}

Result<std::vector<std::string>> store_column_list(sqlite3* db, const TableSchema& schema) {
  auto stored = prepare_owned(db, "SELECT col FROM crsql_columns WHERE tbl = ?1");
  if (!stored) return stored.take_error();
  stored->bind(1, schema.name);
  std::vector<std::string> previous;
  for (;;) {
    auto row = stored->step();
    if (!row) return row.take_error();
    if (!*row) break;
    previous.push_back(stored->text(0));
  }

  std::vector<std::string> added;
  // On the first call nothing is stored yet, so every column besides the key counts as added. A
  // renamed column shows up as one dropped and one added.
  for (const auto& column : schema.columns) {
    if (std::find(previous.begin(), previous.end(), column.name) == previous.end()) added.push_back(column.name);
  }
  for (const auto& name : previous) {
    // The key is in the stored list but not in schema.columns, so it is checked separately.
    if (name == schema.key || schema.find_column(name)) continue;
    auto drop = prepare_owned(db, "DELETE FROM " + schema.clock_table() + " WHERE col = ?1");
    if (!drop) return drop.take_error();
    drop->bind(1, name);
    if (auto s = drop->run(); !s) return s.take_error();
  }

  auto clear = prepare_owned(db, "DELETE FROM crsql_columns WHERE tbl = ?1");
  if (!clear) return clear.take_error();
  clear->bind(1, schema.name);
  if (auto s = clear->run(); !s) return s.take_error();
  auto insert = prepare_owned(db, "INSERT INTO crsql_columns (tbl, col) VALUES (?1, ?2)");
  if (!insert) return insert.take_error();
  std::vector<std::string> current{schema.key};
  for (const auto& column : schema.columns) current.push_back(column.name);
  for (const auto& name : current) {
    insert->bind(1, schema.name).bind(2, name);
    if (auto s = insert->run(); !s) return s.take_error();
    // The statement is reused for the next name and cannot be bound again until reset.
    sqlite3_reset(insert->raw());
  }
  return added;
}

Status install_triggers(sqlite3* db, const TableSchema& schema) {
  // Existing triggers are dropped first, so the update body is rebuilt from the current columns.
  if (auto s = drop_triggers(db, schema.name); !s) return s;
  const std::string table = "main." + quote_identifier(schema.name);
  const std::string key = quote_identifier(schema.key);
  const std::string when = " WHEN crsql_internal_tracking()";
  // Update and rekey have opposite key conditions, so exactly one fires for an updated row. A
  // changed key is logged as the old row's deletion followed by the new row's insertion.
  return exec(db, "CREATE TEMP TRIGGER " + trigger_name(schema.name, "insert") + " AFTER INSERT ON " + table + when +
                      " BEGIN " + insert_body(schema, "NEW") + " END;" + "CREATE TEMP TRIGGER " +
                      trigger_name(schema.name, "update") + " AFTER UPDATE ON " + table + when + " AND OLD." + key +
                      " IS NEW." + key + " BEGIN " + update_body(schema) + " END;" + "CREATE TEMP TRIGGER " +
                      trigger_name(schema.name, "rekey") + " AFTER UPDATE ON " + table + when + " AND OLD." + key +
                      " IS NOT NEW." + key + " BEGIN " + delete_body(schema, "OLD") + insert_body(schema, "NEW") +
                      " END;" + "CREATE TEMP TRIGGER " + trigger_name(schema.name, "delete") + " AFTER DELETE ON " +
                      table + when + " BEGIN " + delete_body(schema, "OLD") + " END;");
}

Status drop_triggers(sqlite3* db, const std::string& table) {
  std::string sql;
  for (const char* kind : kTriggerKinds) sql += "DROP TRIGGER IF EXISTS temp." + trigger_name(table, kind) + ";";
  return exec(db, sql);
}

Status record_untracked(sqlite3* db, const TableSchema& schema, const std::vector<std::string>& new_columns) {
  const std::string log = schema.clock_table();
  const std::string table = "main." + quote_identifier(schema.name);
  const std::string key = "t." + quote_identifier(schema.key);
  const std::string sentinel = sentinel_literal();
  // The sentinel is written as a literal, matching the condition of the partial index so that
  // SQLite can use it.
  const std::string alive = " c.col = " + sentinel + " AND c.col_version % 2 = 1";
  const std::string gone = " AND NOT EXISTS (SELECT 1 FROM " + table + " t WHERE " + key + " = c.pk)";

  // Rows the log holds alive but the table no longer has lose their column entries. This has to
  // precede the UPDATE below, which makes the odd length even and would hide them from this query.
  if (auto s = exec(db, "DELETE FROM " + log + " WHERE col != " + sentinel + " AND pk IN (SELECT c.pk FROM " + log +
                            " c WHERE" + alive + gone + ")");
      !s) {
    return s;
  }
  // Turns the same rows into logged deletions, for example length 3 into 4.
  if (auto s = exec(db, "UPDATE " + log + " AS c SET col_version = col_version + 1, db_version = " +
                            "crsql_internal_version(), site = 0, seq = crsql_internal_seq() WHERE" + alive + gone);
      !s) {
    return s;
  }
  // Rows logged before a column existed have no place for it in their block.
  // Row by row (CROSS JOIN fixes the loop order), so a row's entries sit
  // together in the log and readers fetch each row once.
  if (!new_columns.empty()) {
    if (auto s = exec(db, "INSERT INTO " + log + log_columns() + "SELECT " + key + ", v.column1, 1, " + stamp() +
                              " FROM " + table + " t CROSS JOIN (VALUES " + column_names_values(new_columns) +
                              ") AS v WHERE EXISTS (SELECT 1 FROM " + log + " c WHERE c.pk = " + key + " AND" + alive +
                              ") AND NOT EXISTS (SELECT 1 FROM " + log + " c WHERE c.pk = " + key +
                              " AND c.col = v.column1) ON CONFLICT DO NOTHING;");
        !s) {
      return s;
    }
  }
  // Rows the log does not hold alive: one entry each, as an insert makes.
  return exec(db, "INSERT INTO " + log + log_columns() + "SELECT " + key + ", " + sentinel +
                      ", 1, crsql_internal_version(), 0, crsql_internal_seq(" +
                      std::to_string(schema.columns.size() + 1) + ") FROM " + table +
                      " t WHERE NOT EXISTS (SELECT 1 FROM " + log + " c WHERE c.pk = " + key + " AND" + alive + ")" +
                      bump_on_conflict());
}

}  // namespace crsqlite
