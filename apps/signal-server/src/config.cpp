/*
 * Turns the command line and a JSON file of ICE servers into a checked Config, or into an error
 * whose message tells the user what was wrong. parse_command_line starts from the defaults in
 * Config and takes the arguments in pairs, passing each value through a parser that checks it
 * before it is stored. Relay and Redis options are offered to parsers defined elsewhere, which
 * answer whether the option is theirs. The first bad argument ends the parse, so a half-filled
 * Config is never returned.
 */
#include "config.hpp"

#include "turn_options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace quorvale::signal {
namespace {

constexpr std::size_t kMaxIceFileBytes = 64 * 1024;
constexpr std::size_t kMaxIceServers = 32;
constexpr std::size_t kMaxUrlLength = 256;

// Accepts the text only if the whole of it is one number within min and max, both included. For a
// port "80" gives 80, while "80x", " 80", "+80" and an empty text are refused: from_chars skips no
// spaces, takes no plus sign, and has to stop exactly at the end of the text.
template <class T>
Result<T> parse_number(std::string_view option, std::string_view text, T min, T max) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "nan" parses, and compares false with both bounds: refuse it outright.
  bool number = true;
  if constexpr (std::is_floating_point_v<T>) number = !std::isnan(value);
  // A number too large for T sets ec, so 65536 for a 16-bit port is refused instead of wrapping to
  // 0. Infinity parses as a double but fails the bounds.
  if (ec != std::errc() || end != text.data() + text.size() || !number || value < min || value > max) {
    return fail("invalid value for " + std::string(option) + ": " + std::string(text));
  }
  return value;
}

// Splits at the first comma, latitude first: "52.5,13.4" gives 52.5 and 13.4. In "1,2,3" the
// longitude text is "2,3", which parse_number refuses because it stops at the second comma.
Result<GeoPoint> parse_geo(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return fail("invalid value for --geo: expected LAT,LNG");
  auto lat = parse_number<double>("--geo", text.substr(0, comma), -90, 90);
  if (!lat) return lat.take_error();
  auto lng = parse_number<double>("--geo", text.substr(comma + 1), -180, 180);
  if (!lng) return lng.take_error();
  return GeoPoint{*lat, *lng};
}

// Checks only the scheme and the length, not the host or port. Both rules match those of
// read_node_record, which other nodes apply to a URL they read from Redis; keep the two in step.
bool is_ws_url(std::string_view url) {
  return url.size() <= kMaxUrlLength && (url.starts_with("ws://") || url.starts_with("wss://"));
}

// Takes a json value so that all_of in read_ice_server can run it over array elements. The type
// test has to come first, since get<std::string>() throws on any other type.
bool is_ice_url(const nlohmann::json& url) {
  if (!url.is_string()) return false;
  auto text = url.get<std::string>();
  return text.size() <= kMaxUrlLength && (text.starts_with("stun:") || text.starts_with("stuns:") ||
                                          text.starts_with("turn:") || text.starts_with("turns:"));
}

// Builds a new object from the known keys instead of passing the entry on, so whatever else the
// file holds is dropped.
Result<nlohmann::json> read_ice_server(const nlohmann::json& entry) {
  if (!entry.is_object()) return fail("each entry must be an object");
  auto urls = entry.find("urls");
  if (urls == entry.end()) return fail("an entry has no urls");
  // One address or an array of 1 to 8 is accepted. all_of is true for an empty array, hence the
  // separate test for emptiness; one bad address refuses the whole entry.
  bool valid_urls = is_ice_url(*urls) || (urls->is_array() && !urls->empty() && urls->size() <= 8 &&
                                          std::all_of(urls->begin(), urls->end(), is_ice_url));
  if (!valid_urls) return fail("urls must be stun:, stuns:, turn: or turns: addresses");
  // nlohmann reads a braced list of pairs that begin with a string as an object, so this makes
  // {"urls": ...} and not a nested array.
  nlohmann::json server = {{"urls", *urls}};
  for (const char* key : {"username", "credential"}) {
    auto field = entry.find(key);
    if (field == entry.end()) continue;
    if (!field->is_string() || field->get_ref<const std::string&>().size() > 512) {
      return fail(std::string(key) + " must be a string");
    }
    server[key] = *field;
  }
  return server;
}

// The setting an option given in seconds sets, or null.
std::chrono::milliseconds* seconds_setting(Config& config, std::string_view option) {
  // The pointer leads into config itself. parse_command_line writes through it only after the
  // number has passed, and the conversion to milliseconds happens there: 30 becomes 30000.
  if (option == "--ping-interval") return &config.ping_interval;
  if (option == "--handshake-timeout") return &config.handshake_timeout;
  if (option == "--request-timeout") return &config.request_timeout;
  return nullptr;
}

// The setting an option given as a count sets, or null.
std::size_t* count_setting(Config& config, std::string_view option) {
  // An option added here also gets the range 1 to 1,000,000 that parse_command_line applies to
  // every count, so zero cannot be given as "no limit".
  if (option == "--max-connections") return &config.max_connections;
  if (option == "--max-connections-per-source") return &config.max_connections_per_source;
  if (option == "--max-registrations-per-source") return &config.max_registrations_per_source;
  return nullptr;
}

}  // namespace

// Also serves as the error text for --help and for unknown or incomplete options. The defaults are
// written out by hand, so a changed default has to be changed here too.
std::string usage_text() {
  return "usage: quorvale-signal [options]\n"
         "  --host ADDR               address to listen on (default 127.0.0.1)\n"
         "  --port N                  port to listen on, 0 picks a free one (default 8765)\n"
         "  --public-url URL          ws:// or wss:// URL announced in the network map\n"
         "  --ping-interval SECONDS   time between pings (default 30)\n"
         "  --handshake-timeout SECONDS  time to register and prove identity (default 30)\n"
         "  --ice-servers FILE        JSON array of STUN/TURN servers handed to clients\n"
         "  --request-timeout SECONDS time a new connection has to send its upgrade request (default 5)\n"
         "  --max-connections N       connections held at most (default 16384)\n"
         "  --max-connections-per-source N  connections one address (an IPv6 /64) may hold (default 512)\n"
         "  --max-registrations-per-source N  proven peers one address may list (default 256)\n"
         "  --message-rate N          messages per second one connection may send, each started 4 KiB\n"
         "                            counting as one (default 100)\n"
         "  --geo LAT,LNG             this server's position for the network map\n"
         "  --turn-url URL            turn: or turns: relay handed to clients with time-limited\n"
         "                            credentials (repeatable or a comma list)\n"
         "  --turn-secret SECRET      secret shared with the relay (static-auth-secret)\n"
         "  --turn-secret-file FILE   the same, read from the file's first line\n"
         "  --turn-ttl SECONDS        lifetime of relay credentials (default 86400)\n"
         "  --redis redis://HOST:PORT join the network of nodes sharing this Redis\n"
         "  --node-ttl SECONDS        a silent node leaves the network after this (default 6)\n";
}

Result<nlohmann::json> parse_ice_servers(const std::string& text) {
  // The last argument turns exceptions off: broken JSON comes back as a discarded value, which the
  // next test turns into an error.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    return fail("invalid ice servers file: expected a JSON array");
  }
  if (parsed.size() > kMaxIceServers) return fail("invalid ice servers file: too many entries");
  auto servers = nlohmann::json::array();
  for (const auto& entry : parsed) {
    auto server = read_ice_server(entry);
    // One bad entry refuses the whole file, so a mistake shows at startup instead of as a server
    // silently left out. An empty array is valid and gives an empty list.
    if (!server) return fail("invalid ice servers file: " + server.error().message);
    servers.push_back(std::move(*server));
  }
  return servers;
}

Result<nlohmann::json> load_ice_servers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read ice servers file: " + path);
  // Room for one byte more than allowed: a file of 65536 bytes passes, while a larger one fills
  // all 65537 and is caught below without being read to its end.
  std::string text(kMaxIceFileBytes + 1, '\0');
  // A file shorter than the buffer puts the stream in a failed state, which is expected here;
  // gcount() tells how much really arrived.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxIceFileBytes) return fail("invalid ice servers file: larger than 64 KiB");
  return parse_ice_servers(text);
}

Result<Config> parse_command_line(int argc, const char* const* argv) {
  Config config;
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    // Tested before the check for a missing value, because help is the one option that takes none.
    if (option == "--help" || option == "-h") return fail(usage_text());
    if (i + 1 >= argc) return fail("missing value for " + std::string(option) + "\n" + usage_text());
    std::string_view value = argv[++i];
    if (option == "--host") {
      config.host = value;
    } else if (option == "--port") {
      auto port = parse_number<std::uint16_t>(option, value, 0, 65535);
      if (!port) return port.take_error();
      config.port = *port;
    } else if (option == "--public-url") {
      if (!is_ws_url(value)) return fail("invalid value for --public-url: expected a ws:// or wss:// URL");
      config.public_url = value;
    } else if (auto* duration = seconds_setting(config, option)) {
      // Whole seconds only, from 1 to 3600: "2.5" is refused because the integer parse stops at
      // the point.
      auto seconds = parse_number<int>(option, value, 1, 3600);
      if (!seconds) return seconds.take_error();
      *duration = std::chrono::seconds(*seconds);
    } else if (option == "--ice-servers") {
      auto servers = load_ice_servers(std::string(value));
      if (!servers) return servers.take_error();
      config.ice_servers = std::move(*servers);
    } else if (auto* limit = count_setting(config, option)) {
      auto max = parse_number<std::size_t>(option, value, 1, 1'000'000);
      if (!max) return max.take_error();
      *limit = *max;
    } else if (option == "--message-rate") {
      auto rate = parse_number<int>(option, value, 1, 1'000'000);
      if (!rate) return rate.take_error();
      config.rate.per_second = *rate;
      // The burst grows with the rate but is never lowered: a rate of 100 keeps the default burst
      // of 2000, while 5000 raises it to 10000.
      config.rate.burst = std::max(config.rate.burst, 2.0 * *rate);
    } else if (option == "--geo") {
      auto geo = parse_geo(value);
      if (!geo) return geo.take_error();
      config.geo = *geo;
    } else if (auto turn = parse_turn_option(config.turn, option, value)) {
      // An empty turn means the option is not a relay option, and the chain moves on to the next
      // branch. A filled one holds the outcome, so only its error has to be passed on. Federation
      // options work the same way.
      if (!*turn) return turn->take_error();
    } else if (auto federation = parse_federation_option(config.federation, option, value)) {
      if (!*federation) return federation->take_error();
    } else {
      return fail("unknown option " + std::string(option) + "\n" + usage_text());
    }
  }
  // Relay options may come in any order and depend on each other, so they can only be judged
  // together once all arguments are read.
  if (auto turn = check_turn_config(config.turn); !turn) return turn.take_error();
  return config;
}

}  // namespace quorvale::signal
