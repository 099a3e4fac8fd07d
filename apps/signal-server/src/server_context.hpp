#pragma once

#include "config.hpp"
#include "registry.hpp"
#include "source_address.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvale::signal {

// What every connection shares. Connections hold it by shared_ptr so it
// outlives whichever of them the io_context destroys last.
struct ServerContext {
  ServerContext(Config cfg, ServerInfo self)
      : config(std::move(cfg)), registry(std::move(self), config.max_registrations_per_source) {}

  const Config config;
  Registry registry;
  std::size_t open_connections = 0;
  SourceCounts connections_by_source;
  std::uint64_t last_session_id = 0;
};

// Counts one open connection, in all and for its source, for as long as it lives.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<ServerContext> context, std::string source)
      : context_(std::move(context)), source_(std::move(source)) {
    ++context_->open_connections;
    context_->connections_by_source.add(source_);
  }
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (!context_) return;
    --context_->open_connections;
    context_->connections_by_source.remove(source_);
  }

  ServerContext& context() const { return *context_; }
  const std::shared_ptr<ServerContext>& shared() const { return context_; }
  const std::string& source() const { return source_; }

 private:
  std::shared_ptr<ServerContext> context_;
  std::string source_;
};

}  // namespace quorvale::signal
