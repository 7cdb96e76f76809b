// The one header the kit, the filter and the module include for the platform.
//
// On Windows it is the toolchain's published SDK (COM, DirectShow, the video
// format blocks, the VFW_* codes). Elsewhere it is our own thin stand-in in
// compat/, which declares the same names with Windows' sizes so the same
// sources build natively for unit tests, sanitizers and benchmarks.
#pragma once

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#  include <objbase.h>
#  include <strmif.h>
#  include <amvideo.h>
#  include <dvdmedia.h>
#  include <uuids.h>
#  include <vfwmsgs.h>
#  include <evcode.h>
#  include <control.h>
#else
#  include "compat/compat.h"
#endif
