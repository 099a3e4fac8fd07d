// A request line as the bridge transports receive it: parsed, dispatched to
// commands whose parameters take every kind of argument the host decodes,
// and answered. Every line gets exactly one answer that is valid JSON and
// carries the request's id, and folding byte arrays never changes an answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/line_transport.hpp"
#include "bridge/request_parser.hpp"
#include "core/panic.hpp"
#include "db/message_row.hpp"
#include "db/sync_change.hpp"
#include "fuzz_check.hpp"

namespace quorvale {
namespace {

using fuzz::check;

// Echoes every argument, so a value decoded differently shows up in the answer; an absent maybe
// becomes null and keeps its key.
Result<Json> scalars(std::string text, bool flag, std::int32_t small, std::int64_t big, std::uint32_t count,
                     std::uint64_t size, std::uint8_t byte, std::optional<std::int64_t> maybe) {
  return Json{{"text", text},   {"flag", flag}, {"small", small}, {"big", big},
              {"count", count}, {"size", size}, {"byte", byte},   {"maybe", maybe ? Json(*maybe) : Json()}};
}

// An array such as [1, 2, 3] fits both bytes and numbers, so the same input form is tried against
// byte and integer parameters, and nested in chunks.
Result<Json> lists(std::vector<std::uint8_t> bytes, std::vector<std::string> names,
                   std::vector<std::vector<std::uint8_t>> chunks, std::optional<std::vector<std::int32_t>> numbers) {
  return Json{{"bytes", bytes}, {"names", names}, {"chunks", chunks}, {"numbers", numbers ? Json(*numbers) : Json()}};
}

// Here an absent argument leaves its key out, where scalars and lists write null.
Result<Json> records(std::optional<ChatMessagePayload> message, std::optional<std::vector<CrChange>> changes) {
  Json out = Json::object();
  if (message) out["message"] = {message->id, message->body, message->timestamp, message->message_type};
  if (changes) {
    Json listed = Json::array();
    // The vector was taken by value, so moving its elements out touches no caller's data.
    for (auto& change : *changes) listed.push_back(to_json(std::move(change)));
    out["changes"] = std::move(listed);
  }
  return out;
}

CommandTable probe_table() {
  CommandTable table;
  table.add("scalars", {"text", "flag", "small", "big", "count", "size", "byte", "maybe"}, &scalars);
  table.add("lists", {"bytes", "names", "chunks", "numbers"}, &lists);
  table.add("records", {"message", "changes"}, &records);
  return table;
}

// Ends the run through check, so a panic counts as a failure even if the bridge could still
// answer.
void abort_on_panic(const std::string& message, const std::string& location) {
  check(false, "a command panicked at " + location + ": " + message);
}

}  // namespace
}  // namespace quorvale

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvale;
  // Table and state are built once and outlive each input; the probe commands use only their
  // arguments, so one input cannot colour the next answer.
  static const CommandTable table = probe_table();
  static StateRegistry state;
  set_panic_recorder(&abort_on_panic);

  const std::string line(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_request(line);
  // A failed parse is passed on too, since a malformed line must also get an answer.
  const std::string answer = answer_request(table, state, parsed);

  // With exceptions off, bad JSON comes back as a discarded value that the next check reports.
  const Json reply = Json::parse(answer, nullptr, false);
  check(reply.is_object() && !reply.is_discarded(), "the answer is a JSON object");
  // Comparing two bools with != fails when both keys are present and when neither is.
  check(reply.contains("ok") != reply.contains("error"), "the answer holds exactly one of ok and error");
  if (parsed && parsed->is_object() && parsed->contains("id")) {
    // The expected id is read from the raw line, so it does not depend on what parse_request did
    // to it.
    check(reply.contains("id") && reply["id"] == Json::parse(line)["id"], "the answer carries the request's id");
  }

  // The same request without folding: decoders take both forms alike.
  if (parsed && !parsed->is_discarded()) {
    auto plain = Json::parse(line, nullptr, false);
    check(!plain.is_discarded(), "a request the bridge parsed is valid JSON");
    // Runs the command a second time and compares the whole text, which works because the probes
    // give equal answers for equal arguments.
    check(answer == answer_request(table, state, plain), "folding byte arrays leaves the answer unchanged");
  }
  return 0;
}
