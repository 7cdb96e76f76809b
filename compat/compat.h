// The host platform: the Win32, COM and DirectShow names the code uses,
// declared with Windows' sizes and values, plus stand-ins for the runtime
// services behind them. Included only through base/platform.h, and only
// where the real SDK is not available.
#pragma once

#ifdef _WIN32
#error "compat/ stands in for the Windows SDK; on Windows include the SDK (base/platform.h does)"
#endif

#include "compat/types.h"
#include "compat/errors.h"
#include "compat/vfwerrors.h"
#include "compat/guid.h"
#include "compat/com.h"
#include "compat/ole_pages.h"
#include "compat/win32.h"
#include "compat/registry.h"
#include "compat/video.h"
#include "compat/dshow_types.h"
#include "compat/dshow_interfaces.h"
#include "compat/dshow_guids.h"
#include "compat/evcode.h"
