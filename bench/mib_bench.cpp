// The MIB side on its own: reading the built-in index, names both ways, one value rendered.
#include <benchmark/benchmark.h>

#include <vector>

#include "mib/mib_index.h"
#include "mib/value_text.h"

using namespace pellinor;

// The index is made and destroyed inside the loop, so each turn pays for a complete load and
// nothing carries over.
static void FirstLoadOfTheIndex(benchmark::State& state) {
  for (auto _ : state) {
    MibIndex index;
    index.addFacts(standardFacts());
    benchmark::DoNotOptimize(index.byDescriptor().size());
  }
}
BENCHMARK(FirstLoadOfTheIndex)->Unit(benchmark::kMillisecond);

// The shared index is fetched before the loop, which keeps its making out of the time per lookup.
static void NameToOid(benchmark::State& state) {
  const MibIndex& index = standardMibIndex();
  for (auto _ : state) benchmark::DoNotOptimize(index.resolve("IF-MIB::ifOperStatus.3"));
}
BENCHMARK(NameToOid);

static void OidToName(benchmark::State& state) {
  const MibIndex& index = standardMibIndex();
  // This is ifOperStatus.3, the object NameToOid asks for, so the two directions can be compared.
  const Arcs oid = {1, 3, 6, 1, 2, 1, 2, 2, 1, 8, 3};
  for (auto _ : state) benchmark::DoNotOptimize(index.nameOf(oid));
}
BENCHMARK(OidToName);

static void RenderOneValue(benchmark::State& state) {
  const MibIndex& index = standardMibIndex();
  const SnmpValue mac = SnmpValue::ofOctets(SnmpValue::Kind::OctetString, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  // An instance of ifPhysAddress, whose six octets are to be shown as a hardware address. Parsing
  // the name stays outside the timed loop.
  const Arcs name = parseOidText("1.3.6.1.2.1.2.2.1.6.2").value();
  for (auto _ : state) benchmark::DoNotOptimize(answerMeaning(index, name, mac));
}
BENCHMARK(RenderOneValue);

BENCHMARK_MAIN();
