#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "crsqlite/statement.hpp"

namespace crsqlite {

inline constexpr int kSiteIdSize = 16;
using SiteId = std::array<std::uint8_t, kSiteIdSize>;

// Site ids are stored once in `crsql_sites`; the change log refers to them
// by a small ordinal. Ordinal 0 is this database.
class SiteRegistry {
 public:
  // Creates the table and this database's random id on first use.
  Status open(sqlite3* db);

  const SiteId& local() const { return local_; }
  // The ordinal of a site, registering it when new (statements from `cache`:
  // every merged change asks).
  Result<std::int64_t> ordinal_of(const SiteId& site, StatementCache& cache);
  // The ordinal of a known site, or nothing (an unknown site made no change here).
  Result<std::optional<std::int64_t>> find_ordinal(const SiteId& site);
  Result<SiteId> site_of(std::int64_t ordinal);

 private:
  Status reload();
  sqlite3* db_ = nullptr;
  SiteId local_{};
  std::map<std::int64_t, SiteId> by_ordinal_;
  std::map<SiteId, std::int64_t> by_site_;
};

}  // namespace crsqlite
