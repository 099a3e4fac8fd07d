#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json_decode.hpp"

namespace quorvale {

class RowReader;

// The columns every listing of the change feed reads, in CrChange order;
// a query appends its own WHERE and ORDER BY.
inline constexpr std::string_view kChangeColumns =
    "SELECT [table], quote([pk]), [cid], [val], [col_version], [db_version], hex([site_id]), [cl], [seq]"
    " FROM crsql_changes";

// One column-level change of a replicated table as it travels between
// peers: the primary key as its SQL literal text, values as text or null,
// the origin site as upper-case hex.
struct CrChange {
  std::string table;
  std::string pk;
  std::string cid;
  std::optional<std::string> val;
  std::int64_t col_version = 0;
  std::int64_t db_version = 0;
  std::string site_id;
  std::int64_t cl = 0;
  std::int64_t seq = 0;
};

Json to_json(CrChange&& change);

// One row of a query over kChangeColumns; `val` must be text or null.
Result<CrChange> read_change(RowReader& reader);

// Every key but `val` is required; an absent `val` is null.
template <>
struct JsonDecoder<CrChange> {
  static Result<CrChange> decode(const Json& value);
};

}  // namespace quorvale
