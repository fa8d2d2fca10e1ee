// Costs of the work every pass does, measured on the fake machine so that
// only the program's own code is timed (no terminal, no sleeping).
#include <benchmark/benchmark.h>

#include "console/frame.h"
#include "lock/state.h"
#include "lock/steps.h"
#include "platform/fake/fake_host.h"

namespace {

void BM_ShowClockLine(benchmark::State& state) {
  vormak::platform::FakeHost fake;
  vormak::Console console(fake);
  vormak::StartProgram(console);
  vormak::lock::Lock context(console);
  for (auto _ : state) {
    vormak::lock::ShowClockLine(context);
    fake.Advance(20'000'000);
    benchmark::DoNotOptimize(fake.grid());
  }
}
BENCHMARK(BM_ShowClockLine);

// The clock line as an idle pass refreshes it over the line shown: a pass
// slot a time, so that one pass in fifty turns a second.
void BM_ShowClockLineChanges(benchmark::State& state) {
  vormak::platform::FakeHost fake;
  vormak::Console console(fake);
  vormak::StartProgram(console);
  vormak::lock::Lock context(console);
  vormak::lock::ShowClockLine(context);
  for (auto _ : state) {
    vormak::lock::ShowClockLineChanges(context);
    fake.Advance(20'000'000);
    benchmark::DoNotOptimize(fake.grid());
  }
}
BENCHMARK(BM_ShowClockLineChanges);

// One idle pass of the name phase: key poll, tail tests against the list,
// clock line, idle count and gauge.
void BM_NamePass(benchmark::State& state) {
  vormak::platform::FakeHost fake;
  vormak::Console console(fake);
  vormak::StartProgram(console);
  vormak::lock::Lock context(console);
  context.state.entry_count = static_cast<int>(state.range(0));
  for (int i = 1; i <= context.state.entry_count; ++i) {
    context.state.names[i] = "USER" + std::to_string(i);
    context.state.codes[i] = "CODE";
  }
  context.state.key_buffer = std::string(static_cast<size_t>(state.range(1)), 'x');
  for (auto _ : state) {
    vormak::lock::NamePass(context);
    if (context.state.idle_counter > 2900) context.state.idle_counter = 0;
    fake.Advance(20'000'000);
  }
}
BENCHMARK(BM_NamePass)->Args({1, 0})->Args({49, 0})->Args({1, 49})->Args({49, 49});

}  // namespace

BENCHMARK_MAIN();
