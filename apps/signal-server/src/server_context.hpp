#pragma once

#include "config.hpp"
#include "registry.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvale::signal {

// What every connection shares. Connections hold it by shared_ptr so it
// outlives whichever of them the io_context destroys last.
struct ServerContext {
  ServerContext(Config cfg, ServerInfo self) : config(std::move(cfg)), registry(std::move(self)) {}

  const Config config;
  Registry registry;
  std::size_t open_connections = 0;
  std::uint64_t last_session_id = 0;
};

// Counts one open connection for as long as it lives.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<ServerContext> context) : context_(std::move(context)) {
    ++context_->open_connections;
  }
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (context_) --context_->open_connections;
  }

  ServerContext& context() const { return *context_; }
  const std::shared_ptr<ServerContext>& shared() const { return context_; }

 private:
  std::shared_ptr<ServerContext> context_;
};

}  // namespace quorvale::signal
