#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvale::fuzz {

// A property every input must keep. A broken one aborts, so the fuzzer keeps
// the input and the replay test fails on it.
inline void check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace quorvale::fuzz
