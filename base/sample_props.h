// What travels with a frame from one sample into another.
//
// Each helper leaves the destination describing what the source had: a
// property the source lacks is cleared there, never left over from the
// destination's last use. Time stamps come as both, a start alone
// (VFW_S_NO_STOP_TIME) or none. The per-frame flags of IMediaSample2
// (dwTypeSpecificFlags: field order, repeat field, single field) are read and
// written only through that interface; a sample without it has none.
// No lock is taken: a sample belongs to one holder at a time.
#pragma once

#include "base/platform.h"

void TransferTimes(IMediaSample* from, IMediaSample* to);
void TransferMediaTimes(IMediaSample* from, IMediaSample* to);
// 0 for a sample without IMediaSample2.
DWORD TypeSpecificFlags(IMediaSample* sample);
// Does nothing for a sample without IMediaSample2, or when it has them already.
void SetTypeSpecificFlags(IMediaSample* sample, DWORD flags);
// A sample of the media stream (not a control stream, AM_STREAM_CONTROL).
bool IsMediaStream(IMediaSample* sample);
