// Formula evaluation speed: a formula of three nested calls around a field
// reference, evaluated one million times, reported as evaluations per second
// together with the heap allocations each evaluation made (there should be none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "formula/evaluate.h"
#include "label/label_model.h"

namespace {

std::atomic<long> gAllocations{0};

void setUpLabel() {
  label::resetLabel();
  label::LabelDefinition& def = label::current();
  label::LabelField product{};
  product.Name = "PRODUCT";
  product.Value = "widget deluxe";
  product.Repeat = 1;
  label::LabelField serial{};
  serial.Name = "SERIAL";
  serial.Value = "000041";
  serial.Increment = 1;
  serial.Repeat = 1;
  def.fields = {product, serial};
  def.fieldCount = 2;
}

void runFormula(benchmark::State& state, const char* formula) {
  setUpLabel();
  formula::Value out;
  int32_t sequence = 0;
  const long before = gAllocations.load();
  for (auto _ : state) {
    formula::evaluateFormula(out, formula, 0, sequence++, "", "LABELTEXT", {}, label::current(),
                             console::displaySink());
    benchmark::DoNotOptimize(out);
  }
  const double evaluations = static_cast<double>(state.iterations());
  state.counters["evaluations/s"] = benchmark::Counter(evaluations, benchmark::Counter::kIsRate);
  state.counters["allocations/evaluation"] =
      static_cast<double>(gAllocations.load() - before) / evaluations;
}

void BM_ThreeNestedCallsAndAField(benchmark::State& state) {
  runFormula(state, "upper(concat(left(PRODUCT,6),\"-X\"))");
}
BENCHMARK(BM_ThreeNestedCallsAndAField)->Iterations(1000000)->Unit(benchmark::kMillisecond);

void BM_SerialFieldArithmetic(benchmark::State& state) {
  runFormula(state, "pad(add(SERIAL,mult(2,3)),8) & \"/\" & mod10(SERIAL)");
}
BENCHMARK(BM_SerialFieldArithmetic)->Iterations(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

// Counts every heap allocation of the program. The replacements pair malloc with
// free themselves, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

BENCHMARK_MAIN();
