#include "db/unhex.hpp"

#include <string>

namespace quorvale {
namespace {

constexpr int kFirstVersionWithUnhex = 3041000;

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// unhex(X): the blob whose hexadecimal form is X, or NULL when X holds
// anything but an even number of hex digits (the built-in's rule without
// the optional second argument).
void unhex(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  auto* text = sqlite3_value_text(argv[0]);
  int size = sqlite3_value_bytes(argv[0]);
  if (!text || size % 2 != 0) return sqlite3_result_null(context);
  std::string bytes(static_cast<size_t>(size / 2), '\0');
  for (int i = 0; i < size; i += 2) {
    int high = hex_value(text[i]);
    int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return sqlite3_result_null(context);
    bytes[static_cast<size_t>(i / 2)] = static_cast<char>(high * 16 + low);
  }
  sqlite3_result_blob64(context, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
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
