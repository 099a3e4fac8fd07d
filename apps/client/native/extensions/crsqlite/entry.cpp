// Entry point and SQL functions of the replication extension.
#include <sqlite3ext.h>
// Sets up the replication extension on a database connection as SQLite loads it, and translates
// between SQL calls and the Connection methods that do the work. One Connection serves the whole
// database handle: every registered function owns a small heap holder with a shared pointer to it,
// while the commit and rollback hooks borrow a raw pointer. User-facing functions convert tables
// and bracket schema changes; the internal ones are called by the tracking triggers to obtain
// versions and places in the log. Failures travel as Status or Result values and become SQL errors
// here.
SQLITE_EXTENSION_INIT1

#include <memory>
#include <new>
#include <string>

#include "crsqlite/changes_vtab.hpp"
#include "crsqlite/connection.hpp"
#include "crsqlite/row_insert.hpp"

namespace crsqlite {
namespace {

using Shared = std::shared_ptr<Connection>;

// A row's block holds its own place and one per column; SQLite allows 2000 columns.
constexpr std::int64_t kMaxSeqBlock = 2001;

// The user data is a pointer to a shared pointer, hence the two dereferences.
Connection& connection_of(sqlite3_context* context) { return **static_cast<Shared*>(sqlite3_user_data(context)); }

void destroy_shared(void* holder) { delete static_cast<Shared*>(holder); }

// SQL NULL becomes an empty string. The text has to be fetched before its byte count, because
// sqlite3_value_text may convert the value and so change its length.
std::string text_argument(sqlite3_value* value) {
  auto* text = sqlite3_value_text(value);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(value)))
              : std::string();
}

// Success yields SQL NULL. SQLite copies the error text, so the Status may go away afterwards.
void report(sqlite3_context* context, const Status& status) {
  if (status) return sqlite3_result_null(context);
  sqlite3_result_error(context, status.error().message.c_str(), -1);
}

// Exceptions (only allocation failure is possible) must not cross into SQLite.
template <class Body>
void guarded(sqlite3_context* context, Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (...) {
    sqlite3_result_error(context, "crsqlite: internal error", -1);
  }
}

void site_id(sqlite3_context* context, int, sqlite3_value**) {
  const auto& site = connection_of(context).sites().local();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which still belong to the registry.
  sqlite3_result_blob(context, site.data(), kSiteIdSize, SQLITE_TRANSIENT);
}

void as_crr(sqlite3_context* context, int, sqlite3_value** argv) {
  guarded(context, [&] { report(context, connection_of(context).replicate(text_argument(argv[0]))); });
}

void begin_alter(sqlite3_context* context, int, sqlite3_value** argv) {
  guarded(context, [&] { report(context, connection_of(context).begin_alter(text_argument(argv[0]))); });
}

void commit_alter(sqlite3_context* context, int, sqlite3_value** argv) {
  guarded(context, [&] { report(context, connection_of(context).end_alter(text_argument(argv[0]))); });
}

// Drops the cached prepared statements only; tables and tracking stay as they are.
void finalize(sqlite3_context* context, int, sqlite3_value**) {
  connection_of(context).finalize();
  sqlite3_result_null(context);
}

// The ones below serve the TEMP tracking triggers only.
void tracking(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_int(context, connection_of(context).tracking() ? 1 : 0);
}

void transaction_version(sqlite3_context* context, int, sqlite3_value**) {
  guarded(context, [&] {
    auto version = connection_of(context).transaction_version();
    if (!version) return sqlite3_result_error(context, version.error().message.c_str(), -1);
    sqlite3_result_int64(context, *version);
  });
}

// With an argument: the first of that many places, for a row and its columns.
void next_seq(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // With the counter at 0, a request for 13 places returns 0 and the next caller gets 13. Counts
  // outside 1 to 2001 are refused before the counter moves; text that is no number reads as 0 and
  // is refused too.
  std::int64_t count = argc == 1 ? sqlite3_value_int64(argv[0]) : 1;
  if (count < 1 || count > kMaxSeqBlock) return sqlite3_result_error(context, "crsqlite: bad seq block", -1);
  sqlite3_result_int64(context, connection_of(context).next_seq(count));
}

void row_inserted(sqlite3_context* context, int, sqlite3_value** argv) {
  guarded(context, [&] {
    Connection& connection = connection_of(context);
    const TableSchema* schema = connection.find_table(text_argument(argv[0]));
    if (!schema) return sqlite3_result_error(context, "crsqlite: insert into a table that is not replicated", -1);
    report(context, record_row_insert(connection, *schema, argv[1]));
  });
}

// Returning 0 lets the commit go ahead; any other value would turn it into a rollback.
int on_commit(void* connection) {
  static_cast<Connection*>(connection)->end_transaction();
  return 0;
}

// The log entries of the transaction are rolled back with it, so its version can be taken again.
void on_rollback(void* connection) { static_cast<Connection*>(connection)->end_transaction(); }

struct FunctionSpec {
  const char* name;
  int arguments;
  void (*call)(sqlite3_context*, int, sqlite3_value**);
  bool deterministic;
};

// SQLite tells functions apart by name and argument count, so crsql_internal_seq needs an entry
// for each of its two forms.
const FunctionSpec kFunctions[] = {
    {"crsql_site_id", 0, site_id, true},
    {"crsql_as_crr", 1, as_crr, false},
    {"crsql_begin_alter", 1, begin_alter, false},
    {"crsql_commit_alter", 1, commit_alter, false},
    {"crsql_finalize", 0, finalize, false},
    {"crsql_internal_tracking", 0, tracking, false},
    {"crsql_internal_version", 0, transaction_version, false},
    {"crsql_internal_seq", 0, next_seq, false},
    {"crsql_internal_seq", 1, next_seq, false},
    {"crsql_internal_row_inserted", 2, row_inserted, false},
};

// SQLite releases the message with sqlite3_free, so it must come from sqlite3_mprintf. The "%s"
// keeps percent signs in the message from being read as formats.
int fail_load(char** error_message, const std::string& message) {
  if (error_message) *error_message = sqlite3_mprintf("%s", message.c_str());
  return SQLITE_ERROR;
}

int load(sqlite3* db, char** error_message) {
  auto connection = std::make_shared<Connection>(db);
  // The transaction's version and sequence end with the transaction.
  sqlite3_commit_hook(db, on_commit, connection.get());
  sqlite3_rollback_hook(db, on_rollback, connection.get());
  for (const auto& f : kFunctions) {
    // Functions with effects may not be reached from views or triggers
    // stored in a database file; our TEMP triggers are still allowed them.
    int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : SQLITE_DIRECTONLY);
    // Each registration gets its own holder. SQLite calls destroy_shared when the function goes
    // away and also when this call fails, so the holder must not be deleted here.
    int rc = sqlite3_create_function_v2(db, f.name, f.arguments, flags, new Shared(connection), f.call, nullptr,
                                        nullptr, destroy_shared);
    if (rc != SQLITE_OK) return fail_load(error_message, sqlite3_errmsg(db));
  }
  if (int rc = register_changes_table(db, connection); rc != SQLITE_OK) {
    return fail_load(error_message, sqlite3_errmsg(db));
  }
  if (auto s = connection->open(); !s) return fail_load(error_message, s.error().message);
  // Connected from the start, so its disconnect at close always runs.
  if (auto s = exec(db, "SELECT 1 FROM crsql_changes WHERE 0"); !s) return fail_load(error_message, s.error().message);
  return SQLITE_OK;
}

}  // namespace
}  // namespace crsqlite

extern "C" __attribute__((visibility("default"))) int sqlite3_crsqlite_init(sqlite3* db, char** error_message,
                                                                            const sqlite3_api_routines* api) {
  // Must come before any other SQLite call: sqlite3ext.h routes those calls through the table of
  // pointers stored here.
  SQLITE_EXTENSION_INIT2(api);
  try {
    return crsqlite::load(db, error_message);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
}
