#include "crsqlite/changes_vtab.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "crsqlite/change_columns.hpp"
#include "crsqlite/merge.hpp"
#include "crsqlite/row_snapshot.hpp"

namespace crsqlite {
namespace {

// Columns of the log query behind a cursor.
enum QueryColumn { qTable, qPk, qCid, qColVersion, qDbVersion, qSite, qSeq };

// Plan bits handed from xBestIndex to xFilter.
enum Plan { kSinceAbove = 1, kSinceFrom = 2, kSinceAt = 4, kNotSite = 8, kDescending = 16, kSeqAbove = 32 };

using Shared = std::shared_ptr<Connection>;

struct ChangesTable : sqlite3_vtab {
  Shared connection;
};

// What the cursor returns for one log entry: the entry itself, and after a
// row created here (before it, reading backwards) the columns it holds
// without entries of their own.
constexpr int kTheEntry = -1;

struct ChangesCursor : sqlite3_vtab_cursor {
  Stmt query;
  bool eof = true;
  bool descending = false;
  sqlite3_int64 rowid = 0;
  RowSnapshot row;           // of the change under the cursor
  std::vector<int> emitted;  // kTheEntry or a column index
  size_t at = 0;
  int current() const { return emitted[at]; }
};

Connection& connection_of(sqlite3_vtab* table) { return *static_cast<ChangesTable*>(table)->connection; }

void set_error(sqlite3_vtab* table, const std::string& message) {
  sqlite3_free(table->zErrMsg);
  table->zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

int connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
  int rc = sqlite3_declare_vtab(db, changes_table_declaration().c_str());
  if (rc != SQLITE_OK) return rc;
  auto* table = new (std::nothrow) ChangesTable();
  if (!table) return SQLITE_NOMEM;
  table->connection = *static_cast<Shared*>(aux);
  *out = table;
  return SQLITE_OK;
}

// Closing a connection disconnects its virtual tables before it checks for
// live statements: our cached ones must go here, or the close never completes.
int disconnect(sqlite3_vtab* table) {
  auto* changes = static_cast<ChangesTable*>(table);
  changes->connection->finalize();
  delete changes;
  return SQLITE_OK;
}

// Only the version lower bound, the excluded site and a lower bound on seq
// are used to narrow the log; SQLite still checks every constraint itself
// on what we return. The seq bound lets a reader resume inside one version
// from the index instead of walking that version from its start.
int best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  int since = -1;
  int site = -1;
  int seq = -1;
  int plan = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable) continue;
    if (c.iColumn == kDbVersion && since < 0) {
      int bit = c.op == SQLITE_INDEX_CONSTRAINT_GT   ? kSinceAbove
                : c.op == SQLITE_INDEX_CONSTRAINT_GE ? kSinceFrom
                : c.op == SQLITE_INDEX_CONSTRAINT_EQ ? kSinceAt
                                                     : 0;
      if (bit) {
        since = i;
        plan |= bit;
      }
    } else if (c.iColumn == kSiteId && c.op == SQLITE_INDEX_CONSTRAINT_NE && site < 0) {
      site = i;
      plan |= kNotSite;
    } else if (c.iColumn == kSeq && c.op == SQLITE_INDEX_CONSTRAINT_GT && seq < 0) {
      seq = i;
      plan |= kSeqAbove;
    }
  }
  int argument = 1;
  if (since >= 0) info->aConstraintUsage[since].argvIndex = argument++;
  if (site >= 0) info->aConstraintUsage[site].argvIndex = argument++;
  if (seq >= 0) info->aConstraintUsage[seq].argvIndex = argument++;

  // Our order is (db_version, seq), either way round.
  if (info->nOrderBy >= 1 && info->nOrderBy <= 2 && info->aOrderBy[0].iColumn == kDbVersion &&
      (info->nOrderBy == 1 ||
       (info->aOrderBy[1].iColumn == kSeq && info->aOrderBy[1].desc == info->aOrderBy[0].desc))) {
    info->orderByConsumed = 1;
    if (info->aOrderBy[0].desc) plan |= kDescending;
  }
  info->idxNum = plan;
  info->estimatedCost = since >= 0 ? 100.0 : 1000000.0;
  info->estimatedRows = since >= 0 ? 100 : 1000000;
  return SQLITE_OK;
}

// Which narrowing a cursor's query applies; each uses its own parameter.
struct Narrowing {
  bool since = false;
  bool not_site = false;
  bool seq_above = false;
};

std::string table_query(const TableSchema& schema, Narrowing narrow, const char* since_op) {
  std::string sql = "SELECT " + quote_text(schema.name) +
                    ", c.pk, c.col, c.col_version, c.db_version, c.site, c.seq FROM " + schema.clock_table() +
                    " c WHERE 1";
  if (narrow.since) sql += std::string(" AND c.db_version ") + since_op + " ?1";
  if (narrow.not_site) sql += " AND c.site != ?2";
  // A row's block starts up to one place per column before the columns in it.
  if (narrow.seq_above) sql += " AND c.seq > ?3 - " + std::to_string(schema.columns.size());
  return sql;
}

constexpr const char* kNoChanges = "SELECT NULL, NULL, NULL, 0, 0, 0, 0 WHERE 0";

std::string changes_query(Connection& connection, int plan, Narrowing narrow) {
  const char* since_op = (plan & kSinceAbove) ? ">" : (plan & kSinceFrom) ? ">=" : "=";
  std::string sql;
  for (const auto& [name, schema] : connection.tables()) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += table_query(schema, narrow, since_op);
  }
  if (sql.empty()) return kNoChanges;
  const char* direction = (plan & kDescending) ? " DESC" : "";
  return sql + " ORDER BY 5" + direction + ", 7" + direction;
}

int open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) ChangesCursor();
  if (!cursor) return SQLITE_NOMEM;
  *out = cursor;
  return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* cursor) {
  delete static_cast<ChangesCursor*>(cursor);
  return SQLITE_OK;
}

// The columns of a row created here that have no entry of their own.
Status list_columns_without_entries(Connection& connection, const TableSchema& schema, sqlite3_value* key,
                                    std::vector<int>& out) {
  auto stmt = connection.statements().borrow("SELECT col FROM " + schema.clock_table() + " WHERE pk = ?1 AND col != '" +
                                             kRowSentinel + "'");
  if (!stmt) return stmt.take_error();
  stmt->bind_value(1, key);
  std::vector<bool> logged(schema.columns.size(), false);
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    std::string name = stmt->text(0);
    for (size_t i = 0; i < schema.columns.size(); ++i) {
      if (schema.columns[i].name == name) logged[i] = true;
    }
  }
  for (size_t i = 0; i < logged.size(); ++i) {
    if (!logged[i]) out.push_back(static_cast<int>(i));
  }
  return {};
}

// What the entry under the query stands for, in the cursor's order.
Status expand_entry(ChangesCursor* cursor, const TableSchema& schema) {
  Connection& connection = connection_of(cursor->pVtab);
  const Stmt& q = cursor->query;
  cursor->emitted.assign(1, kTheEntry);
  cursor->at = 0;
  bool created_here = q.text(qCid) == kRowSentinel && q.int64(qSite) == 0 && cursor->row.present() &&
                      cursor->row.causal_length() % 2 == 1;
  if (!created_here || schema.columns.empty()) return {};
  if (auto s = list_columns_without_entries(connection, schema, q.value(qPk), cursor->emitted); !s) return s;
  if (cursor->descending) std::reverse(cursor->emitted.begin(), cursor->emitted.end());
  return {};
}

// Column entries of a row that is not there (left by a writer without the
// extension until the next load) would carry NULLs peers must refuse.
Status step_to_next_change(ChangesCursor* cursor) {
  if (!cursor->eof && cursor->at + 1 < cursor->emitted.size()) {
    ++cursor->at;
    return {};
  }
  Connection& connection = connection_of(cursor->pVtab);
  for (;;) {
    auto more = cursor->query.step();
    if (!more) return more.take_error();
    cursor->eof = !*more;
    if (cursor->eof) return {};
    const TableSchema* schema = connection.find_table(cursor->query.text(qTable));
    if (!schema) return fail("replicated table vanished while reading changes");
    if (auto s = cursor->row.load(connection.db(), *schema, cursor->query.value(qPk)); !s) return s;
    if (cursor->row.present() || cursor->query.text(qCid) == kRowSentinel) return expand_entry(cursor, *schema);
  }
}

// The column name of the change under the cursor.
std::string current_cid(ChangesCursor* cursor) {
  if (cursor->current() == kTheEntry) return cursor->query.text(qCid);
  const TableSchema* schema = connection_of(cursor->pVtab).find_table(cursor->query.text(qTable));
  return schema ? schema->columns[static_cast<size_t>(cursor->current())].name : std::string();
}

int advance(ChangesCursor* cursor) {
  if (auto s = step_to_next_change(cursor); !s) {
    set_error(cursor->pVtab, s.error().message);
    return SQLITE_ERROR;
  }
  ++cursor->rowid;
  return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* base, int plan, const char*, int argc, sqlite3_value** argv) {
  auto* cursor = static_cast<ChangesCursor*>(base);
  Connection& connection = connection_of(base->pVtab);
  if (auto s = connection.follow_schema_changes(); !s) {
    set_error(base->pVtab, s.error().message);
    return SQLITE_ERROR;
  }
  int argument = 0;
  sqlite3_value* since = (plan & (kSinceAbove | kSinceFrom | kSinceAt)) && argument < argc ? argv[argument++] : nullptr;
  sqlite3_value* site = (plan & kNotSite) && argument < argc ? argv[argument++] : nullptr;
  sqlite3_value* seq = (plan & kSeqAbove) && argument < argc ? argv[argument++] : nullptr;

  // Narrow only with values whose comparison we can repeat exactly.
  bool use_since = since && sqlite3_value_type(since) == SQLITE_INTEGER;
  bool use_seq = seq && sqlite3_value_type(seq) == SQLITE_INTEGER;
  std::optional<std::int64_t> excluded;
  bool nothing = false;
  if (site && sqlite3_value_type(site) == SQLITE_NULL) nothing = true;  // "!= NULL" is never true
  if (site && sqlite3_value_type(site) == SQLITE_BLOB && sqlite3_value_bytes(site) == kSiteIdSize) {
    SiteId id;
    std::memcpy(id.data(), sqlite3_value_blob(site), kSiteIdSize);
    auto ordinal = connection.sites().find_ordinal(id);
    if (!ordinal) {
      set_error(base->pVtab, ordinal.error().message);
      return SQLITE_ERROR;
    }
    excluded = *ordinal;
  }

  std::string sql = nothing ? kNoChanges : changes_query(connection, plan, {use_since, excluded.has_value(), use_seq});
  auto query = prepare_owned(connection.db(), sql);
  if (!query) {
    set_error(base->pVtab, query.error().message);
    return SQLITE_ERROR;
  }
  if (!nothing && use_since) query->bind(1, sqlite3_value_int64(since));
  if (!nothing && excluded) query->bind(2, *excluded);
  if (!nothing && use_seq) query->bind(3, sqlite3_value_int64(seq));
  cursor->query = std::move(*query);
  cursor->row.forget();
  cursor->rowid = 0;
  cursor->eof = true;
  cursor->descending = (plan & kDescending) != 0;
  return advance(cursor);
}

int next(sqlite3_vtab_cursor* cursor) { return advance(static_cast<ChangesCursor*>(cursor)); }

int eof(sqlite3_vtab_cursor* cursor) { return static_cast<ChangesCursor*>(cursor)->eof ? 1 : 0; }

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
  auto* cursor = static_cast<ChangesCursor*>(base);
  const Stmt& q = cursor->query;
  switch (index) {
    case kTable: sqlite3_result_value(context, q.value(qTable)); break;
    case kPk: sqlite3_result_value(context, q.value(qPk)); break;
    case kCid:
      if (cursor->current() == kTheEntry) {
        sqlite3_result_value(context, q.value(qCid));
      } else {
        std::string cid = current_cid(cursor);
        sqlite3_result_text64(context, cid.data(), cid.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      break;
    case kVal: {
      const std::optional<std::string>* value = cursor->row.value(current_cid(cursor));
      if (!value || !*value) return sqlite3_result_null(context), SQLITE_OK;
      sqlite3_result_text64(context, (*value)->data(), (*value)->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case kColVersion: sqlite3_result_int64(context, cursor->current() == kTheEntry ? q.int64(qColVersion) : 1); break;
    case kDbVersion: sqlite3_result_int64(context, q.int64(qDbVersion)); break;
    case kSiteId: {
      auto site = connection_of(base->pVtab).sites().site_of(q.int64(qSite));
      if (!site) {
        sqlite3_result_error(context, site.error().message.c_str(), -1);
        return SQLITE_ERROR;
      }
      sqlite3_result_blob(context, site->data(), kSiteIdSize, SQLITE_TRANSIENT);
      break;
    }
    case kCl: sqlite3_result_int64(context, cursor->row.causal_length()); break;
    case kSeq: {
      // A column held in a row's block sits at its index past the row's place.
      std::int64_t offset = cursor->current() == kTheEntry ? 0 : 1 + cursor->current();
      sqlite3_result_int64(context, q.int64(qSeq) + offset);
      break;
    }
    default: sqlite3_result_null(context);
  }
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* out) {
  *out = static_cast<ChangesCursor*>(cursor)->rowid;
  return SQLITE_OK;
}

int update(sqlite3_vtab* table, int argc, sqlite3_value** argv, sqlite3_int64* out_rowid) {
  if (argc != 2 + kChangeColumnCount || sqlite3_value_type(argv[0]) != SQLITE_NULL) {
    set_error(table, "crsql_changes accepts only inserts");
    return SQLITE_ERROR;
  }
  try {
    auto status = connection_of(table).follow_schema_changes();
    if (status) status = merge_change(connection_of(table), argv + 2);
    if (auto& s = status; !s) {
      set_error(table, s.error().message);
      return SQLITE_ERROR;
    }
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  *out_rowid = 0;
  return SQLITE_OK;
}

sqlite3_module make_module() {
  sqlite3_module module{};
  module.iVersion = 0;
  module.xCreate = nullptr;  // eponymous only: always there, never created
  module.xConnect = connect;
  module.xBestIndex = best_index;
  module.xDisconnect = disconnect;
  module.xDestroy = disconnect;
  module.xOpen = open_cursor;
  module.xClose = close_cursor;
  module.xFilter = filter;
  module.xNext = next;
  module.xEof = eof;
  module.xColumn = column;
  module.xRowid = rowid;
  module.xUpdate = update;
  return module;
}

const sqlite3_module kModule = make_module();

void destroy_shared(void* holder) { delete static_cast<Shared*>(holder); }

}  // namespace

int register_changes_table(sqlite3* db, std::shared_ptr<Connection> connection) {
  return sqlite3_create_module_v2(db, "crsql_changes", &kModule, new Shared(std::move(connection)), destroy_shared);
}

}  // namespace crsqlite
