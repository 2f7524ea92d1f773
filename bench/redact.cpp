// Redaction and validator throughput. Redaction must stay linear on text
// built to almost match each pattern; the baseline is a plain copy and a
// scan of the same text, so figures compare within one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/util/redact.hpp"
#include "core/util/validate.hpp"

namespace {

constexpr size_t kMiB = 1u << 20;

std::string repeat_to(const std::string& unit, size_t size) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  return s;
}

const std::vector<std::pair<const char*, std::string>>& inputs() {
  static const std::vector<std::pair<const char*, std::string>> v = {
      {"log_text", repeat_to("Jun 01 12:00:00 host app[42]: request done in 12 ms, user=ann "
                             "path=/home/ann/docs status=200\n",
                             kMiB)},
      {"pem_begin_runs", repeat_to("-----BEGIN ", kMiB)},
      {"pem_no_end", "-----BEGIN PRIVATE KEY-----\n" + repeat_to("-----END ", kMiB)},
      {"url_no_at", repeat_to("a://b:c", kMiB)},
      {"scheme_run", repeat_to("a", kMiB) + "://b:c"},
      {"bearer_runs", repeat_to("bearer ", kMiB)},
      {"ghp_19", repeat_to("ghp_abcdefghijklmnopqrs ", kMiB)},
      {"password_no_sep", repeat_to("password", kMiB)},
      {"password_dotted", repeat_to("password.", kMiB)},
      {"json_keys", repeat_to("\"password\" ", kMiB)},
      {"unclosed_quotes", repeat_to("password=\"x ", kMiB)},
      {"secrets_dense", repeat_to("token=abc Authorization: Bearer xyz https://u:p@h "
                                  "AKIAIOSFODNN7EXAMPLE ",
                                  kMiB)},
  };
  return v;
}

void BM_Redact(benchmark::State& state) {
  const auto& [name, text] = inputs()[static_cast<size_t>(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(core::util::redact(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Baseline: copy the text and look at every byte once.
void BM_CopyAndScan(benchmark::State& state) {
  const auto& [name, text] = inputs()[static_cast<size_t>(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(std::count(copy.begin(), copy.end(), '='));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void all_inputs(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < inputs().size(); ++i) b->Arg(static_cast<int64_t>(i));
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Redact)->Apply(all_inputs);
BENCHMARK(BM_CopyAndScan)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
