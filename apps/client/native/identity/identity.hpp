#pragma once

namespace quorvale {

// Placeholder until the identity key material lands.
class Identity {};

}  // namespace quorvale
