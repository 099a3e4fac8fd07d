#include "db/unhex.hpp"

#include <string_view>

#include "core/hex.hpp"

namespace quorvale {
namespace {

constexpr int kFirstVersionWithUnhex = 3041000;

// unhex(X): the blob whose hexadecimal form is X, or NULL when X holds
// anything but an even number of hex digits (the built-in's rule without
// the optional second argument).
void unhex(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!text) return sqlite3_result_null(context);
  auto bytes = from_hex(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
  if (!bytes) return sqlite3_result_null(context);
  // A zero-length blob is still a blob, not NULL.
  sqlite3_result_blob64(context, bytes->empty() ? "" : static_cast<const void*>(bytes->data()), bytes->size(),
                        SQLITE_TRANSIENT);
}

}  // namespace

Status register_unhex_if_missing(sqlite3* db) {
  if (sqlite3_libversion_number() >= kFirstVersionWithUnhex) return {};
  int rc = sqlite3_create_function_v2(db, "unhex", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      unhex, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

}  // namespace quorvale
