#pragma once
// More than two contenders timed in turn: ours, the standard tool and the
// physical limit (a plain read loop) run once per round, the one that goes
// first changing every round, so that all three meet the same machine.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/BenchSupport.h"

namespace zm::bench {

struct Contender {
  Series* series;
  std::function<bool()> run;
};

// prepare runs untimed before every run.
inline void Rotate(int rounds, const std::vector<Contender>& contenders, const std::function<void()>& prepare) {
  const std::size_t n = contenders.size();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < n; ++turn) {
      const Contender& contender = contenders[(static_cast<std::size_t>(round) + turn) % n];
      prepare();
      const auto start = std::chrono::steady_clock::now();
      const bool ok = contender.run();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!ok) throw std::runtime_error(contender.series->name + " failed");
      contender.series->seconds.push_back(seconds);
    }
  }
}

// The median over the rounds of slower's time over faster's: how many times
// as fast `faster` is, round by round.
inline double MedianRatio(const Series& slower, const Series& faster) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < slower.seconds.size() && i < faster.seconds.size(); ++i)
    ratios.push_back(slower.seconds[i] / faster.seconds[i]);
  return Median(std::move(ratios));
}

}  // namespace zm::bench
