#pragma once

namespace quorvale {

class Database;

// The full-text table keeps `message_id` unindexed, so replacing one
// message's entry would scan every entry. An index over the table's own
// content rows turns that into a lookup. Best effort: without it the same
// statements still work, only slower.
void ensure_search_lookup(Database& db);

}  // namespace quorvale
