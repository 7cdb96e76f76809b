// A GUID made with DEFINE_GUID, for the define-or-declare tests.
#pragma once

#include "base/platform.h"

// {6D0F1A3E-2B7C-4E59-9A84-3C1D5E7F9B20}
DEFINE_GUID(CLSID_CompatDefineGuidTest, 0x6D0F1A3E, 0x2B7C, 0x4E59, 0x9A, 0x84, 0x3C, 0x1D, 0x5E,
            0x7F, 0x9B, 0x20);

const GUID* DefineGuidSeenByA();
const GUID* DefineGuidSeenByB();
