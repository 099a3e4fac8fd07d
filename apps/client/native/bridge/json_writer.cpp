#include "bridge/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "core/huge_pages.hpp"
#include "core/utf8_check.hpp"

namespace quorvale {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The most one input byte can become: a control byte written as \u00XX.
constexpr size_t kMaxBytesPerByte = 6;
// Room for a comma and the longest literal (a negative 19-digit number).
constexpr size_t kLiteralRoom = 32;
// Where a listing's text goes from a few megabytes to tens of them.
// Faulting in fresh pages of ordinary size cost ten times as much as
// writing the text (105 ms against 10 ms for 32 MB, measured on the
// virtual machines we build on), so larger buffers ask for huge pages.
constexpr size_t kHugePagesFrom = size_t{4} << 20;

// Bytes that cannot be copied as they are: controls, the quote and the
// backslash are escaped, and non-ASCII bytes are checked as UTF-8.
constexpr std::array<bool, 256> kNeedsCare = [] {
  std::array<bool, 256> care{};
  for (int byte = 0; byte < 256; ++byte) care[byte] = byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80;
  return care;
}();

void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

// Copies runs of plain bytes whole; the writer spends most of its time here.
void append_quoted(std::string& out, std::string_view text) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  out += '"';
  size_t copied = 0;
  for (size_t i = 0; i < bytes.size();) {
    std::uint8_t byte = bytes[i];
    if (!kNeedsCare[byte]) {
      ++i;
      continue;
    }
    if (byte >= 0x80) {
      auto sequence = first_utf8_sequence(bytes.subspan(i));
      if (sequence.kind == Utf8Sequence::Kind::Valid) {
        i += sequence.length;
        continue;
      }
      out.append(text, copied, i - copied);
      out += kReplacement;
      i += sequence.length;
    } else {
      out.append(text, copied, i - copied);
      append_escape(out, byte);
      ++i;
    }
    copied = i;
  }
  out.append(text, copied);
  out += '"';
}

}  // namespace

void JsonWriter::make_room(size_t bytes) {
  if (text_.capacity() - text_.size() >= bytes) return;
  // The hint goes in before the text is copied over, which touches the pages.
  std::string grown;
  grown.reserve(std::max(text_.size() + bytes, 2 * text_.capacity()));
  if (grown.capacity() >= kHugePagesFrom) advise_huge_pages(grown.data(), grown.capacity());
  grown += text_;
  text_ = std::move(grown);
}

void JsonWriter::separate() {
  if (after_item_) text_ += ',';
}

void JsonWriter::open(char bracket) {
  make_room(kLiteralRoom);
  separate();
  text_ += bracket;
  after_item_ = false;
}

void JsonWriter::close(char bracket) {
  make_room(kLiteralRoom);
  text_ += bracket;
  after_item_ = true;
}

JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  make_room(kLiteralRoom + kMaxBytesPerByte * name.size());
  separate();
  append_quoted(text_, name);
  text_ += ':';
  after_item_ = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  make_room(kLiteralRoom + kMaxBytesPerByte * text.size());
  separate();
  append_quoted(text_, text);
  after_item_ = true;
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return literal(std::string_view(digits, static_cast<size_t>(end - digits)));
}

JsonWriter& JsonWriter::boolean(bool value) { return literal(value ? "true" : "false"); }

JsonWriter& JsonWriter::null() { return literal("null"); }

JsonWriter& JsonWriter::literal(std::string_view text) {
  make_room(kLiteralRoom);
  separate();
  text_ += text;
  after_item_ = true;
  return *this;
}

}  // namespace quorvale
