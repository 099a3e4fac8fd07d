#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace quorvale::updater {

// How a fetch went wrong, so each caller can word it for the user.
enum class FetchFailure { Unreachable, BadStatus, TooLarge, LocalWrite };

struct FetchError {
  FetchFailure kind;
  std::string detail;  // curl's text or the status code, for the log
};

template <class T>
struct FetchResult {
  std::optional<T> value;
  std::optional<FetchError> error;
};

// GET over http:// or https:// only (redirects too, at most five), with
// connect and stall timeouts. A response outside 200..299 is BadStatus; a
// body over `max_bytes` is TooLarge and is cut off as soon as it is seen.
FetchResult<std::string> fetch_text(const std::string& url, std::uint64_t max_bytes);

// Like fetch_text, streaming the body into a new file at `target` (never
// holding it in memory). The file is removed again on any failure.
FetchResult<std::monostate> download_file(const std::string& url, const std::filesystem::path& target,
                                          std::uint64_t max_bytes);

}  // namespace quorvale::updater
