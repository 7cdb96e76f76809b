// Event codes a filter sends to the graph through IMediaEventSink::Notify.
#pragma once

#include "compat/types.h"

// Supplies the numeric event codes as LONG constants, for senders and receivers to compare by
// value. The numbering has gaps, so a code can't serve as a dense table index.
constexpr LONG EC_SYSTEMBASE = 0x00;
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr LONG EC_TIME = 0x04;
constexpr LONG EC_REPAINT = 0x05;
constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
constexpr LONG EC_PALETTE_CHANGED = 0x09;
constexpr LONG EC_VIDEO_SIZE_CHANGED = 0x0A;
constexpr LONG EC_QUALITY_CHANGE = 0x0B;
constexpr LONG EC_SHUTTING_DOWN = 0x0C;
constexpr LONG EC_CLOCK_CHANGED = 0x0D;
constexpr LONG EC_PAUSED = 0x0E;
constexpr LONG EC_STARVATION = 0x17;
constexpr LONG EC_END_OF_SEGMENT = 0x1C;
constexpr LONG EC_SEGMENT_STARTED = 0x1D;
constexpr LONG EC_LENGTH_CHANGED = 0x1E;
constexpr LONG EC_ERRORABORTEX = 0x45;
constexpr LONG EC_CLOCK_UNSET = 0x51;
// Codes from here upward are left to applications, so a private event should be numbered EC_USER
// or above.
constexpr LONG EC_USER = 0x8000;
