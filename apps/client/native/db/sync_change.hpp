#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/json_decode.hpp"

namespace quorvale {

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

// Every key but `val` is required; an absent `val` is null.
template <>
struct JsonDecoder<CrChange> {
  static Result<CrChange> decode(const Json& value);
};

}  // namespace quorvale
