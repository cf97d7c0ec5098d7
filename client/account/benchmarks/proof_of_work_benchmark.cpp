// Proof-of-work figures, each beside its baseline from the same run:
//  - SHA-256 over 64-byte inputs the way `openssl speed -evp sha256 -bytes 64`
//    measures it (EVP_Digest with a fetched algorithm): the ceiling;
//  - the two ways to digest the search's short inputs (one-shot SHA256()
//    against one reused EVP context), which chose the search's way;
//  - the search itself in hashes per second on one core;
//  - the time to a difficulty-20 proof, as a median over fresh challenges.
#include "client/account/proof_of_work.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace {

using orbiq::account::findProofOfWork;

void sha256OpenSslSpeed64(benchmark::State& state) {
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  std::array<unsigned char, 64> input{};
  unsigned char digest[32];
  for (auto _ : state) {
    EVP_Digest(input.data(), input.size(), digest, nullptr, sha256, nullptr);
    benchmark::DoNotOptimize(digest);
    ++input[0];
  }
  EVP_MD_free(sha256);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sha256OpenSslSpeed64)->Name("baseline/sha256_64_bytes_as_openssl_speed");

// An input shaped like the search's: a challenge, ":" and a counter.
std::string searchInput(std::uint64_t n) {
  std::string input = "3f9a1c0d5e7b2a4c6e8f0a1b2c3d4e5f:";
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return input.append(digits, end);
}

void sha256OneShot(benchmark::State& state) {
  unsigned char digest[32];
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::string input = searchInput(n++);
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sha256OneShot)->Name("choice/sha256_one_shot");

void sha256ReusedContext(benchmark::State& state) {
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[32];
  unsigned int length = 0;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::string input = searchInput(n++);
    EVP_DigestInit_ex2(context, sha256, nullptr);
    EVP_DigestUpdate(context, input.data(), input.size());
    EVP_DigestFinal_ex(context, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  EVP_MD_free(sha256);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sha256ReusedContext)->Name("choice/sha256_reused_context");

// Each iteration searches a fresh challenge, also across repetitions; the
// hashes it needed are the nonce plus one.
void proofOfWorkSearch(benchmark::State& state) {
  static std::uint64_t challengeNumber = 0;
  const auto difficulty = static_cast<long long>(state.range(0));
  std::uint64_t hashes = 0;
  for (auto _ : state) {
    const std::string nonce = findProofOfWork("challenge-" + std::to_string(challengeNumber++), difficulty);
    hashes += std::stoull(nonce) + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(hashes));
}
BENCHMARK(proofOfWorkSearch)->Name("search/hashes_per_second")->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(proofOfWorkSearch)
    ->Name("search/time_to_difficulty_20")
    ->Arg(20)
    ->Iterations(1)
    ->Repetitions(21)
    ->ComputeStatistics("median", [](const std::vector<double>& values) {
      std::vector<double> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      return sorted[sorted.size() / 2];
    })
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
