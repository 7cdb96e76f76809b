// The second defining unit; see define_guid_a.cpp.
#define INITGUID
#include "tests/compat/define_guid_test_ids.h"

const GUID* DefineGuidSeenByB() { return &CLSID_CompatDefineGuidTest; }
