/*
 * Brings the host up and shuts it down around the database. Setup resolves the data directory,
 * creates it, opens the database with or without the replication extension, registers the state
 * and then installs the crash recorder. An error at any step returns early and leaves the database
 * state unregistered, which the exit hook takes as nothing to finish.
 */
#include "host/startup.hpp"

#include <unistd.h>
#include <iostream>
#include <system_error>

#include "core/diagnostics.hpp"
#include "host/panic_hook.hpp"
#include "identity/file_io.hpp"

namespace quorvale {
namespace {

#if defined(__APPLE__)
constexpr const char* kExtensionFile = "crsqlite.dylib";
#else
constexpr const char* kExtensionFile = "crsqlite.so";
#endif

// For /usr/bin/quorvale this gives /usr/bin, and the resource directory then becomes
// /usr/lib/quorvale.
std::filesystem::path executable_dir() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// Installed layout: <prefix>/bin/quorvale and <prefix>/lib/quorvale/extensions/.
std::filesystem::path resource_dir() { return executable_dir().parent_path() / "lib" / "quorvale"; }

}  // namespace

std::optional<std::filesystem::path> find_extension_library() {
  std::vector<std::filesystem::path> candidates;
#ifdef QUORVALE_DEV_EXTENSIONS_DIR
  candidates.push_back(std::filesystem::path(QUORVALE_DEV_EXTENSIONS_DIR) / kExtensionFile);
#endif
  candidates.push_back(resource_dir() / "extensions" / kExtensionFile);
  for (const auto& candidate : candidates) {
    std::error_code error;
    // The error_code overload turns a path that cannot be examined into a plain miss instead of an
    // exception.
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return std::nullopt;
}

Status run_setup_hook(HostState& host, const std::optional<std::filesystem::path>& extension) {
  // The pointer needs no check because the HostState constructor registers AppHandle.
  auto dir = host.find<AppHandle>()->data_dir();
  // Must come first, since SQLite can create a database file but not its parent directories.
  if (auto created = create_data_dir(dir); !created)
    return fail("failed to create data dir: " + created.error().message);

  auto db_path = dir / "quorvale.db";
  auto db = Database::open(db_path, extension);
  if (!db) return db.take_error();
  diagnostics() << (extension ? "[db] cr-sqlite extension loaded, CRR enabled"
                              : "[db] cr-sqlite extension not found, running without CRDT sync")
                << std::endl;
  host.manage<DbState>(std::move(db).value());
  // Faults before this point are not written as crash rows.
  PanicHook::install(db_path.string());
  return {};
}

void run_exit_hook(HostState& host) {
  auto* db = host.find<DbState>();
  if (!db) return;
  if (auto status = finalize_crr(*db); !status) {
    std::cerr << "[db] crsql_finalize error on exit: " << status.error().message << "\n";
    std::cerr.flush();
  }
}

}  // namespace quorvale
