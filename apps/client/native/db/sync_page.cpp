#include "db/sync_page.hpp"

#include <string>

#include "db/database.hpp"
#include "db/record_support.hpp"
#include "db/sync_change.hpp"

namespace quorvale {
namespace {

// Far above what any caller asks for; a larger request is a fault, not a page.
constexpr std::int64_t kMaxPageChanges = 100'000;
constexpr std::int64_t kMaxPageBytes = 64 * 1024 * 1024;

// The rest of a version a page ended in, then every later version.
const std::string kRestOfVersion =
    std::string(kChangeColumns) +
    " WHERE db_version = ?1 AND seq > ?2 AND site_id != unhex(?3) ORDER BY db_version, seq";
const std::string kLaterVersions =
    std::string(kChangeColumns) + " WHERE db_version > ?1 AND site_id != unhex(?3) ORDER BY db_version, seq";

// The bytes a change adds to a JSON array of changes, as the bridge writes it.
std::int64_t json_size(const Json& change) {
  return static_cast<std::int64_t>(change.dump(-1, ' ', false, Json::error_handler_t::replace).size()) + 1;
}

class PageBuilder {
 public:
  explicit PageBuilder(PageBounds bounds) : bounds_(bounds) {}

  // Takes the change, or marks the page full and keeps it out.
  void take(Json change) {
    std::int64_t size = json_size(change);
    if (!changes_.empty() && (count_ == bounds_.max_changes || bytes_ + size > bounds_.max_bytes)) {
      full_ = true;
      return;
    }
    changes_.push_back(std::move(change));
    ++count_;
    bytes_ += size;
  }

  bool full() const { return full_; }
  Json finish() { return Json{{"changes", std::move(changes_)}, {"more", full_}}; }

 private:
  PageBounds bounds_;
  Json changes_ = Json::array();
  std::int64_t count_ = 0;
  std::int64_t bytes_ = 0;
  bool full_ = false;
};

// Adds the query's rows to the page until it is full or the rows end.
Status fill(Statement& query, PageBuilder& page) {
  for (bool first = true; !page.full(); first = false) {
    auto more = query.step();
    if (!more)
      return fail(std::string(first ? "failed to query changes" : kRowReadFailed) + ": " + more.error().message);
    if (!*more) return {};
    RowReader row(query);
    auto change = read_change(row);
    if (!change) return fail(std::string(kRowReadFailed) + ": " + change.error().message);
    page.take(to_json(std::move(*change)));
  }
  return {};
}

Status read_from(Database& db, const std::string& sql, std::string_view peer_site_id, ChangeCursor from,
                 PageBuilder& page) {
  auto query = db.prepare(sql);
  if (!query) return fail("failed to prepare changes query: " + query.error().message);
  query->bind(1, from.version).bind(3, peer_site_id);
  if (from.seq) query->bind(2, *from.seq);
  return fill(*query, page);
}

}  // namespace

Result<Json> read_change_page(Database& db, std::string_view peer_site_id, ChangeCursor from, PageBounds bounds) {
  if (bounds.max_changes < 1 || bounds.max_changes > kMaxPageChanges || bounds.max_bytes < 1 ||
      bounds.max_bytes > kMaxPageBytes) {
    return fail("invalid page bounds: maxChanges must be 1 to " + std::to_string(kMaxPageChanges) +
                " and maxBytes 1 to " + std::to_string(kMaxPageBytes));
  }
  PageBuilder page(bounds);
  if (from.seq) {
    if (auto s = read_from(db, kRestOfVersion, peer_site_id, from, page); !s) return s.take_error();
  }
  if (!page.full()) {
    if (auto s = read_from(db, kLaterVersions, peer_site_id, from, page); !s) return s.take_error();
  }
  return page.finish();
}

}  // namespace quorvale
