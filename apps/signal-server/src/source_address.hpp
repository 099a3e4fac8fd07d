#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace quorvale::signal {

// The key per-source limits count under: the IPv4 address, or the /64 an IPv6
// address lies in, since one subscriber is handed a whole /64 and could
// otherwise pick a new address per connection.
std::string source_of(const boost::asio::ip::address& address);

// How many of something each source holds.
class SourceCounts {
 public:
  std::size_t of(const std::string& source) const {
    auto found = counts_.find(source);
    return found == counts_.end() ? 0 : found->second;
  }
  void add(const std::string& source) { ++counts_[source]; }
  void remove(const std::string& source) {
    auto found = counts_.find(source);
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
  }

 private:
  std::unordered_map<std::string, std::size_t> counts_;
};

}  // namespace quorvale::signal
