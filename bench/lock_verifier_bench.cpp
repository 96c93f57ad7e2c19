// One client-lock unlock attempt's check of the password against a stored verifier of the current form
// (PBKDF2-HMAC-SHA256, 600,000 iterations), beside one SHA-256 of the same input (what the older form cost). The
// check runs on the lock's worker thread in the application; here it runs on the benchmark's thread.
#include <benchmark/benchmark.h>

#include "app/client_lock/lock_verifier.hpp"

namespace zv::app::client_lock {
namespace {

const QString kPassword = QStringLiteral("correct horse 电池");

void BM_UnlockAttemptVerify(benchmark::State& state) {
  const auto verifier = makeLockVerifier(kPassword);
  if (!verifier) return state.SkipWithError("no random source");
  for (auto _ : state) {
    const VerifierCheck check = checkLockPassword(*verifier, kPassword);
    benchmark::DoNotOptimize(check);
    if (!check.matches) return state.SkipWithError("the password did not match");
  }
}
BENCHMARK(BM_UnlockAttemptVerify)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Sha256OfTheSameInput(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hashLockPassword(kPassword));
}
BENCHMARK(BM_Sha256OfTheSameInput)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zv::app::client_lock
