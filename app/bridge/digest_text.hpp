#pragma once
// The hexadecimal digits of a digest, as the Apple sign-in nonce and the check of a downloaded update write it.
#include <QByteArray>
#include <QStringList>

namespace zv::app::bridge {

// One text per byte of the digest, in order, each the byte as two lower-case hexadecimal digits ("%02x"); the
// callers join them.
QStringList sha256HexString(const QByteArray& digest);

}  // namespace zv::app::bridge
