#include "db/sync_change.hpp"

namespace quorvale {

Json to_json(const CrChange& change) {
  return Json{{"table", change.table},
              {"pk", change.pk},
              {"cid", change.cid},
              {"val", change.val ? Json(*change.val) : Json(nullptr)},
              {"colVersion", change.col_version},
              {"dbVersion", change.db_version},
              {"siteId", change.site_id},
              {"cl", change.cl},
              {"seq", change.seq}};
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
