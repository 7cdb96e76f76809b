// What include/strandel.h and include/strandel.idl both declare, as lists
// for the tests that hold the two (and the type library) together: each
// interface's own methods in vtable order, each record's fields in order,
// the identifiers and the constants.
//
// A method or field missing from a list still shows: the tests compare the
// vtables' slot counts and the records' sizes as well.
#pragma once

#define STRANDEL_IDENTIFIERS(X) \
    X(CLSID_Strandel)           \
    X(CLSID_StrandelPropertyPage) \
    X(IID_IStrandel)            \
    X(IID_IVLStatus)            \
    X(IID_IStrandelStats)       \
    X(IID_IStrandelFormats) \
    X(IID_IStrandelDelay)

#define STRANDEL_CONSTANTS(X)    \
    X(STATUSITEM_QUEUESETTINGS)  \
    X(STATUSITEM_COPYFLAGS)      \
    X(QUEUESETTINGS_BUFFERCOUNT) \
    X(QUEUESETTINGS_DELAY)       \
    X(STRANDEL_COPY_CLEAR_TIMES) \
    X(STRANDEL_COPY_PIXELS_ONLY) \
    X(STRANDEL_FORMAT_NV12)      \
    X(STRANDEL_FORMAT_UYVY)      \
    X(STRANDEL_FORMAT_I420)      \
    X(STRANDEL_FORMAT_RGB32) \
    X(STRANDEL_DELAY_FRAMES)     \
    X(STRANDEL_DELAY_TIME)       \
    X(STRANDEL_DELAY_TIME_PENDING)   \
    X(STRANDEL_LINE_DIRECT)          \
    X(STRANDEL_LINE_RENDERER)        \
    X(STRANDEL_LINE_PRIVATE)

// X(interface, its IID); each interface derives from IUnknown directly.
#define STRANDEL_INTERFACES(X)      \
    X(IStrandel, IID_IStrandel)     \
    X(IVLStatus, IID_IVLStatus)     \
    X(IStrandelStats, IID_IStrandelStats) \
    X(IStrandelFormats, IID_IStrandelFormats) \
    X(IStrandelDelay, IID_IStrandelDelay)

// X(interface, method): IUnknown's methods, which every interface's vtable
// starts with (its slots 0 to 2).
#define STRANDEL_IUNKNOWN_METHODS(X, I) \
    X(I, QueryInterface)                \
    X(I, AddRef)                        \
    X(I, Release)

// X(interface, method): each interface's own methods, in slot order.
#define STRANDEL_METHODS(X)                    \
    X(IStrandel, SetOutputMediaType)           \
    X(IStrandel, GetRendererFrameSize)         \
    X(IVLStatus, GetStatus)                    \
    X(IVLStatus, SetStatus)                    \
    X(IVLStatus, Reserved)                     \
    X(IStrandelStats, GetStats)                \
    X(IStrandelFormats, SetInputFormats)       \
    X(IStrandelFormats, GetInputFormats) \
    X(IStrandelDelay, SetDelayTime)            \
    X(IStrandelDelay, GetDelayTime)            \
    X(IStrandelDelay, SetMemoryBudget)         \
    X(IStrandelDelay, GetMemoryBudget)

#define STRANDEL_RECORDS(X) \
    X(QUEUE_SETTINGS)       \
    X(STRANDEL_STATS)

// X(record, field)
#define STRANDEL_FIELDS(X)                       \
    X(QUEUE_SETTINGS, dwMask)                    \
    X(QUEUE_SETTINGS, lBufferCount)              \
    X(QUEUE_SETTINGS, lDelay)                    \
    X(STRANDEL_STATS, cbSize)                    \
    X(STRANDEL_STATS, dwReserved)                \
    X(STRANDEL_STATS, llReceived)                \
    X(STRANDEL_STATS, llDelivered)               \
    X(STRANDEL_STATS, llDroppedDelayLowered)     \
    X(STRANDEL_STATS, llDroppedLineEmptied)      \
    X(STRANDEL_STATS, llDroppedNoBuffer)         \
    X(STRANDEL_STATS, llDroppedDidNotFit)        \
    X(STRANDEL_STATS, llDroppedCopyRefused)      \
    X(STRANDEL_STATS, lHeld)                     \
    X(STRANDEL_STATS, lDelay)                    \
    X(STRANDEL_STATS, lBufferCount)              \
    X(STRANDEL_STATS, dwCopyFlags)               \
    X(STRANDEL_STATS, lRendererPitch)            \
    X(STRANDEL_STATS, lRendererHeight)           \
    X(STRANDEL_STATS, lInputWidth)               \
    X(STRANDEL_STATS, lInputHeight)              \
    X(STRANDEL_STATS, lOutputWidth)              \
    X(STRANDEL_STATS, lOutputHeight)             \
    X(STRANDEL_STATS, llDroppedBadLength)        \
    X(STRANDEL_STATS, llDelayTime)               \
    X(STRANDEL_STATS, llHeldTime)                \
    X(STRANDEL_STATS, llMemoryHeld)              \
    X(STRANDEL_STATS, llMemoryBudget)            \
    X(STRANDEL_STATS, lHeldFrames)               \
    X(STRANDEL_STATS, dwDelayMode)               \
    X(STRANDEL_STATS, llHeldInRenderer)          \
    X(STRANDEL_STATS, llHeldPrivately)           \
    X(STRANDEL_STATS, llRelaid)                  \
    X(STRANDEL_STATS, lOutputBuffers)            \
    X(STRANDEL_STATS, dwLineMode)
