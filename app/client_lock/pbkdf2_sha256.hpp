#pragma once
// PBKDF2-HMAC-SHA256 (RFC 8018) for one 32-byte block, the key the client lock's verifier stores. Each iteration
// starts from the HMAC pads' hash states taken once, so an iteration costs two SHA-256 compressions and nothing
// else: about a quarter of the library's general routine, which sets each HMAC up again. The time saved is what
// lets 600,000 iterations stay near a tenth of a second per unlock attempt.
#include <QByteArray>

namespace zv::app::client_lock {

QByteArray pbkdf2Sha256(const QByteArray& secret, const QByteArray& salt, int iterations);

}  // namespace zv::app::client_lock
