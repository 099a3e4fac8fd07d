#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/json_decode.hpp"

namespace quorvale {

class Database;

// Where a reading of the change feed resumes: after every change of the
// versions up to `version`, or, with `seq`, after change `seq` of that
// version. One transaction can record hundreds of thousands of changes
// under one version, so a page may end inside it.
struct ChangeCursor {
  std::int64_t version = 0;
  std::optional<std::int64_t> seq;
};

// A page holds at most `max_changes` changes and at most `max_bytes` of
// their JSON text (each change counted with its separating comma), but
// always at least one change when any follows the cursor.
struct PageBounds {
  std::int64_t max_changes = 0;
  std::int64_t max_bytes = 0;
};

// The local changes after `from` that did not come from `peer_site_id`,
// in (db_version, seq) order, as {"changes": [CrChange…], "more": bool};
// `more` tells that changes past the page remain. Errors read as those of
// db_get_changes_since, or "invalid page bounds: …".
Result<Json> read_change_page(Database& db, std::string_view peer_site_id, ChangeCursor from, PageBounds bounds);

}  // namespace quorvale
