/*
 * Merges one incoming change into a replicated table and its log. The change is decoded and
 * checked against the schema before anything is written; then its site is resolved to a local
 * ordinal and a Merger applies it. Three comparisons decide, in this order: the causal length of
 * the row, the version of the column, and the value itself. A winning change is written to the
 * table and then logged under the local transaction's version; a losing one writes nothing, which
 * makes repeated merges harmless. A MergeScope keeps these writes from being tracked as local
 * edits.
 */
#include "crsqlite/merge.hpp"

#include <cstring>

#include "crsqlite/change_columns.hpp"
#include "crsqlite/sql_values.hpp"
#include "crsqlite/value_text.hpp"

namespace crsqlite {
namespace {

// An empty val stands for SQL NULL. The version and causal length start at 0, which decode never
// accepts, so a decoded change has both at 1 or more.
struct Change {
  std::string table;
  KeyValue key;
  std::string cid;
  std::optional<std::string> val;
  std::int64_t col_version = 0;
  std::int64_t causal_length = 0;
  SiteId site{};
};

// The type is checked first, so numbers are refused rather than converted and the text can be
// dereferenced.
Result<std::string> text_field(sqlite3_value* value, const char* name) {
  if (sqlite3_value_type(value) != SQLITE_TEXT) return fail(std::string("change ") + name + " must be text");
  return *value_as_text(value);
}

// Far above any real count of edits, and far enough below the integer limit
// that local increments can never overflow into a real.
constexpr std::int64_t kMaxVersion = std::int64_t{1} << 60;

// The type is checked strictly: the text '3' or the real 3.0 is refused even though SQLite could
// convert it.
Result<std::int64_t> positive_field(sqlite3_value* value, const char* name) {
  if (sqlite3_value_type(value) != SQLITE_INTEGER || sqlite3_value_int64(value) < 1 ||
      sqlite3_value_int64(value) > kMaxVersion) {
    return fail(std::string("change ") + name + " must be a positive integer up to 2^60");
  }
  return sqlite3_value_int64(value);
}

Result<Change> decode(sqlite3_value** v) {
  Change change;
  auto table = text_field(v[kTable], "table");
  if (!table) return table.take_error();
  change.table = std::move(*table);

  // Integer keys arrive as integers and all others as quoted literals, so the key '5' and the key
  // 5 stay distinct on the way.
  if (sqlite3_value_type(v[kPk]) == SQLITE_INTEGER) {
    change.key = sqlite3_value_int64(v[kPk]);
  } else {
    auto literal = text_field(v[kPk], "pk");
    if (!literal) return literal.take_error();
    auto key = parse_key_literal(*literal);
    if (!key) return fail("change pk is not a quoted key literal");
    change.key = std::move(*key);
  }

  auto cid = text_field(v[kCid], "cid");
  if (!cid) return cid.take_error();
  change.cid = std::move(*cid);

  // Only blobs are turned away. Numbers pass and are carried as text like everything else, while
  // NULL leaves val empty.
  if (sqlite3_value_type(v[kVal]) == SQLITE_BLOB) return fail("change val must be text or null");
  change.val = value_as_text(v[kVal]);

  auto col_version = positive_field(v[kColVersion], "col_version");
  if (!col_version) return col_version.take_error();
  change.col_version = *col_version;
  auto causal_length = positive_field(v[kCl], "cl");
  if (!causal_length) return causal_length.take_error();
  change.causal_length = *causal_length;

  // The length must match exactly, because the copy below reads kSiteIdSize bytes whatever the
  // blob holds.
  if (sqlite3_value_type(v[kSiteId]) != SQLITE_BLOB || sqlite3_value_bytes(v[kSiteId]) != kSiteIdSize) {
    return fail("change site_id must be " + std::to_string(kSiteIdSize) + " bytes");
  }
  std::memcpy(change.site.data(), sqlite3_value_blob(v[kSiteId]), kSiteIdSize);
  return change;
}

Status check_value(const Change& change, const Column& column) {
  if (!change.val) {
    if (column.not_null) return fail("null value for NOT NULL column " + column.name);
    return {};
  }
  // SQLite would store text that is no number in an INTEGER column as it is, so such a value has
  // to be stopped here.
  if (column.affinity == Affinity::Integer && !is_canonical_integer(*change.val)) {
    return fail("value for integer column " + column.name + " is not an integer");
  }
  return {};
}

// The log tells rows apart by their stored key, so a key must arrive in
// the type the table stores it in ('5' and 5 would be two rows there).
Status check_key(const KeyValue& key, const TableSchema& schema) {
  // A key column with any other affinity accepts every kind of key.
  bool fits = true;
  if (schema.key_affinity == Affinity::Text) fits = std::holds_alternative<std::string>(key);
  if (schema.key_affinity == Affinity::Integer) fits = std::holds_alternative<std::int64_t>(key);
  if (!fits) return fail("change pk does not match the type of " + schema.name + "." + schema.key);
  return {};
}

// Binds the key in its own storage type, without which lookups by pk in the log would miss the
// row.
void bind_key(Stmt& stmt, int index, const KeyValue& key) {
  if (auto* n = std::get_if<std::int64_t>(&key)) {
    stmt.bind(index, *n);
  } else if (auto* text = std::get_if<std::string>(&key)) {
    stmt.bind(index, *text);
  } else {
    const auto& bytes = std::get<Blob>(key).bytes;
    stmt.bind_blob(index, bytes.data(), static_cast<int>(bytes.size()));
  }
}

// One merge: the statements it needs for its table and change.
class Merger {
 public:
  Merger(Connection& connection, const TableSchema& schema, const Change& change, std::int64_t site)
      : c_(connection), schema_(schema), change_(change), site_(site) {
    table_ = "main." + quote_identifier(schema.name);
    key_column_ = quote_identifier(schema.key);
  }

  // With a local length of 1, a change of length 1 goes on to its column, one of length 2 deletes
  // the row first, and one of length 3 starts a new life. A row unknown here has length 0, so any
  // change is newer.
  Status run() {
    auto local = causal_length();
    if (!local) return local.take_error();
    // A change from an older life of the row has been superseded.
    if (change_.causal_length < *local) return {};
    if (change_.causal_length > *local) {
      // The local insert belonged to the older life, so its implied version 1 must not hold back
      // columns of the new one.
      created_here_ = false;
      if (auto s = adopt_life(); !s) return s;
    }
    // A row entry carries no column value, and a row with an even length is deleted and has no
    // columns to merge.
    if (change_.cid == kRowSentinel || change_.causal_length % 2 == 0) return {};
    return merge_column();
  }

 private:
  // Returns 0 when the log has no entry for the row. As a side effect it sets created_here_, so it
  // must run before merge_column.
  Result<std::int64_t> causal_length() {
    auto stmt = c_.statements().borrow("SELECT col_version, site FROM " + schema_.clock_table() +
                                       " WHERE pk = ?1 AND col = '" + kRowSentinel + "'");
    if (!stmt) return stmt.take_error();
    bind_key(*stmt, 1, change_.key);
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) return 0;
    // Site 0 is this database and an odd length means the row exists. Such a row was inserted
    // locally, and a local insert logs just the row entry.
    created_here_ = stmt->int64(1) == 0 && stmt->int64(0) % 2 == 1;
    return stmt->int64(0);
  }

  // The row enters the change's life: deleted when even, (re)created when
  // odd; column entries of the older life no longer count.
  Status adopt_life() {
    // Only the key is inserted and the other columns take their defaults until their own changes
    // arrive. The row may still be there, for instance when length 3 arrives and the deletion at 2
    // was never seen, hence DO NOTHING.
    std::string row_sql = change_.causal_length % 2 == 0
                              ? "DELETE FROM " + table_ + " WHERE " + key_column_ + " = ?1"
                              : "INSERT INTO " + table_ + " (" + key_column_ + ") VALUES (?1) ON CONFLICT DO NOTHING";
    if (auto s = run_with_key(row_sql); !s) return s;
    // Without this, a body at version 5 from the old life would beat the new life's body at
    // version 1.
    if (auto s =
            run_with_key("DELETE FROM " + schema_.clock_table() + " WHERE pk = ?1 AND col != '" + kRowSentinel + "'");
        !s) {
      return s;
    }
    return record(kRowSentinel, change_.causal_length);
  }

  // Against a local version of 2, a change at 3 is written, one at 1 is dropped, and one at 2 is
  // settled by value. With neither an entry nor a local insert there is nothing to compare, and
  // the change is written.
  Status merge_column() {
    auto stmt =
        c_.statements().borrow("SELECT col_version FROM " + schema_.clock_table() + " WHERE pk = ?1 AND col = ?2");
    if (!stmt) return stmt.take_error();
    bind_key(*stmt, 1, change_.key);
    stmt->bind(2, change_.cid);
    auto row = stmt->step();
    if (!row) return row.take_error();
    // A row created here holds the columns it has no entry for at version 1.
    if (*row || created_here_) {
      std::int64_t local_version = *row ? stmt->int64(0) : 1;
      if (change_.col_version < local_version) return {};
      if (change_.col_version == local_version) {
        auto local_value = current_value();
        if (!local_value) return local_value.take_error();
        // Equal versions: the larger value wins; an equal value changes nothing.
        if (compare_values(change_.val, *local_value) <= 0) return {};
      }
    }
    if (auto s = write_value(); !s) return s;
    return record(change_.cid, change_.col_version);
  }

  // Empty both for a stored NULL and for a missing row.
  Result<std::optional<std::string>> current_value() {
    auto stmt = c_.statements().borrow("SELECT " + quote_identifier(change_.cid) + " FROM " + table_ + " WHERE " +
                                       key_column_ + " = ?1");
    if (!stmt) return stmt.take_error();
    bind_key(*stmt, 1, change_.key);
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) return std::optional<std::string>();
    return value_as_text(stmt->value(0));
  }

  // Creates the row if it is missing, otherwise changes just this column. The value is bound as
  // text, and the column's affinity turns '7' back into an integer where needed.
  Status write_value() {
    std::string column = quote_identifier(change_.cid);
    auto stmt = c_.statements().borrow("INSERT INTO " + table_ + " (" + key_column_ + ", " + column +
                                       ") VALUES (?1, ?2) ON CONFLICT (" + key_column_ + ") DO UPDATE SET " + column +
                                       " = excluded." + column);
    if (!stmt) return stmt.take_error();
    bind_key(*stmt, 1, change_.key);
    if (change_.val) {
      stmt->bind(2, *change_.val);
    } else {
      stmt->bind_null(2);
    }
    return stmt->run();
  }

  // The merged entry keeps its origin and version but gets a local place
  // in the log, so it is passed on to others.
  Status record(const std::string& column, std::int64_t version) {
    // Stays the same until the transaction ends, so all changes merged in one transaction share a
    // version.
    auto db_version = c_.transaction_version();
    if (!db_version) return db_version.take_error();
    // The conflict clause keeps one entry per key and column, with the newest change replacing the
    // previous one.
    auto stmt = c_.statements().borrow("INSERT INTO " + schema_.clock_table() +
                                       " (pk, col, col_version, db_version, site, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                                       " ON CONFLICT (pk, col) DO UPDATE SET col_version = excluded.col_version,"
                                       " db_version = excluded.db_version, site = excluded.site, seq = excluded.seq");
    if (!stmt) return stmt.take_error();
    bind_key(*stmt, 1, change_.key);
    // A place is taken only here, so changes that lose leave no gap in the sequence.
    stmt->bind(2, column).bind(3, version).bind(4, *db_version).bind(5, site_).bind(6, c_.next_seq());
    return stmt->run();
  }

  Status run_with_key(const std::string& sql) {
    auto stmt = c_.statements().borrow(sql);
    if (!stmt) return stmt.take_error();
    bind_key(*stmt, 1, change_.key);
    return stmt->run();
  }

  // The Merger borrows the connection, schema and change, all of which must outlive it;
  // merge_change uses it within a single expression.
  Connection& c_;
  const TableSchema& schema_;
  const Change& change_;
  std::int64_t site_;
  bool created_here_ = false;
  std::string table_;
  std::string key_column_;
};

}  // namespace

Status merge_change(Connection& connection, sqlite3_value** values) {
  auto change = decode(values);
  if (!change) return change.take_error();
  const TableSchema* schema = connection.find_table(change->table);
  if (!schema) return fail("table " + change->table + " is not replicated");
  if (auto s = check_key(change->key, *schema); !s) return s;
  // A row entry names no column, so there is neither a column to look up nor a value to check.
  if (change->cid != kRowSentinel) {
    const Column* column = schema->find_column(change->cid);
    if (!column) return fail("table " + change->table + " has no replicated column " + change->cid);
    if (auto s = check_value(*change, *column); !s) return s;
  }
  // Comes after the checks, so a rejected change never reaches the site registry.
  auto site = connection.sites().ordinal_of(change->site, connection.statements());
  if (!site) return site.take_error();
  // Has to live until run() returns. Its destructor turns tracking on again on every way out,
  // errors and exceptions included.
  Connection::MergeScope scope(connection);
  return Merger(connection, *schema, *change, *site).run();
}

}  // namespace crsqlite
