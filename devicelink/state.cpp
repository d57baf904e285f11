/*
 * Keeps one function-local static State; ResetState assigns a default-constructed State over it.
 */
#include "devicelink/state.h"

namespace devicelink {

State& GetState() {
  static State state;
  return state;
}

void ResetState() { GetState() = State{}; }

}  // namespace devicelink
