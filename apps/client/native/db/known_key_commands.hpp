#pragma once

namespace quorvale {

class CommandTable;

// The last X25519 key seen for each peer, with when it was first and last
// seen; how key changes are noticed.
void register_known_key_commands(CommandTable& table);

}  // namespace quorvale
