// Decoding speed of the bit stream, in values per second, for each context kind: raw values
// (straight bits with the coder idle, and through the coder once it is busy), static contexts
// and adaptive contexts (one value, three, a few symbols, sixteen, a skewed small alphabet with
// rare large values, and a wide one that grows its table).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "import/bitstream/bitstream.h"
#include "tests/fixture/bitwriter.h"

namespace {

constexpr int kValues = 1 << 16;

struct Coded {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> values;
  unsigned context;
};

template <typename Gen>
Coded Make(unsigned context, bool primeCoder, Gen gen) {
  std::mt19937 rng(7);
  Coded c{{}, {}, context};
  u3dfix::BitWriter w;
  if (primeCoder) w.WriteCompressedU32(1024 + 3, 1);  // leaves the coder busy
  for (int i = 0; i < kValues; ++i) {
    const uint32_t v = gen(rng);
    c.values.push_back(v);
    if (context == 0)
      w.WriteU32(v);
    else
      w.WriteCompressedU32(context, v);
  }
  c.bytes = w.Finish();
  return c;
}

// Kept out of line, so that an instruction count (callgrind --toggle-collect='*Run*') takes the
// decode alone, without the encoding of the values.
[[gnu::noinline]] void Run(benchmark::State& state, const Coded& c, bool primeCoder) {
  for (auto _ : state) {
    _IFXBitStreamX bs;
    bs.SetDataBlock(c.bytes.data(), unsigned(c.bytes.size()));
    uint32_t v, sum = 0;
    if (primeCoder) bs.ReadCompressedU32X(1024 + 3, v);
    if (c.context == 0) {
      for (int i = 0; i < kValues; ++i) {
        bs.ReadU32X(v);
        sum += v;
      }
    } else {
      for (int i = 0; i < kValues; ++i) {
        bs.ReadCompressedU32X(c.context, v);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
    if (bs.GetOverrunCount()) state.SkipWithError("stream overrun");
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_RawU32Idle(benchmark::State& state) {
  static const Coded c = Make(0, false, [](std::mt19937& r) { return uint32_t(r()); });
  Run(state, c, false);
}
void BM_RawU32ThroughCoder(benchmark::State& state) {
  static const Coded c = Make(0, true, [](std::mt19937& r) { return uint32_t(r()); });
  Run(state, c, true);
}
void BM_Static(benchmark::State& state) {
  const uint32_t range = uint32_t(state.range(0));
  const Coded c = Make(1024 + range, false, [range](std::mt19937& r) { return uint32_t(r() % range); });
  Run(state, c, false);
}
void BM_AdaptiveSkewed(benchmark::State& state) {
  static const Coded c = Make(1, false, [](std::mt19937& r) {
    return r() % 64 == 0 ? uint32_t(r() % 100000) : std::geometric_distribution<uint32_t>(0.25)(r);
  });
  Run(state, c, false);
}
// The two alphabets most adaptive reads of a progressive mesh meet: a context that has only
// ever seen one value (a local index that is always 0), and one of three values (a sign, a
// face's orientation and type).
void BM_AdaptiveOneValue(benchmark::State& state) {
  static const Coded c = Make(1, false, [](std::mt19937&) { return 0u; });
  Run(state, c, false);
}
void BM_AdaptiveThreeValues(benchmark::State& state) {
  static const Coded c = Make(1, false, [](std::mt19937& r) {
    const uint32_t x = r() % 16;
    return x < 9 ? 0u : x < 13 ? 1u : 2u;
  });
  Run(state, c, false);
}
// A few small values, the first alphabet past those.
void BM_AdaptiveSmall(benchmark::State& state) {
  static const Coded c = Make(1, false, [](std::mt19937& r) {
    const uint32_t x = r() % 16;
    return x < 9 ? 0u : x < 13 ? 1u : x < 15 ? 2u : 3u;
  });
  Run(state, c, false);
}
// Sixteen values, as a normal's four sign bits or a small magnitude: the widest alphabet
// decoded by comparing with every bound.
void BM_AdaptiveSixteen(benchmark::State& state) {
  static const Coded c = Make(1, false, [](std::mt19937& r) {
    return std::min<uint32_t>(std::geometric_distribution<uint32_t>(0.3)(r), 15);
  });
  Run(state, c, false);
}
void BM_AdaptiveWide(benchmark::State& state) {
  static const Coded c = Make(1, false, [](std::mt19937& r) { return uint32_t(r() % 2000); });
  Run(state, c, false);
}

BENCHMARK(BM_RawU32Idle);
BENCHMARK(BM_RawU32ThroughCoder);
BENCHMARK(BM_Static)->Arg(2)->Arg(256)->Arg(5000)->Arg(16382);
BENCHMARK(BM_AdaptiveOneValue);
BENCHMARK(BM_AdaptiveThreeValues);
BENCHMARK(BM_AdaptiveSmall);
BENCHMARK(BM_AdaptiveSixteen);
BENCHMARK(BM_AdaptiveSkewed);
BENCHMARK(BM_AdaptiveWide);

}  // namespace

BENCHMARK_MAIN();
