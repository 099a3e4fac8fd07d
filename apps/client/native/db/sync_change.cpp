/*
 * Converts one change between a query row, a CrChange and the JSON object that crosses the bridge.
 * Rows are read by position in the order of kChangeColumns, and to_json writes the same keys that
 * the decoder asks for, so a change to the fields has to be made in all of these places together.
 */
#include "db/sync_change.hpp"

#include "db/row_reader.hpp"

namespace quorvale {

// A full listing builds hundreds of thousands of these: the keys are
// distinct, so they are appended without a search, and strings are moved
// rather than copied.
Json to_json(CrChange&& change) {
  Json out = Json::object();
  auto& fields = out.get_ref<Json::object_t&>();
  // One slot for each add below, so the storage doesn't have to grow while it is filled.
  fields.reserve(9);
  auto add = [&](const char* key, Json value) { fields.emplace_back(key, std::move(value)); };
  add("table", std::move(change.table));
  add("pk", std::move(change.pk));
  add("cid", std::move(change.cid));
  add("val", change.val ? Json(std::move(*change.val)) : Json(nullptr));
  add("colVersion", change.col_version);
  add("dbVersion", change.db_version);
  add("siteId", std::move(change.site_id));
  add("cl", change.cl);
  add("seq", change.seq);
  return out;
}

Result<CrChange> read_change(RowReader& reader) {
  const Statement& row = reader.statement();
  CrChange change;
  change.table = reader.text(0);
  change.pk = reader.text(1);
  change.cid = reader.text(2);
  // The type is checked before reading, because SQLite would otherwise convert a number to text
  // without notice.
  if (row.column_type(3) == SQLITE_TEXT) {
    change.val = row.column_text(3);
  } else if (row.column_type(3) != SQLITE_NULL) {
    return fail("column 3: expected text or null");
  }
  change.col_version = reader.int64(4);
  change.db_version = reader.int64(5);
  change.site_id = reader.text(6);
  change.cl = reader.int64(7);
  change.seq = reader.int64(8);
  // The reader holds on to a column error, so this one check covers the reads above and has to
  // come before the change is returned.
  if (reader.error()) return fail(*reader.error());
  return change;
}

Result<CrChange> JsonDecoder<CrChange>::decode(const Json& value) {
  CrChange change;
  return RecordReader(value)
      .field("table", change.table)
      .field("pk", change.pk)
      .field("cid", change.cid)
      .field("val", change.val)
      .field("colVersion", change.col_version)
      .field("dbVersion", change.db_version)
      .field("siteId", change.site_id)
      .field("cl", change.cl)
      .field("seq", change.seq)
      .finish(std::move(change));
}

}  // namespace quorvale
