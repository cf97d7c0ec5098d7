#pragma once

#include <windows.h>

namespace nexgate {

// Security attributes for the engine's folders: full control for the system
// and the administrators, inherited by everything inside, nothing inherited
// from the parent (the temporary folder lets users in).
class PrivateFolderAccess {
 public:
  PrivateFolderAccess();
  ~PrivateFolderAccess();
  PrivateFolderAccess(const PrivateFolderAccess&) = delete;
  PrivateFolderAccess& operator=(const PrivateFolderAccess&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace nexgate
