#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "bridge/command_table.hpp"
#include "host/host_state.hpp"
#include "testing/temp_dir.hpp"

namespace quorvale::testing {

// An in-process host on a fresh data directory with the full command table:
// the same start-up and dispatch as the real process, without a transport.
class TestHost {
 public:
  enum class Extension { IfBuilt, None };
  explicit TestHost(Extension extension = Extension::IfBuilt);

  // Dispatches like a transport does and gives the value as its receiver
  // parses it; a fault becomes the panic path's answer.
  Result<Json> call(const std::string& command, const Json& args = Json::object());
  // The result of a call that must succeed (fails the test otherwise).
  Json ok(const std::string& command, const Json& args = Json::object());
  // The sentence of a call that must fail (fails the test otherwise).
  std::string error(const std::string& command, const Json& args = Json::object());

  HostState& state() { return host_; }
  CommandTable& table() { return table_; }
  DbState& db() { return *host_.find<DbState>(); }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path database_path() const { return dir_.path() / "quorvale.db"; }

 private:
  TempDir dir_;
  HostState host_;
  CommandTable table_;
};

// Makes the lock unusable the way a failing command does: its holder unwinds.
template <class State>
void poison(State& state) {
  try {
    auto guard = state.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {}
}

}  // namespace quorvale::testing
