#include <openssl/sha.h>

#include "tunnel/protocol/messages.hpp"

namespace zarn::tunnel::protocol {

Bytes32 ticket_digest(ByteView ticket) {
  Bytes32 digest{};
  SHA256(ticket.data(), ticket.size(), digest.data());
  return digest;
}

}  // namespace zarn::tunnel::protocol
