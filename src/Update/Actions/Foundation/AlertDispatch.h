#pragma once
// Typed reading of the alerts a sub-action posts. Each handler is a callable
// taking one `const Kind&`, Kind an alert type (exceptions are alerts too).
// The alert goes to the first handler whose Kind it is, so a derived type is
// named before its base, and a `const zm::Alert&` handler, if any, comes last
// and takes the rest. An alert no handler takes is left alone and the call
// returns false: the caller goes on as with any alert it does not know.

#include <type_traits>

#include "Base/Errors/Alert.h"

namespace alert_dispatch {

template <typename Handler>
struct HandledKind : HandledKind<decltype(&Handler::operator())> {};
template <typename Owner, typename Result, typename Argument>
struct HandledKind<Result (Owner::*)(Argument) const> {
  using argument = Argument;
};
template <typename Owner, typename Result, typename Argument>
struct HandledKind<Result (Owner::*)(Argument)> {
  using argument = Argument;
};

template <typename Handler>
bool Offer(const zm::Alert& alert, Handler& handler) {
  using Argument = typename HandledKind<std::decay_t<Handler>>::argument;
  using Kind = std::decay_t<Argument>;
  static_assert(std::is_base_of<zm::Alert, Kind>::value && std::is_same<Argument, const Kind&>::value,
                "a handler takes one alert type by const reference");
  if constexpr (std::is_same<Kind, zm::Alert>::value) {
    handler(alert);
    return true;
  } else {
    const auto* typed = dynamic_cast<const Kind*>(&alert);
    if (!typed) return false;
    handler(*typed);
    return true;
  }
}

}  // namespace alert_dispatch

// True when a handler took the alert.
template <typename... Handlers>
bool DispatchAlert(const zm::Alert& alert, Handlers&&... handlers) {
  return (alert_dispatch::Offer(alert, handlers) || ...);
}
