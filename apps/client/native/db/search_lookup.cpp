#include "db/search_lookup.hpp"

#include "db/database.hpp"

namespace quorvale {

void ensure_search_lookup(Database& db) {
  // c0 is the first declared column (`message_id`) in the content rows.
  (void)db.exec("CREATE INDEX IF NOT EXISTS message_fts_by_message_id ON message_fts_content (c0);");
}

}  // namespace quorvale
