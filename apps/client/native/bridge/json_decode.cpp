/*
 * Words the type errors of the argument decoders, naming the value found and what was expected.
 */
#include "bridge/json_decode.hpp"

namespace quorvale {

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    // The library keeps signed and unsigned integers as separate types; both read the same here,
    // so -7 gives "integer `-7`".
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // String contents stay out of messages: they may be secrets or user data.
    case Json::value_t::string: return "string";
    // Byte arrays may arrive as one binary value, so both kinds share a name.
    case Json::value_t::array:
    case Json::value_t::binary: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unsupported value";
  }
}

Error invalid_type(const Json& found, const char* expected) {
  return fail("invalid type: " + describe_json(found) + ", expected " + expected);
}

}  // namespace quorvale
