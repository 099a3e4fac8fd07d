#pragma once

#include <string>

namespace crsqlite {

// The columns of `crsql_changes`, in the one order everything uses: the
// table's declaration, the values a reading cursor returns and the values
// an insert hands to the merge.
enum ChangeColumn { kTable, kPk, kCid, kVal, kColVersion, kDbVersion, kSiteId, kCl, kSeq, kChangeColumnCount };

struct ChangeColumnDeclaration {
  const char* name;
  const char* type;  // "" for a column of any type
};

inline constexpr ChangeColumnDeclaration kChangeColumns[kChangeColumnCount] = {
    {"table", "TEXT"},         {"pk", ""},          {"cid", "TEXT"},   {"val", ""},        {"col_version", "INTEGER"},
    {"db_version", "INTEGER"}, {"site_id", "BLOB"}, {"cl", "INTEGER"}, {"seq", "INTEGER"},
};

// "CREATE TABLE x([table] TEXT, [pk], …)", as sqlite3_declare_vtab wants it.
inline std::string changes_table_declaration() {
  std::string sql = "CREATE TABLE x(";
  for (int i = 0; i < kChangeColumnCount; ++i) {
    if (i > 0) sql += ", ";
    sql += std::string("[") + kChangeColumns[i].name + "]";
    if (*kChangeColumns[i].type) sql += std::string(" ") + kChangeColumns[i].type;
  }
  return sql + ")";
}

}  // namespace crsqlite
