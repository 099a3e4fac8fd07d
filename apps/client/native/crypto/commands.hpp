#pragma once

namespace quorvale {

class CommandTable;

// Commands over keys the caller passes in: group keys and key-exchange
// signature checks. Those that use the identity's own keys live in identity/.
void register_crypto_commands(CommandTable& table);

}  // namespace quorvale
