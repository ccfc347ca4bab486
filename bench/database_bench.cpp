// Look-ups in a database table of 1,000,000 records: an exact key, a wildcard key with
// a long run of matches, and a wildcard job reading its matches one label at a time.
// Prints look-ups per second (items_per_second) and the records read per look-up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "sources/database.h"

namespace {

// Writes one table file and times three kinds of read against it through the shared database
// object. Each benchmark first makes sure the file exists, then closes and reopens the table so
// that nothing an earlier run left open carries over. The two look-up benchmarks note the
// columnReads counter after the open and divide its growth by the iterations, so reads made while
// opening stay out of the average.
constexpr int kRecords = 1000000;

std::filesystem::path tableDirectory;

void removeTable() {
  sources::closeTable(sources::database());
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(tableDirectory);
}

// Builds big.db in a temporary directory once and makes it the current directory:
// KEY (8, "K0000000" upward), NAME (20), COUNT (5).
void prepareTable() {
  // The library may call a benchmark function several times while it settles the iteration count,
  // so the flag keeps the file from being rebuilt on each call.
  static bool done = false;
  if (done) return;
  done = true;
  std::string dir = (std::filesystem::temp_directory_path() / "qb-dbbench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  tableDirectory = dir;
  // Registered once tableDirectory is set. The handler leaves the directory before deleting it.
  std::atexit(removeTable);
  std::filesystem::current_path(dir);
  std::FILE* f = std::fopen("big.db", "wb");
  if (f == nullptr) std::abort();
  std::fputs("3\r\n008KEY\r\n020NAME\r\n005COUNT\r\n", f);
  for (int i = 0; i < kRecords; ++i) {
    // Each row has the same length, 36 bytes: a blank, 8 + 20 + 5 column bytes and CR LF. The
    // longest name, "item 999999", takes 11 of its 20 places, and the count stays at 996 or below,
    // so no value pushes the next column along.
    std::fprintf(f, " K%07d%-20s%-5d\r\n", i, ("item " + std::to_string(i)).c_str(), i % 997);
  }
  std::fclose(f);
}

void BM_ExactLookUp(benchmark::State& state) {
  prepareTable();
  sources::closeTable(sources::database());
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, kRecords - 1);
  char key[16];
  sources::openTable(sources::database(), "big", console::displaySink());
  const int64_t start = sources::database().table.columnReads;
  for (auto _ : state) {
    // pick stops at 999999, so each key drawn is in the table: 41 gives K0000041.
    std::snprintf(key, sizeof key, "K%07d", pick(random));
    sources::DatabaseValue value;
    if (!sources::lookUpFieldValue(sources::database(), "big", key, "NAME", value, 0,
                                   console::displaySink()))
      state.SkipWithError("not found");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reads_per_lookup"] =
      static_cast<double>(sources::database().table.columnReads - start) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExactLookUp);

void BM_WildcardLookUp(benchmark::State& state) {
  prepareTable();
  sources::closeTable(sources::database());
  sources::openTable(sources::database(), "big", console::displaySink());
  const int64_t start = sources::database().table.columnReads;
  for (auto _ : state) {
    // 100,000 matching records.
    sources::DatabaseValue key("K03*");
    if (!sources::searchTable(sources::database(), key)) state.SkipWithError("not found");
    benchmark::DoNotOptimize(sources::database().wildcardCount);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reads_per_lookup"] =
      static_cast<double>(sources::database().table.columnReads - start) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_WildcardLookUp);

void BM_WildcardJobLabels(benchmark::State& state) {
  prepareTable();
  sources::closeTable(sources::database());
  sources::openTable(sources::database(), "big", console::displaySink());
  sources::DatabaseValue key("K03*");
  sources::searchTable(sources::database(), key);
  int32_t k = 0;
  for (auto _ : state) {
    sources::DatabaseValue value;
    sources::readOffsetRecordColumn(sources::database(), "big", "NAME", value, k,
                                    console::displaySink());
    // Steps through the matches and wraps to the first after the last. The count comes from the
    // single search before the loop and must be above zero for the remainder to be defined.
    k = (k + 1) % sources::database().wildcardCount;
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WildcardJobLabels);

}  // namespace

BENCHMARK_MAIN();
