/*
 * Runs one Redis connection on the io_context: commands are formatted and queued, and replies are
 * parsed by hiredis and matched to callbacks in sending order. Commands may be given before the
 * connection is up; they wait in pending_ until on_connected() starts the writing. Errors end in
 * fail(), which tells the waiting callbacks and the owner, while close() ends the link silently.
 * The object must be owned by a shared pointer, since its handlers keep it alive.
 */
#include "redis_link.hpp"

#include "log.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/write.hpp>

namespace quorvale::signal {
namespace asio = boost::asio;

namespace {

// Commands waiting while Redis is slow; past this the link is given up and
// made anew rather than allowed to grow our memory.
constexpr std::size_t kMaxPendingBytes = 16 << 20;
// A reply not yet whole may take this much; the largest we ask for is one
// node's peer list.
constexpr std::size_t kMaxUnparsedBytes = 64 << 20;
constexpr int kMaxReplyElements = 1 << 20;

// Copies the library's own function table from a throwaway reader, so that one entry can be
// replaced and the others kept.
const redisReplyObjectFunctions& default_functions() {
  static const redisReplyObjectFunctions functions = [] {
    auto* reader = redisReaderCreate();
    auto copy = *reader->fn;
    redisReaderFree(reader);
    return copy;
  }();
  return functions;
}

// hiredis allocates an array's slots before reading them: an element count
// past our bound is refused before it can claim memory.
void* create_bounded_array(const redisReadTask* task, int elements) {
  // A null result makes the reader report an error, which on_read() turns into fail().
  if (elements > kMaxReplyElements) return nullptr;
  return default_functions().createArray(task, elements);
}

redisReader* make_bounded_reader() {
  // Static because the reader keeps a pointer to this table for as long as it lives.
  static redisReplyObjectFunctions functions = [] {
    auto copy = default_functions();
    copy.createArray = create_bounded_array;
    return copy;
  }();
  return redisReaderCreateWithFunctions(&functions);
}

}  // namespace

RedisLink::RedisLink(asio::io_context& io, std::string host, std::uint16_t port)
    : io_(io), host_(std::move(host)), port_(port), socket_(io), reader_(make_bounded_reader(), redisReaderFree) {}

RedisLink::~RedisLink() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void RedisLink::open(OnLost on_lost) {
  on_lost_ = std::move(on_lost);
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host_, ec);
  if (ec) {
    // Names are resolved once, here; a node is started long before it serves.
    asio::ip::tcp::resolver resolver(io_);
    auto results = resolver.resolve(host_, std::to_string(port_), ec);
    if (ec || results.empty()) {
      // Posted rather than called, so the owner's callback does not run while open() is still on
      // the stack.
      asio::post(io_, [self = shared_from_this()] { self->fail("cannot resolve redis host"); });
      return;
    }
    address = results.begin()->endpoint().address();
  }
  socket_.async_connect({address, port_},
                        [self = shared_from_this()](boost::system::error_code error) { self->on_connected(error); });
}

void RedisLink::on_connected(boost::system::error_code ec) {
  // Closing the socket does not recall a handler already queued, so each one checks failed_ first.
  if (failed_) return;
  if (ec) {
    fail("cannot connect to redis: " + ec.message());
    return;
  }
  boost::system::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  up_ = true;
  read_next();
  write_pending();
}

void RedisLink::command(const std::vector<std::string>& args, OnReply on_reply) {
  if (failed_) return;  // the owner hears of the loss once, through on_lost
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const auto& arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  char* formatted = nullptr;
  int length = redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()), argv.data(), lengths.data());
  if (length < 0) {
    fail("cannot format a redis command");
    return;
  }
  pending_.append(formatted, static_cast<std::size_t>(length));
  redisFreeCommand(formatted);
  // Without a push handler every command takes a place in the queue, even with an empty callback;
  // otherwise later replies would reach the wrong one.
  if (!on_push_) awaiting_.push_back(std::move(on_reply));
  if (pending_.size() + writing_.size() > kMaxPendingBytes) {
    fail("redis is not keeping up");
    return;
  }
  write_pending();
}

void RedisLink::write_pending() {
  // One write runs at a time. async_write refers to writing_, so commands arriving meanwhile
  // gather in pending_ and go out together in the next write.
  if (!up_ || failed_ || !writing_.empty() || pending_.empty()) return;
  writing_.swap(pending_);
  asio::async_write(socket_, asio::buffer(writing_),
                    [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                      if (self->failed_) return;
                      if (ec) {
                        self->fail("redis write failed: " + ec.message());
                        return;
                      }
                      self->writing_.clear();
                      self->write_pending();
                    });
}

void RedisLink::read_next() {
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      [self = shared_from_this()](boost::system::error_code ec, std::size_t bytes) { self->on_read(ec, bytes); });
}

void RedisLink::on_read(boost::system::error_code ec, std::size_t bytes) {
  if (failed_) return;
  if (ec) {
    fail("redis link lost: " + ec.message());
    return;
  }
  if (redisReaderFeed(reader_.get(), read_buffer_.data(), bytes) != REDIS_OK) {
    fail("redis reply unreadable");
    return;
  }
  // One read may bring several replies or just part of one; a null reply means more bytes are
  // needed. A callback may close the link, hence the test on each round.
  while (!failed_) {
    void* reply = nullptr;
    if (redisReaderGetReply(reader_.get(), &reply) != REDIS_OK) {
      fail("redis reply refused: " + std::string(reader_->errstr));
      return;
    }
    if (reply == nullptr) break;
    dispatch(static_cast<redisReply*>(reply));
  }
  if (failed_) return;
  if (reader_->len - reader_->pos > kMaxUnparsedBytes) {
    fail("redis reply too large");
    return;
  }
  read_next();
}

void RedisLink::dispatch(redisReply* reply) {
  // The reply is freed on return, so callbacks must copy what they want to keep.
  std::unique_ptr<redisReply, void (*)(void*)> owned(reply, freeReplyObject);
  if (on_push_) {
    on_push_(*reply);
    return;
  }
  if (awaiting_.empty()) {
    fail("redis sent a reply nobody asked for");
    return;
  }
  // Taken off the queue before it runs, so the callback may itself send commands or close the
  // link.
  auto on_reply = std::move(awaiting_.front());
  awaiting_.pop_front();
  if (on_reply) on_reply(reply);
}

// Waiting callbacks are dropped without being called, and on_lost is not run.
void RedisLink::close() {
  failed_ = true;
  up_ = false;
  boost::system::error_code ignored;
  socket_.close(ignored);
  on_lost_ = nullptr;
  on_push_ = nullptr;
  awaiting_.clear();
}

void RedisLink::fail(const std::string& why) {
  if (failed_) return;
  log_line(why);
  failed_ = true;
  up_ = false;
  boost::system::error_code ignored;
  socket_.close(ignored);
  // Moved out before the walk, so callbacks cannot change the list under it; null tells them that
  // no reply will come.
  auto awaiting = std::move(awaiting_);
  for (auto& on_reply : awaiting) {
    if (on_reply) on_reply(nullptr);
  }
  // Comes last and is moved out, so it runs at most once.
  if (auto on_lost = std::move(on_lost_)) on_lost();
}

}  // namespace quorvale::signal
