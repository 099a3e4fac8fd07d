// Cost of the two operations users wait for: deriving the identity at
// unlock, and sealing plus opening one long chat message.
#include <benchmark/benchmark.h>

#include "core/hex.hpp"
#include "crypto/test_bytes.hpp"
#include "identity/credential.hpp"
#include "testing/test_host.hpp"

namespace quorvale {
namespace {

using testing::identity_from;

void BM_DeriveIdentity(benchmark::State& state) {
  for (auto _ : state) {
    auto identity = derive_identity("alice", "correct horse battery staple");
    benchmark::DoNotOptimize(identity);
  }
}
BENCHMARK(BM_DeriveIdentity)->Unit(benchmark::kMillisecond);

// Through the command table, as the front end calls it: hex decoding and
// key agreement are part of every message.
void BM_PeerRoundTrip5000Chars(benchmark::State& state) {
  testing::TestHost host;
  Identity self = identity_from(1), peer = identity_from(2);
  {
    auto held = host.state().find<IdentityState>()->lock();
    **held = self;
  }
  const Json encrypt_args = {{"remoteX25519PublicHex", to_hex(peer.x25519_public())},
                             {"remotePeerId", peer.peer_id()},
                             {"plaintext", std::string(5000, 'm')}};
  for (auto _ : state) {
    auto sealed = host.call("encrypt_for_peer", encrypt_args);
    // Opening our own envelope with the peer's public key uses the same key.
    auto opened = host.call("decrypt_from_peer", {{"remoteX25519PublicHex", to_hex(peer.x25519_public())},
                                                  {"remotePeerId", peer.peer_id()},
                                                  {"ciphertextHex", sealed.value()}});
    if (!opened.ok()) state.SkipWithError(opened.error().message.c_str());
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_PeerRoundTrip5000Chars)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvale

BENCHMARK_MAIN();
