#pragma once

#include <sqlite3.h>

#include "common/result.hpp"

namespace quorvale {

// SQLite gained unhex() in 3.41; older libraries get ours on every connection.
Status register_unhex_if_missing(sqlite3* db);

}  // namespace quorvale
