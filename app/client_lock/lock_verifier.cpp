#include "app/client_lock/lock_verifier.hpp"

#include "app/client_lock/pbkdf2_sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

#include <QByteArray>
#include <QStringList>

namespace zv::app::client_lock {
namespace {

constexpr char kDerivedPrefix[] = "pbkdf2-sha256:";
constexpr char kSaltedPrefix[] = "v1:";
constexpr char kLegacyPrefix[] = "legacy:";
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

bool isLowerHex(const QString& text, qsizetype length) {
  if (text.size() != length) return false;
  for (const QChar c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// The three parts of a derived verifier, or none when it is not exactly that form.
struct Derived {
  int iterations = 0;
  QByteArray salt;
  QByteArray key;
};
std::optional<Derived> parseDerived(const QString& verifier) {
  if (!verifier.startsWith(QLatin1String(kDerivedPrefix))) return std::nullopt;
  const QStringList parts = verifier.mid(qsizetype(sizeof kDerivedPrefix - 1)).split(u':');
  if (parts.size() != 3 || parts[0].isEmpty() || parts[0].size() > 8) return std::nullopt;
  for (const QChar c : parts[0]) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  const int iterations = parts[0].toInt();
  if (iterations < kMinimumIterations || iterations > kMaximumIterations) return std::nullopt;
  if (!isLowerHex(parts[1], 2 * kSaltBytes) || !isLowerHex(parts[2], 2 * kKeyBytes)) return std::nullopt;
  return Derived{iterations, QByteArray::fromHex(parts[1].toLatin1()), QByteArray::fromHex(parts[2].toLatin1())};
}

std::optional<QByteArray> derive(const QString& password, const QByteArray& salt, int iterations) {
  return pbkdf2Sha256(password.toUtf8(), salt, iterations);
}

// Equal lengths are compared in constant time; the lengths themselves are public (fixed by the form).
bool sameBytes(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size())) == 0;
}

}  // namespace

VerifierForm verifierForm(const QString& verifier) {
  if (verifier.isEmpty()) return VerifierForm::none;
  if (verifier.startsWith(QLatin1String(kDerivedPrefix))) {
    return parseDerived(verifier) ? VerifierForm::derived : VerifierForm::malformed;
  }
  if (verifier.startsWith(QLatin1String(kSaltedPrefix))) {
    // Kept as the older code read it: any three parts; a salt or digest of another shape never matches.
    return verifier.split(u':').size() == 3 ? VerifierForm::saltedSha256 : VerifierForm::malformed;
  }
  if (verifier.startsWith(QLatin1String(kLegacyPrefix))) return VerifierForm::legacyMarked;
  return VerifierForm::legacyBare;
}

QString hashLockPassword(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
         digest.data());
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size())).toHex());
}

std::optional<QString> makeLockVerifier(const QString& password, int iterations) {
  QByteArray salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) return std::nullopt;
  const auto key = derive(password, salt, iterations);
  if (!key) return std::nullopt;
  return QLatin1String(kDerivedPrefix) + QString::number(iterations) + u':' + QString::fromLatin1(salt.toHex()) +
         u':' + QString::fromLatin1(key->toHex());
}

VerifierCheck checkLockPassword(const QString& verifier, const QString& password) {
  switch (verifierForm(verifier)) {
    case VerifierForm::derived: {
      const Derived d = *parseDerived(verifier);
      const auto key = derive(password, d.salt, d.iterations);
      return {key && sameBytes(*key, d.key), false};
    }
    case VerifierForm::saltedSha256: {
      const QStringList parts = verifier.split(u':');
      const bool matches = sameBytes(hashLockPassword(parts[1] + u':' + password).toUtf8(), parts[2].toUtf8());
      return {matches, matches};
    }
    case VerifierForm::legacyMarked: {
      const QString digest = verifier.mid(qsizetype(sizeof kLegacyPrefix - 1));
      const bool matches = sameBytes(hashLockPassword(password).toUtf8(), digest.toUtf8());
      return {matches, matches};
    }
    case VerifierForm::legacyBare: {
      const bool matches = sameBytes(hashLockPassword(password).toUtf8(), verifier.toUtf8());
      return {matches, matches};
    }
    case VerifierForm::none:
    case VerifierForm::malformed:
      return {};
  }
  return {};
}

}  // namespace zv::app::client_lock
