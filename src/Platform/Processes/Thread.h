#pragma once
// Threads of our own start through here, so that a crash in any of them
// still reaches the crash filter (stack overflows included).

#include <functional>
#include <thread>
#include <utility>

#include "Platform/Processes/CrashSignals.h"

namespace zm::platform {

template <typename Function, typename... Args>
std::thread StartThread(Function&& function, Args&&... args) {
  return std::thread(
      [](auto&& body, auto&&... values) {
        PrepareThreadForCrashes();
        std::invoke(std::forward<decltype(body)>(body), std::forward<decltype(values)>(values)...);
      },
      std::forward<Function>(function), std::forward<Args>(args)...);
}

}  // namespace zm::platform
