#include "helper/validator/validator_state.h"

namespace nexgate::validation {

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

namespace {
// Compiled while the process starts, so the first start request pays nothing
// and a pattern that did not compile would stop the helper at once.
[[maybe_unused]] const Patterns& compiledAtStart = patterns();
}  // namespace

}  // namespace nexgate::validation
