#include "helper/platform/windows/private_folder_access.h"

#include <sddl.h>

namespace nexgate {

PrivateFolderAccess::PrivateFolderAccess() {
  // P: protected; OICI: inherited by files and folders; FA: all access; SY, BA.
  ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                         &descriptor_, nullptr);
  attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, descriptor_, FALSE};
}

PrivateFolderAccess::~PrivateFolderAccess() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

}  // namespace nexgate
