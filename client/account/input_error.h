#pragma once

#include <stdexcept>

namespace orbiq::account {

// Input refused before any request; its text is shown as it stands.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orbiq::account
