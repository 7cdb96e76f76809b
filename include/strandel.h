/*
 * strandel.h: what an application needs to drive the Strandel video filter.
 *
 * Strandel sits just upstream of a video renderer. It copies every YUY2 or
 * YV12 frame into the renderer's buffer at the pitch the renderer announced,
 * and can hold a number of frames back (a delay line) in buffers of its own.
 * Create it with CoCreateInstance(CLSID_Strandel), add it to your graph, and
 * steer it through the interfaces below (IStrandelDelay sets the delay in
 * time and the memory it may take); IStrandelStats tells what it did with
 * the frames.
 *
 * Usable from C and C++ (define CINTERFACE in C++ for the C layout), with
 * mingw-w64 and MSVC. The identifiers are declared here; define INITGUID
 * before including this header in exactly one source file of your program
 * (or include <initguid.h> first) to get their definitions.
 */
#ifndef STRANDEL_PUBLIC_H
#define STRANDEL_PUBLIC_H

#ifdef _WIN32
#  include <windows.h>
#  include <objbase.h>
#  include <strmif.h>
#else
   /* Our host build: the same names from our own thin declarations. */
#  include "base/platform.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* {CA96B3CB-BADB-4FA2-B690-E24BE5865C3F}: the filter's class. */
DEFINE_GUID(CLSID_Strandel,
            0xca96b3cb, 0xbadb, 0x4fa2, 0xb6, 0x90, 0xe2, 0x4b, 0xe5, 0x86, 0x5c, 0x3f);

/* {2E400DF8-E320-4BFD-BEE5-D5906CDEDADD}: IStrandel. */
DEFINE_GUID(IID_IStrandel,
            0x2e400df8, 0xe320, 0x4bfd, 0xbe, 0xe5, 0xd5, 0x90, 0x6c, 0xde, 0xda, 0xdd);

/* {8D69F388-7DC9-4DAA-9A35-A5CC3E309887}: IVLStatus. */
DEFINE_GUID(IID_IVLStatus,
            0x8d69f388, 0x7dc9, 0x4daa, 0x9a, 0x35, 0xa5, 0xcc, 0x3e, 0x30, 0x98, 0x87);

/* {B534EA02-CF1E-4A90-8C69-7A4A68F40BD6}: IStrandelStats. */
DEFINE_GUID(IID_IStrandelStats,
            0xb534ea02, 0xcf1e, 0x4a90, 0x8c, 0x69, 0x7a, 0x4a, 0x68, 0xf4, 0x0b, 0xd6);

/* {FDEB750F-1DA1-4725-8B8D-1DAB97121B53}: IStrandelDelay. */
DEFINE_GUID(IID_IStrandelDelay,
            0xfdeb750f, 0x1da1, 0x4725, 0x8b, 0x8d, 0x1d, 0xab, 0x97, 0x12, 0x1b, 0x53);

/* {8C7D2096-B0B1-4F73-A0DE-18E8975FD736}: the filter's property page. */
DEFINE_GUID(CLSID_StrandelPropertyPage,
            0x8c7d2096, 0xb0b1, 0x4f73, 0xa0, 0xde, 0x18, 0xe8, 0x97, 0x5f, 0xd7, 0x36);

/*
 * Item selectors for IVLStatus (the dwItems argument). An item is read or
 * written only when the buffer size matches it exactly: 12 bytes for the
 * queue settings, 4 bytes for the copy flags. A selector of 0 means the
 * queue settings.
 */
#define STATUSITEM_QUEUESETTINGS 0x00000001UL
#define STATUSITEM_COPYFLAGS     0x00000002UL

/* Bits of QUEUE_SETTINGS.dwMask: which of the two fields a write carries. */
#define QUEUESETTINGS_BUFFERCOUNT 0x00000001UL
#define QUEUESETTINGS_DELAY       0x00000002UL

/* Bits of the copy-flags word (default: STRANDEL_COPY_CLEAR_TIMES). */
/* Delivered frames carry no time stamps (the renderer shows them at once). */
#define STRANDEL_COPY_CLEAR_TIMES  0x00000001UL
/* Delivered frames take the time stamps, media times, sync point and
 * discontinuity of the frame arriving when they go out; what describes the
 * picture (preroll, interlace flags, data length) stays the frame's own. */
#define STRANDEL_COPY_PIXELS_ONLY  0x00000002UL

/*
 * IStrandelDelay's answers beside the usual ones. A delay in time whose
 * buffers would take more than the memory budget:
 * HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA). A delay in time for an input
 * whose frames carry no time stamps and whose type gives no AvgTimePerFrame
 * is refused with VFW_E_SAMPLE_TIME_NOT_SET.
 */
#define STRANDEL_E_OVER_BUDGET ((HRESULT)0x80070718L)

/* STRANDEL_STATS.dwDelayMode: how the delay in force was set. */
#define STRANDEL_DELAY_FRAMES       0x00000000UL /* in frames (IVLStatus), or none */
#define STRANDEL_DELAY_TIME         0x00000001UL /* in time, and held */
#define STRANDEL_DELAY_TIME_PENDING 0x00000002UL /* in time, not in force (see the README) */

/* STRANDEL_STATS.dwLineMode: where the delay line put the last frame it held. */
#define STRANDEL_LINE_DIRECT    0x00000000UL /* none held yet, or delay 0: written as it goes out */
#define STRANDEL_LINE_RENDERER  0x00000001UL /* in a renderer buffer, written once */
#define STRANDEL_LINE_PRIVATE   0x00000002UL /* in a private copy, copied again when due */

/*
 * The delay line's settings, exchanged as 12 bytes with no padding.
 * Valid pairs: lDelay 0 with any lBufferCount >= 0, or
 * 0 < lDelay < lBufferCount (one private buffer must stay free for the
 * frame that arrives).
 */
typedef struct QUEUE_SETTINGS {
    DWORD dwMask;       /* QUEUESETTINGS_* bits; GetStatus fills in both */
    LONG lBufferCount;  /* buffers of the filter's private allocator */
    LONG lDelay;        /* frames held back before delivery */
} QUEUE_SETTINGS;

/*
 * What the filter did with the frames, read with IStrandelStats::GetStats.
 * Versioned by its size: set cbSize to sizeof(STRANDEL_STATS) before the
 * call; the filter fills what both sides know and sets cbSize to that. Later
 * versions only add fields at the end. Counters start at 0 with the filter
 * and only grow; the rest is the state at the time of the call.
 */
typedef struct STRANDEL_STATS {
    DWORD cbSize;       /* in: the caller's record size; out: bytes filled */
    DWORD dwReserved;   /* 0 */
    LONGLONG llReceived;   /* frames that reached the input pin's frame path */
    LONGLONG llDelivered;  /* frames passed to the renderer */
    /* Frames that did not come out, by cause. */
    LONGLONG llDroppedDelayLowered;  /* the line was longer than the delay */
    LONGLONG llDroppedLineEmptied;   /* held, then emptied by a setting, stop or flush */
    LONGLONG llDroppedNoBuffer;      /* no free private buffer (or none set up) */
    LONGLONG llDroppedDidNotFit;     /* frame too large for the buffer it was to go into */
    LONGLONG llDroppedCopyRefused;   /* no layout to copy with (type, pitch or buffer) */
    LONG lHeld;          /* frames held in the line now */
    LONG lDelay;         /* the settings now */
    LONG lBufferCount;
    DWORD dwCopyFlags;
    LONG lRendererPitch;   /* the pitch in use, pixels (0: the output type's) */
    LONG lRendererHeight;  /* the renderer's height, 0 when none was proposed */
    LONG lInputWidth;      /* the input connection's frame, 0 x 0 when unconnected */
    LONG lInputHeight;
    LONG lOutputWidth;     /* the output connection's frame, 0 x 0 when unconnected */
    LONG lOutputHeight;
    /* Version 2 (cbSize 112). */
    LONGLONG llDroppedBadLength;  /* sample length fits neither its type's layout nor
                                     that layout with rows padded to 4 bytes */
    /* Version 3 (cbSize 152): the delay in time and the memory it takes. */
    LONGLONG llDelayTime;     /* the delay in force, 100 ns (in frames: their span at
                                 AvgTimePerFrame, 0 when unknown) */
    LONGLONG llHeldTime;      /* how late the last delivered frame was, 100 ns, by the
                                 line's time stamps */
    LONGLONG llMemoryHeld;    /* bytes of private buffers now */
    LONGLONG llMemoryBudget;  /* the most a delay in time may take */
    LONG lHeldFrames;         /* frames that arrived while the last delivered one was held */
    DWORD dwDelayMode;        /* STRANDEL_DELAY_* */
    /* Version 4 (cbSize 184): how the delay line holds its frames. */
    LONGLONG llHeldInRenderer;  /* frames held in renderer buffers (one copy each) */
    LONGLONG llHeldPrivately;   /* frames held in private copies (two copies each) */
    LONGLONG llRelaid;          /* frames held in renderer buffers copied again, the pitch
                                   having changed while they were held */
    LONG lOutputBuffers;        /* the renderer's buffers granted (0 when unconnected) */
    DWORD dwLineMode;           /* STRANDEL_LINE_* */
} STRANDEL_STATS;

#ifdef __cplusplus
}  /* extern "C" */
#endif

#if defined(__cplusplus) && !defined(CINTERFACE)

/*
 * IStrandel: the renderer's pitch and the output type.
 * Thread-safe; may be called at any time from any thread, also from inside
 * a renderer's Receive while another thread stops or reconnects the graph.
 */
struct
#ifdef _MSC_VER
    __declspec(uuid("2E400DF8-E320-4BFD-BEE5-D5906CDEDADD")) __declspec(novtable)
#endif
    IStrandel : public IUnknown {
    /*
     * Records pmt (deep-copied, not validated) as the output side's type:
     * while no renderer pitch is known its biWidth is the pitch of delivered
     * frames, and the output pin proposes it on its next connection while it
     * describes the input's picture. A null pmt forgets the recorded type for
     * the proposal. Always S_OK.
     */
    virtual HRESULT STDMETHODCALLTYPE SetOutputMediaType(const AM_MEDIA_TYPE* pmt) = 0;
    /*
     * The width (the pitch, in pixels) and the height of the renderer's last
     * accepted pitch proposal on this output connection. Either pointer may
     * be null. E_FAIL and nothing written while none is known, or when both
     * pointers are null.
     */
    virtual HRESULT STDMETHODCALLTYPE GetRendererFrameSize(LONG* plPitch, LONG* plHeight) = 0;
};

/*
 * IVLStatus: the delay line's settings and the copy flags.
 * Thread-safe; may be called at any time from any thread, also from inside
 * a renderer's Receive while another thread stops or reconnects the graph.
 * A change made while streaming applies from the next frame.
 */
struct
#ifdef _MSC_VER
    __declspec(uuid("8D69F388-7DC9-4DAA-9A35-A5CC3E309887")) __declspec(novtable)
#endif
    IVLStatus : public IUnknown {
    /*
     * Copies the item dwItems selects into pData when *pcbData is its exact
     * size (QUEUE_SETTINGS: 12, copy flags: 4); otherwise leaves pData alone.
     * S_OK, or E_POINTER for a null pointer. Works in any state.
     */
    virtual HRESULT STDMETHODCALLTYPE GetStatus(void* pData, SIZE_T* pcbData, DWORD dwItems) = 0;
    /*
     * Writes the selected item when cbData is its exact size. Needs the input
     * pin connected (VFW_E_NOT_CONNECTED). A QUEUE_SETTINGS write that leaves
     * an invalid pair, or whose resizing of the private buffers fails, gets
     * E_INVALIDARG and the previous settings stay, with the line they ran
     * with. S_OK with a positive count leaves a line that delivers. A new
     * buffer count keeps the frames held (the buffers change in place). Any
     * copy-flags value is taken.
     */
    virtual HRESULT STDMETHODCALLTYPE SetStatus(const void* pData, SIZE_T cbData, DWORD dwItems) = 0;
    /* Not implemented: E_NOTIMPL. */
    virtual HRESULT STDMETHODCALLTYPE Reserved(void) = 0;
};

/*
 * IStrandelStats: what the filter did with the frames.
 * Thread-safe; may be called at any time, from any thread (inside a
 * renderer's Receive too).
 */
struct
#ifdef _MSC_VER
    __declspec(uuid("B534EA02-CF1E-4A90-8C69-7A4A68F40BD6")) __declspec(novtable)
#endif
    IStrandelStats : public IUnknown {
    /*
     * Fills *pStats (see STRANDEL_STATS) up to pStats->cbSize bytes. S_OK,
     * E_POINTER, or E_INVALIDARG when cbSize is below the first version's
     * size (nothing written).
     */
    virtual HRESULT STDMETHODCALLTYPE GetStats(STRANDEL_STATS* pStats) = 0;
};

/*
 * IStrandelDelay: the delay in time, and the memory the line may take.
 * The same delay as IVLStatus's, seen in time: setting either replaces the
 * other, and reading either tells the delay in force. Thread-safe; may be
 * called at any time from any thread, also from inside a renderer's Receive.
 */
struct
#ifdef _MSC_VER
    __declspec(uuid("FDEB750F-1DA1-4725-8B8D-1DAB97121B53")) __declspec(novtable)
#endif
    IStrandelDelay : public IUnknown {
    /*
     * Holds each frame until a frame arrives whose start time is at least
     * llDelay (100 ns units) later; frames without time stamps are spaced by
     * the type's AvgTimePerFrame. Works in any state, live while running: the
     * frames held stay. Set before the input connects, it is put in force
     * when it does. 0 is no delay. E_INVALIDARG for a negative delay or one
     * over an hour; STRANDEL_E_OVER_BUDGET when its buffers would exceed the
     * memory budget; VFW_E_SAMPLE_TIME_NOT_SET when the frames carry no time
     * and the type no frame rate; E_OUTOFMEMORY when the buffers cannot be
     * had. On any failure the settings in force stay, with their line.
     */
    virtual HRESULT STDMETHODCALLTYPE SetDelayTime(LONGLONG llDelay) = 0;
    /*
     * The delay in force in 100 ns: S_OK when it was set in time; S_FALSE
     * when it was set in frames (*pllDelay their span at the type's
     * AvgTimePerFrame, 0 when unknown). E_POINTER.
     */
    virtual HRESULT STDMETHODCALLTYPE GetDelayTime(LONGLONG* pllDelay) = 0;
    /*
     * The most memory, in bytes, a delay in time may keep in private buffers
     * (default: 512 MiB in the 64-bit module, 256 MiB in the 32-bit one).
     * E_INVALIDARG for 0 or less; STRANDEL_E_OVER_BUDGET when the delay in
     * time in force needs more (nothing changes).
     */
    virtual HRESULT STDMETHODCALLTYPE SetMemoryBudget(LONGLONG cbBudget) = 0;
    /* The budget in bytes. E_POINTER. */
    virtual HRESULT STDMETHODCALLTYPE GetMemoryBudget(LONGLONG* pcbBudget) = 0;
};

#else  /* C, or C++ with CINTERFACE */

typedef struct IStrandel IStrandel;
typedef struct IVLStatus IVLStatus;
typedef struct IStrandelStats IStrandelStats;
typedef struct IStrandelDelay IStrandelDelay;

typedef struct IStrandelVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IStrandel* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IStrandel* This);
    ULONG(STDMETHODCALLTYPE* Release)(IStrandel* This);
    /* See the C++ declaration above for each method's contract. */
    HRESULT(STDMETHODCALLTYPE* SetOutputMediaType)(IStrandel* This, const AM_MEDIA_TYPE* pmt);
    HRESULT(STDMETHODCALLTYPE* GetRendererFrameSize)(IStrandel* This, LONG* plPitch,
                                                     LONG* plHeight);
} IStrandelVtbl;

struct IStrandel {
    const IStrandelVtbl* lpVtbl;
};

typedef struct IVLStatusVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IVLStatus* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IVLStatus* This);
    ULONG(STDMETHODCALLTYPE* Release)(IVLStatus* This);
    HRESULT(STDMETHODCALLTYPE* GetStatus)(IVLStatus* This, void* pData, SIZE_T* pcbData,
                                          DWORD dwItems);
    HRESULT(STDMETHODCALLTYPE* SetStatus)(IVLStatus* This, const void* pData, SIZE_T cbData,
                                          DWORD dwItems);
    HRESULT(STDMETHODCALLTYPE* Reserved)(IVLStatus* This);
} IVLStatusVtbl;

struct IVLStatus {
    const IVLStatusVtbl* lpVtbl;
};

typedef struct IStrandelStatsVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IStrandelStats* This, REFIID riid,
                                               void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IStrandelStats* This);
    ULONG(STDMETHODCALLTYPE* Release)(IStrandelStats* This);
    HRESULT(STDMETHODCALLTYPE* GetStats)(IStrandelStats* This, STRANDEL_STATS* pStats);
} IStrandelStatsVtbl;

struct IStrandelStats {
    const IStrandelStatsVtbl* lpVtbl;
};

typedef struct IStrandelDelayVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IStrandelDelay* This, REFIID riid,
                                               void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IStrandelDelay* This);
    ULONG(STDMETHODCALLTYPE* Release)(IStrandelDelay* This);
    HRESULT(STDMETHODCALLTYPE* SetDelayTime)(IStrandelDelay* This, LONGLONG llDelay);
    HRESULT(STDMETHODCALLTYPE* GetDelayTime)(IStrandelDelay* This, LONGLONG* pllDelay);
    HRESULT(STDMETHODCALLTYPE* SetMemoryBudget)(IStrandelDelay* This, LONGLONG cbBudget);
    HRESULT(STDMETHODCALLTYPE* GetMemoryBudget)(IStrandelDelay* This, LONGLONG* pcbBudget);
} IStrandelDelayVtbl;

struct IStrandelDelay {
    const IStrandelDelayVtbl* lpVtbl;
};

#define IStrandel_QueryInterface(p, a, b) (p)->lpVtbl->QueryInterface(p, a, b)
#define IStrandel_AddRef(p) (p)->lpVtbl->AddRef(p)
#define IStrandel_Release(p) (p)->lpVtbl->Release(p)
#define IStrandel_SetOutputMediaType(p, a) (p)->lpVtbl->SetOutputMediaType(p, a)
#define IStrandel_GetRendererFrameSize(p, a, b) (p)->lpVtbl->GetRendererFrameSize(p, a, b)

#define IVLStatus_QueryInterface(p, a, b) (p)->lpVtbl->QueryInterface(p, a, b)
#define IVLStatus_AddRef(p) (p)->lpVtbl->AddRef(p)
#define IVLStatus_Release(p) (p)->lpVtbl->Release(p)
#define IVLStatus_GetStatus(p, a, b, c) (p)->lpVtbl->GetStatus(p, a, b, c)
#define IVLStatus_SetStatus(p, a, b, c) (p)->lpVtbl->SetStatus(p, a, b, c)
#define IVLStatus_Reserved(p) (p)->lpVtbl->Reserved(p)

#define IStrandelStats_QueryInterface(p, a, b) (p)->lpVtbl->QueryInterface(p, a, b)
#define IStrandelStats_AddRef(p) (p)->lpVtbl->AddRef(p)
#define IStrandelStats_Release(p) (p)->lpVtbl->Release(p)
#define IStrandelStats_GetStats(p, a) (p)->lpVtbl->GetStats(p, a)

#define IStrandelDelay_QueryInterface(p, a, b) (p)->lpVtbl->QueryInterface(p, a, b)
#define IStrandelDelay_AddRef(p) (p)->lpVtbl->AddRef(p)
#define IStrandelDelay_Release(p) (p)->lpVtbl->Release(p)
#define IStrandelDelay_SetDelayTime(p, a) (p)->lpVtbl->SetDelayTime(p, a)
#define IStrandelDelay_GetDelayTime(p, a) (p)->lpVtbl->GetDelayTime(p, a)
#define IStrandelDelay_SetMemoryBudget(p, a) (p)->lpVtbl->SetMemoryBudget(p, a)
#define IStrandelDelay_GetMemoryBudget(p, a) (p)->lpVtbl->GetMemoryBudget(p, a)

#endif  /* C layout */

/*
 * IStrandelFormats: which formats the input takes besides YUY2 and YV12.
 * Off by default: a filter nobody has told otherwise takes YUY2 and YV12
 * alone. The formats are never converted; each is copied in its own layout.
 * Thread-safe; may be called at any time from any thread.
 */

/* {071B4B39-02B5-445F-9A28-0905851406FD}: IStrandelFormats. */
DEFINE_GUID(IID_IStrandelFormats,
            0x071b4b39, 0x02b5, 0x445f, 0x9a, 0x28, 0x09, 0x05, 0x85, 0x14, 0x06, 0xfd);

/* Bits of the input-formats word. YUY2 and YV12 are always taken. */
#define STRANDEL_FORMAT_NV12  0x00000001UL /* luma, then interleaved U/V rows */
#define STRANDEL_FORMAT_UYVY  0x00000002UL /* packed 4:2:2, laid out as YUY2 */
#define STRANDEL_FORMAT_I420  0x00000004UL /* I420 and IYUV: YV12 with U before V */
#define STRANDEL_FORMAT_RGB32 0x00000008UL /* BI_RGB, 32 bits; biHeight's sign is the orientation */

#if defined(__cplusplus) && !defined(CINTERFACE)

struct
#ifdef _MSC_VER
    __declspec(uuid("071B4B39-02B5-445F-9A28-0905851406FD")) __declspec(novtable)
#endif
    IStrandelFormats : public IUnknown {
    /*
     * Sets which STRANDEL_FORMAT_* formats the input takes from its next
     * connection on. S_OK; E_INVALIDARG for a bit not defined above, and
     * VFW_E_ALREADY_CONNECTED for a change while the input is connected
     * (disconnect it first); a refused call changes nothing.
     */
    virtual HRESULT STDMETHODCALLTYPE SetInputFormats(DWORD dwFormats) = 0;
    /* The STRANDEL_FORMAT_* bits in force. S_OK, or E_POINTER. */
    virtual HRESULT STDMETHODCALLTYPE GetInputFormats(DWORD* pdwFormats) = 0;
};

#else  /* C, or C++ with CINTERFACE */

typedef struct IStrandelFormats IStrandelFormats;

typedef struct IStrandelFormatsVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IStrandelFormats* This, REFIID riid,
                                               void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IStrandelFormats* This);
    ULONG(STDMETHODCALLTYPE* Release)(IStrandelFormats* This);
    HRESULT(STDMETHODCALLTYPE* SetInputFormats)(IStrandelFormats* This, DWORD dwFormats);
    HRESULT(STDMETHODCALLTYPE* GetInputFormats)(IStrandelFormats* This, DWORD* pdwFormats);
} IStrandelFormatsVtbl;

struct IStrandelFormats {
    const IStrandelFormatsVtbl* lpVtbl;
};

#define IStrandelFormats_QueryInterface(p, a, b) (p)->lpVtbl->QueryInterface(p, a, b)
#define IStrandelFormats_AddRef(p) (p)->lpVtbl->AddRef(p)
#define IStrandelFormats_Release(p) (p)->lpVtbl->Release(p)
#define IStrandelFormats_SetInputFormats(p, a) (p)->lpVtbl->SetInputFormats(p, a)
#define IStrandelFormats_GetInputFormats(p, a) (p)->lpVtbl->GetInputFormats(p, a)

#endif  /* IStrandelFormats */

#endif  /* STRANDEL_PUBLIC_H */
