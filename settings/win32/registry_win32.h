#pragma once
// The settings key in the Windows registry under HKEY_CURRENT_USER: values
// are REG_DWORD (the key "\Software\Tessen\kelvo" and its nine values are
// those that users of the original program already have).

#include "settings/registry.h"

namespace kelvo {

RegistryFactory Win32RegistryFactory();

}  // namespace kelvo
