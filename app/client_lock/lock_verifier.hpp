#pragma once
// The client-lock password's verifier: what the keychain keeps instead of the password. New verifiers are a slow
// key derivation, "pbkdf2-sha256:" + iterations + ":" + salt + ":" + key (16 random salt bytes and the 32-byte
// PBKDF2-HMAC-SHA256 key, both in lower-case hexadecimal), so that a copied verifier costs a guesser as much per
// guess as it costs us per unlock. The older forms are still read, and replaced at their first successful check:
// "v1:" + salt + ":" + SHA-256 of (salt + ":" + password), "legacy:" + SHA-256 of the password, and that bare
// digest. Every comparison takes the same time wherever the texts differ.
//
// Checking and making verifiers takes about a tenth of a second: never on the main thread.
#include <optional>

#include <QString>

namespace zv::app::client_lock {

enum class VerifierForm {
  none,       // empty: no password set
  derived,    // the current form
  saltedSha256,
  legacyMarked,
  legacyBare,
  malformed,  // none of the above: no password can match it
};

inline constexpr int kDerivationIterations = 600'000;
// A stored count outside this range is refused (the verifier is malformed): below it the verifier is too cheap
// to keep, above it one check could hold the lock for minutes.
inline constexpr int kMinimumIterations = kDerivationIterations;
inline constexpr int kMaximumIterations = 10'000'000;

VerifierForm verifierForm(const QString& verifier);

// The SHA-256 digest of the text's UTF-8 bytes in lower-case hexadecimal (64 characters).
QString hashLockPassword(const QString& text);
// A new verifier of the current form with a fresh salt; none when the system's random source fails.
std::optional<QString> makeLockVerifier(const QString& password, int iterations = kDerivationIterations);

struct VerifierCheck {
  bool matches = false;
  // The password matched a verifier of an older form: it should be replaced by the current one.
  bool needsUpgrade = false;
};
// Whether password matches verifier. An empty verifier matches nothing here: whether "no password" opens the
// lock is the lock's decision.
VerifierCheck checkLockPassword(const QString& verifier, const QString& password);

}  // namespace zv::app::client_lock
