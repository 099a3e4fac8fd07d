/*
 * Runs HTTP downloads through libcurl, into a string or into a new file. Both public functions
 * wrap their destination in a sink and pass it to get(), which sets up one curl handle, blocks
 * until the transfer ends and turns the outcome into an optional FetchError. During that call curl
 * hands the body to on_body piece by piece; it enforces the size bound, feeds the sink and notes
 * in Transfer why it stopped, since curl's own result code does not tell these cases apart.
 */
#include "updater/http_fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <curl/curl.h>

#include "core/panic.hpp"

namespace quorvale::updater {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
// A transfer slower than 1 KiB/s for 30 s is treated as dead; a slow but
// moving download of a large package may take long, so there is no total cap.
constexpr long kStallBytesPerSecond = 1024;
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 5;

// The function-local static runs curl_global_init once even when the first calls come from several
// threads; later calls only check the stored result.
void init_curl_once() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) panic("libcurl failed to initialise");
}

// Receives the body piece by piece; false stops the transfer.
using Sink = std::function<bool(const char* data, size_t size)>;

struct Transfer {
  Sink sink;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  bool sink_failed = false;
};

size_t on_body(char* data, size_t, size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Subtracting cannot wrap, because received never passes max_bytes, while received + size could
  // overflow. With max_bytes 10 and received 8, a piece of 2 is accepted and a piece of 3 stops
  // the transfer before any of it reaches the sink.
  if (size > transfer.max_bytes - transfer.received) {
    transfer.too_large = true;
    return 0;
  }
  transfer.received += size;
  if (!transfer.sink(data, size)) {
    transfer.sink_failed = true;
    return 0;
  }
  return size;
}

std::optional<FetchError> get(const std::string& url, std::uint64_t max_bytes, Sink sink) {
  init_curl_once();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) panic("libcurl could not start a transfer");
  Transfer transfer{std::move(sink), max_bytes};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Keeps curl's timeouts from using signals, which would be unsafe in a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // An error page never reaches the sink.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  // Refuses a body whose declared length is already too big; on_body covers bodies that declare
  // none.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "quorvale-updater");
  CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The flags are tested before the general code: a stop from on_body comes back as a curl write
  // error and would otherwise be reported as Unreachable.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return FetchError{FetchFailure::TooLarge, "too large"};
  if (transfer.sink_failed) return FetchError{FetchFailure::LocalWrite, "local write failed"};
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    return FetchError{FetchFailure::BadStatus, "HTTP status " + std::to_string(status)};
  }
  if (code != CURLE_OK) return FetchError{FetchFailure::Unreachable, curl_easy_strerror(code)};
  // CURLOPT_FAILONERROR acts on 400 and above, so a 304, for example, still arrives here as
  // CURLE_OK.
  if (status < 200 || status > 299) return FetchError{FetchFailure::BadStatus, "HTTP status " + std::to_string(status)};
  return std::nullopt;
}

}  // namespace

FetchResult<std::string> fetch_text(const std::string& url, std::uint64_t max_bytes) {
  std::string body;
  auto error = get(url, max_bytes, [&body](const char* data, size_t size) {
    body.append(data, size);
    return true;
  });
  if (error) return {std::nullopt, std::move(error)};
  return {std::move(body), std::nullopt};
}

FetchResult<std::monostate> download_file(const std::string& url, const std::filesystem::path& target,
                                          std::uint64_t max_bytes) {
  // O_EXCL makes an existing target an error, and returning here, ahead of the removal below,
  // leaves that older file untouched.
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return {std::nullopt, FetchError{FetchFailure::LocalWrite, "cannot create the download file"}};
  auto error = get(url, max_bytes, [fd](const char* data, size_t size) {
    // write() may take fewer bytes than offered, so the loop continues with the rest.
    while (size > 0) {
      ssize_t n = write(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  });
  // close() comes first in the condition so that it runs after a failed fetch too; its own error
  // is reported only if there was no earlier one.
  if (close(fd) != 0 && !error) error = FetchError{FetchFailure::LocalWrite, "closing the download file failed"};
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return {std::nullopt, std::move(error)};
  }
  return {std::monostate{}, std::nullopt};
}

}  // namespace quorvale::updater
