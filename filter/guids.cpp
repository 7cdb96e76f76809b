// Defines the public identifiers (CLSID_Strandel, IID_IStrandel,
// IID_IVLStatus) once for everything we build; every other unit only
// declares them through include/strandel.h.
#ifdef _WIN32
// The SDK's own identifiers stay declarations: initguid.h switches
// DEFINE_GUID to definitions only for what follows it.
#  include "base/platform.h"
#  include <initguid.h>
#else
// compat fixes DEFINE_GUID's meaning when it is first included.
#  define INITGUID
#endif
#include "include/strandel.h"
