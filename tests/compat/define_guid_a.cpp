// One of two translation units that define the same GUID with INITGUID, as
// a module's GUID file does; linking both proves the definitions merge.
#define INITGUID
#include "tests/compat/define_guid_test_ids.h"

const GUID* DefineGuidSeenByA() { return &CLSID_CompatDefineGuidTest; }
