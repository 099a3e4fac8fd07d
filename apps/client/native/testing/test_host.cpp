/*
 * Starts a host inside the test process and dispatches commands to it without a transport. ok()
 * and error() both go through call() and turn the unexpected outcome into a test failure.
 */
#include "testing/test_host.hpp"

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "bridge/call.hpp"
#include "host/command_groups.hpp"
#include "host/startup.hpp"

namespace quorvale::testing {

TestHost::TestHost(Extension extension) : table_(build_command_table()) {
  // Must come before the setup hook, so that start-up uses the fresh directory.
  setenv("QUORVALE_DATA_DIR", dir_.path().c_str(), 1);
  auto library = extension == Extension::IfBuilt ? find_extension_library() : std::nullopt;
  if (auto status = run_setup_hook(host_, library); !status) {
    throw std::runtime_error("test host start-up failed: " + status.error().message);
  }
}

Result<Json> TestHost::call(const std::string& command, const Json& args) {
  return as_tree(serve_call(table_, host_, command, args));
}

Json TestHost::ok(const std::string& command, const Json& args) {
  auto result = call(command, args);
  EXPECT_TRUE(result.ok()) << command << " failed: " << (result.ok() ? "" : result.error().message);
  // EXPECT_TRUE does not end the test, so a failed call yields a null Json instead of reading a
  // missing value.
  return result.ok() ? result.value() : Json();
}

std::string TestHost::error(const std::string& command, const Json& args) {
  auto result = call(command, args);
  EXPECT_FALSE(result.ok()) << command << " unexpectedly succeeded with " << (result.ok() ? result.value().dump() : "");
  return result.ok() ? std::string() : result.error().message;
}

}  // namespace quorvale::testing
