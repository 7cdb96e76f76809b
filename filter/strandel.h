// CStrandel: a one-in, one-out video filter that sits just upstream of a
// renderer.
//
// It serves three uses:
//   - pass-through (delay 0): each YUY2 or YV12 frame is copied straight into
//     the renderer's buffer, its rows laid out at the pitch the renderer
//     announced through QueryAccept;
//   - delay line (delay D > 0): each frame is written once into a buffer
//     of the renderer's, at its pitch, and held there until it is due
//     (one_copy_line.cpp); where the renderer's buffers cannot serve, into a
//     buffer of a private allocator and copied again when due. Either way
//     the upstream buffer goes back at once, and the frame comes out D
//     frames later, with its own properties;
//   - delay in time (IStrandelDelay): each frame is held until one arrives
//     whose start time is the delay later, in buffers that follow the delay
//     and the frame size within a memory budget, changed live;
//   - run-time control through IStrandel (output type, renderer frame size),
//     IVLStatus (delay, buffer count, copy flags), IStrandelDelay,
//     IStrandelFormats (the formats the input takes beside YUY2 and YV12)
//     and IStrandelStats.
//
// Files: strandel.cpp (identity, creation, pins), negotiation.cpp (media
// types, buffer sizes), copy_sample.cpp (one frame and its properties),
// delay_line.cpp (the frame path, the private allocator, the stream and
// connection hooks), one_copy_line.cpp (frames held in the renderer's
// buffers), format_change.cpp (types that change while streaming),
// renderer_pitch.cpp (the renderer's pitch proposals, IStrandel),
// settings.cpp (IVLStatus), time_delay.cpp (IStrandelDelay, the line held
// by time), delay_clock.* (which frame is due, when), held_frames.* (the
// frames held and their keys), statistics.cpp (IStrandelStats),
// property_pages.cpp (the page's class), persistence.cpp (IPersistStream),
// input_formats.cpp (IStrandelFormats); formats.h is the table of formats.
//
// Lock order, outermost first; a thread holding one takes only later ones
// (or one it already holds):
//   m_csFilter  (base: state changes, connection; both pins' lock)
//   m_csReceive (base: around Receive, EndOfStream and the draining of the
//                line on the streaming thread)
//   m_csQueue   (the delay line, its settings, the copy flags, the recorded
//                types and connection state)
//   m_csAllocator (the private allocator and its commit state)
// m_csQueue and m_csAllocator are never held across a call out of the
// filter other than to a sample or to the private allocator (which never
// waits). Releasing a renderer's buffer is such a call (it goes back into
// the renderer's allocator): one the line lets go of under m_csQueue is
// retired (m_Retired) and released once the lock is left (ReleaseRetired).
// So IStrandel, IVLStatus and IStrandelStats, which take only these
// two, can be called from any thread, inside a renderer's Receive too,
// while another thread stops, flushes or reconnects the filter. The base's
// leaf locks (m_csPins, the pins' m_csConnection, m_csInfo) come after all
// of these.
#pragma once

#include <atomic>

#include "base/memalloc.h"
#include "base/transform.h"
#include "filter/delay_clock.h"
#include "filter/held_frames.h"
#include "filter/statistics.h"
#include "include/strandel.h"

class CStrandel;

class CStrandelInputPin : public CTransformInputPin {
public:
    CStrandelInputPin(CStrandel* pOwner, HRESULT* phr);
    ~CStrandelInputPin() override;

    // Upstream, connecting (filter lock): records the allocator, and tells
    // the filter what it was granted (the private buffers follow it).
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Upstream, connecting: no requirements (E_NOTIMPL).
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Streaming thread: under m_csReceive, the pin's state checks, then the
    // filter's Receive, which judges a type the sample carries itself.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Upstream, any thread, no lock: a type the input could take now.
    // Stopped: what a reconnection with it would get. Paused or running, a
    // type of another geometry only when the filter can follow the change
    // (format_change.cpp).
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;

private:
    CCritSec m_csPin;          // the pin's own lock; only the constructor takes it
    CStrandel* const m_pOwner; // the filter that made the pin
};

class CStrandelOutputPin : public CTransformOutputPin {
public:
    CStrandelOutputPin(CStrandel* pOwner, HRESULT* phr);
    ~CStrandelOutputPin() override;

    // Connecting (filter lock held): the candidate must describe the input's
    // picture. negotiation.cpp.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // The renderer, any thread, no lock: a pitch proposal for the picture
    // the filter delivers is taken for the following frames (S_OK); any
    // other proposal is refused (S_FALSE). E_POINTER. negotiation.cpp.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    // Connecting (filter lock held): any earlier pitch forgotten, then the
    // base's completion (the filter's hook, then the allocator, while which
    // a renderer may propose its pitch); once that succeeds the connection
    // is made and the filter records its type.
    HRESULT CompleteConnect(IPin* pReceivePin) override;

private:
    CCritSec m_csPin;    // the pin's own lock; only the constructor takes it
    CStrandel* m_pOwner; // the filter that made the pin; set under m_csPin
};

class CStrandel : public CTransformFilter,
                  public IStrandel,
                  public IVLStatus,
                  public IStrandelStats,
                  public IStrandelFormats,
                  public IStrandelDelay,
                  public ISpecifyPropertyPages,
                  public IPersistStream {
public:
    // The factory's creation function. outer: the controlling unknown, or
    // null. Returns the filter with no reference taken, or null with
    // E_OUTOFMEMORY in *phr (phr may be null) when it or its private
    // allocator cannot be made.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    // Last Release: drops the held frames, then the private allocator; the
    // base then deletes the pins.
    ~CStrandel() override;

    DECLARE_IUNKNOWN
    // IStrandel, IVLStatus, IStrandelStats, IStrandelDelay, ISpecifyPropertyPages,
    // IPersistStream, then the base filter's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The first GetPin on any thread, m_csPins held: makes both pins.
    HRESULT CreatePins() override;
    // No setup data: the module registers the filter.
    const AMOVIESETUP_FILTER* GetSetupData() override;

    // --- negotiation.cpp; pure checks, any thread ---
    // A video type with a complete video header of a format the table
    // lists and the filter has on (m_dwInputFormats).
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    // Both types acceptable, and mtOut describes mtIn's picture (same
    // compression, frame height, visible rectangle, aspect ratio and
    // interlacing; video_header.h); its pitch may be wider.
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    // Connecting the output, filter lock held: buffers for one frame of the
    // agreed type, at least two, and never less than the renderer asks;
    // D more than that asked first for a line of D frames held in them
    // (one_copy_line.cpp), and what the allocator grants of those kept.
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
    // Any thread (the output's type enumerator): what the output proposes.
    // Takes m_csQueue.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Connecting, filter lock held: records the input's type (m_csQueue).
    // The output's is recorded only once its connection is made.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;

    // --- delay_line.cpp ---
    // Streaming thread, m_csReceive held: one frame through the line; see
    // the file's opening comment. Takes m_csQueue for the line's step and
    // for the copy; delivers with no lock of ours but m_csReceive.
    HRESULT Receive(IMediaSample* pSample) override;
    // Streaming thread, m_csReceive held: the frames held go out in order,
    // then end of stream passes on.
    HRESULT EndOfStream() override;
    // Flushing thread (upstream's), filter lock held: the flush passes
    // downstream and the held frames are released, not delivered.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    // Streaming thread, no lock: the frames held go out before a new
    // segment passes on (takes m_csReceive to drain them).
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // Graph thread, m_csFilter and m_csReceive held: empty the line.
    // Starting, the renderer's buffers are asked for again when the line
    // now holds more frames than they were agreed for.
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    // Graph thread: the base's Stop, with every renderer buffer the line
    // holds released before the output's allocator is decommitted (an
    // allocator may wait for its buffers there). Takes m_csFilter, then
    // m_csReceive once upstream has let go, as the base's does.
    STDMETHODIMP Stop() override;
    // Graph thread, m_csFilter held: record the connection state the other
    // threads read, and keep the private allocator fit for the input's
    // frames. S_OK, or VFW_E_TYPE_NOT_ACCEPTED for an input whose format
    // was turned off while it connected (the connection is then undone).
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;

    // --- strandel.cpp: fixed answers ---
    // Renderer's thread: every quality message goes on (S_FALSE), to a sink
    // set with SetSink or else upstream.
    HRESULT AlterQuality(Quality q) override;
    // Connecting: any peer (S_OK).
    HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin) override;

    // IStrandel (renderer_pitch.cpp). Any thread; m_csQueue.
    STDMETHODIMP SetOutputMediaType(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetRendererFrameSize(LONG* plPitch, LONG* plHeight) override;

    // IVLStatus (settings.cpp). Any thread; m_csQueue, m_csAllocator.
    STDMETHODIMP GetStatus(void* pData, SIZE_T* pcbData, DWORD dwItems) override;
    STDMETHODIMP SetStatus(const void* pData, SIZE_T cbData, DWORD dwItems) override;
    STDMETHODIMP Reserved() override;

    // IStrandelStats (statistics.cpp). Any thread; takes m_csQueue briefly.
    STDMETHODIMP GetStats(STRANDEL_STATS* pStats) override;

    // IStrandelFormats (input_formats.cpp). Any thread; a write takes
    // m_csQueue, a read no lock.
    STDMETHODIMP SetInputFormats(DWORD dwFormats) override;
    STDMETHODIMP GetInputFormats(DWORD* pdwFormats) override;

    // IStrandelDelay (time_delay.cpp). Any thread; m_csQueue, m_csAllocator.
    STDMETHODIMP SetDelayTime(LONGLONG llDelay) override;
    STDMETHODIMP GetDelayTime(LONGLONG* pllDelay) override;
    STDMETHODIMP SetMemoryBudget(LONGLONG cbBudget) override;
    STDMETHODIMP GetMemoryBudget(LONGLONG* pcbBudget) override;

    // The longest delay in time taken: an hour.
    static constexpr REFERENCE_TIME kMaxDelayTime = 36000000000LL;
    // The memory a delay in time may take until the caller says otherwise:
    // a quarter of a 32-bit process's address space; twice that for 64-bit.
    static constexpr LONGLONG kDefaultMemoryBudget =
        sizeof(void*) == 8 ? (LONGLONG{512} << 20) : (LONGLONG{256} << 20);

    // ISpecifyPropertyPages (property_pages.cpp). Any thread, no lock: the
    // one page, CLSID_StrandelPropertyPage, in a CoTaskMemAlloc'd array.
    // S_OK, E_POINTER, or E_OUTOFMEMORY with the array empty.
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // IPersist (through IBaseFilter and IPersistStream): CLSID_Strandel.
    STDMETHODIMP GetClassID(CLSID* pClsID) override;
    // IPersistStream (persistence.cpp): the buffer count, the delay, the
    // copy flags and the input formats as a small versioned record. Any thread; m_csQueue, and
    // Load, when the input is connected, what SetStatus takes. The stream is
    // read or written outside the locks.
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* pStm) override;
    STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override;

    // --- plain members ---
    // The pairs the delay line can run with and never wait for a buffer:
    // 0 <= delay, and delay < buffer count unless the delay is 0.
    static bool ValidQueuePair(LONG bufferCount, LONG delay) {
        if (bufferCount < 0 || delay < 0) return false;
        return delay == 0 || delay < bufferCount;
    }
    // Empties the line, then sizes the private allocator for m_lBufferCount
    // buffers that hold one input frame each, and commits it. Any thread;
    // takes m_csQueue, m_csAllocator. S_OK, VFW_E_NOT_CONNECTED, E_FAIL or
    // the allocator's failure (then it is left decommitted).
    HRESULT SetupPrivateAllocator();
    // Releases every held frame undelivered, counting each as dropped for
    // `cause`. Takes m_csQueue.
    void FlushQueue(DropCause cause = DropCause::LineEmptied);
    // The delivery copy: the frame's pixels at `stride` pixels (0: the
    // output type's biWidth), then its properties as m_dwCopyFlags say.
    // Caller holds m_csQueue. S_OK, E_POINTER, or CopyFrame's failure (then
    // nothing is transferred), or E_UNEXPECTED when the source answers a
    // flag query with neither S_OK nor S_FALSE (the pixels are written).
    HRESULT CopySample(IMediaSample* pSrc, IMediaSample* pDst, LONG stride);
    // The pixels alone, checked against both buffers: VFW_E_BUFFER_OVERFLOW
    // for a frame that does not fit the destination, VFW_E_BUFFER_UNDERFLOW
    // for a source whose data length is not that of its frame (packed, or
    // rows padded to 4 bytes), E_UNEXPECTED for one that cannot be copied
    // (no video header, a pitch below the width, a short source buffer, no
    // buffer), and nothing written. Caller holds m_csQueue.
    HRESULT CopyFrame(IMediaSample* pSrc, IMediaSample* pDst, LONG stride);

private:
    friend class CStrandelInputPin;
    friend class CStrandelOutputPin;
    friend class StrandelProbe;  // tests: reads the private allocator's state

    // A frame taken from the line, and where its bytes lie: pitch 0, a
    // private copy in the input's layout; else a renderer buffer laid out
    // at that pitch, to be delivered as it is.
    struct TakenFrame {
        ComPtr<IMediaSample> sample;  // null: none
        LONG pitch = 0;
    };
    // What one step of the line did with the arriving frame.
    struct Step {
        TakenFrame due;         // the frame to deliver now, or none
        bool dropped = false;   // a frame was lost (not merely held)
        // The arriving frame is to be written into a renderer buffer and
        // held, before `due` goes out (HoldInRenderer).
        bool holdInRenderer = false;
    };

    CStrandel(LPUNKNOWN outer, HRESULT* phr);

    // --- the frame path (delay_line.cpp) ---
    // Caller holds m_csQueue: the line's step for pIn, whose key is `key`.
    Step Advance(IMediaSample* pIn, REFERENCE_TIME key);
    // Streaming thread, m_csReceive held, m_csQueue not: what a step left
    // to do, outside the lock: pIn held in a renderer buffer if the step
    // chose so, then `step.due` delivered. The delivery's answer.
    HRESULT FinishStep(const Step& step, IMediaSample* pIn, REFERENCE_TIME key, uint32_t flushes);
    // Caller holds m_csQueue: places pIn on the line's clock, moving the
    // held keys when its stamps went back.
    Placement PlaceArriving(IMediaSample* pIn);

    // --- the line held by time (time_delay.cpp) ---
    // Streaming thread, m_csReceive held, m_csQueue not: `due` (the first
    // frame due, taken with the placing, or null) and the others due go out
    // in order, then pIn is held (or, not placed, passes through).
    HRESULT ReceiveInTime(IMediaSample* pIn, const Placement& at, TakenFrame due,
                          uint32_t flushes);
    // Caller holds m_csQueue: the oldest held frame when it is due for a
    // frame placed `at` (all are due for one that could not be placed).
    TakenFrame TakeDue(const Placement& at);
    // Caller holds m_csQueue: pIn copied into a private buffer and held with
    // `key`; under a delay in time the line grows within the budget when no
    // buffer is free. Counts a drop and answers false when it cannot be held.
    bool HoldPrivately(IMediaSample* pIn, REFERENCE_TIME key);
    // Caller holds m_csQueue: one more step of buffers within the budget.
    bool GrowLineInTime();
    // Caller holds m_csQueue, the input connected: the line set up for a
    // delay of `delay` in time, keeping the frames held. S_OK,
    // VFW_E_SAMPLE_TIME_NOT_SET, STRANDEL_E_OVER_BUDGET or E_OUTOFMEMORY;
    // on a failure nothing changed.
    HRESULT PutTimeDelayInForce(REFERENCE_TIME delay);
    // Caller holds m_csQueue: `count` private buffers, the frames held kept
    // (set up afresh, emptied, when the line has none that fit). S_OK or
    // E_OUTOFMEMORY (the old line stays).
    HRESULT ResizeLine(LONG count);
    // Caller holds m_csAllocator: the line runs with buffers that fit the
    // input's frames, so a new count is had in place.
    bool LineResizesInPlace() const;
    // Caller holds m_csQueue: bytes one private buffer takes.
    int64_t PrivateBufferBytes();
    // Caller holds m_csQueue: the delay in force in frames, as IVLStatus
    // reads it.
    LONG FrameDelayInForce() const;
    // Caller holds m_csQueue.
    bool TimeDelayInForce() const { return m_rtDelay > 0 && !m_bTimePending; }
    // The input connected: a delay set in time goes in force for its frames,
    // or stays pending. Caller holds m_csQueue.
    void ApplyTimeDelayOnConnect();
    // Caller holds m_csQueue: the delay's fields of the statistics.
    void FillDelayStats(STRANDEL_STATS* stats);
    // A frame went out of the line `late` after the frame it went out with,
    // `frames` frames before it (for the statistics).
    void NoteHeld(REFERENCE_TIME late, LONG frames);
    // A private buffer holding pIn's frame and all its own properties, or
    // null with the reason. Caller holds m_csQueue; takes m_csAllocator.
    ComPtr<IMediaSample> PrivateCopyOf(IMediaSample* pIn, DropCause* why);
    // Streaming thread, m_csReceive held, m_csQueue not: takes a renderer
    // buffer, copies `due` into it and delivers it. `arriving` (may be
    // null) is the frame that came in with this step, whose times a
    // delivery under STRANDEL_COPY_PIXELS_ONLY keeps. `flushes` is
    // m_uFlushes when the step began: a flush since then releases `due`
    // instead. Renderer's answer, or S_OK for a frame dropped (it could
    // not be written, or a flush overtook it).
    HRESULT DeliverFrame(IMediaSample* due, IMediaSample* arriving, uint32_t flushes);
    // Streaming thread, m_csReceive held: delivers every held frame in
    // order; when the renderer stops taking them, drops the rest.
    void DrainHeld();

    // --- frames held in the renderer's buffers (one_copy_line.cpp) ---
    // Caller holds m_csQueue: the pitch frames are written at now (the
    // renderer's, else the output type's biWidth), and the one the renderer
    // reads an untyped frame at.
    LONG PitchInForce() const;
    LONG ViewPitch() const;
    // Caller holds m_csQueue: a frame written at `stride` (0: the output
    // type's biWidth) goes out in `out`, which carries a layout when
    // `typed`. Untyped at a pitch the renderer does not read, it is given
    // the layout; either way the renderer reads the stride from then on.
    void ShowLayout(IMediaSample* out, bool typed, LONG stride);
    // Caller holds m_csQueue: whether the arriving frame may be held in a
    // renderer buffer, the head going out first when `headGoes`. Leaves the
    // renderer the buffers a steady line needs it to have (see the file).
    bool RendererCanHold(bool headGoes);
    // Streaming thread, m_csReceive held, m_csQueue not: pIn written once,
    // at the pitch in force, into a renderer buffer asked for without
    // waiting, and held with `key`; else (no free buffer, another layout,
    // a copy refused) held in a private copy. S_OK.
    HRESULT HoldInRenderer(IMediaSample* pIn, REFERENCE_TIME key, uint32_t flushes);
    // Streaming thread, m_csQueue not held: `due` out of the line to the
    // renderer, by the road its bytes need (DeliverFrame, DeliverInPlace).
    HRESULT DeliverTaken(const TakenFrame& due, IMediaSample* arriving, uint32_t flushes);
    // Streaming thread, m_csQueue not held: a renderer buffer held at
    // `pitch` delivered as it is, with the properties the copy flags give
    // it now; laid out again first through a private copy when another
    // pitch rules. DeliverFrame's answers.
    HRESULT DeliverInPlace(IMediaSample* due, LONG pitch, IMediaSample* arriving, uint32_t flushes);
    // Caller holds m_csQueue: a private copy, in the input's layout, of a
    // frame held at `pitch` in a renderer buffer, with all its properties;
    // null when no private buffer is free. Takes m_csAllocator.
    ComPtr<IMediaSample> RelaidCopyOf(IMediaSample* held, LONG pitch);
    // Caller holds m_csQueue: the way the line holds frames now
    // (STRANDEL_LINE_*), traced with `why` when it changes.
    void NoteLineMode(DWORD mode, const char* why, long detail);
    // Caller holds m_csQueue: a renderer buffer the line lets go of, kept
    // for ReleaseRetired.
    void Retire(IMediaSample* sample);
    // Any thread, m_csQueue not held: releases the retired buffers.
    void ReleaseRetired();
    // Caller holds m_csQueue: the most frames the line holds at once with
    // the settings in force, as the renderer's buffers are asked for.
    LONG HoldCapacity() const;
    // Graph thread, stopped or starting, m_csFilter held: the renderer's
    // allocator sized again for HoldCapacity() when it was agreed for fewer.
    void ResizeRendererBuffers();
    // Releases the retired buffers when it goes out of scope: declared
    // before a scope's lock, it runs after the lock is left.
    class RetiredRelease {
    public:
        explicit RetiredRelease(CStrandel* filter) : m_filter(filter) {}
        ~RetiredRelease() { m_filter->ReleaseRetired(); }
        RetiredRelease(const RetiredRelease&) = delete;
        RetiredRelease& operator=(const RetiredRelease&) = delete;

    private:
        CStrandel* const m_filter;
    };
    // A frame was lost on the streaming thread: the next delivery says so,
    // and the graph hears of it once (EC_QUALITY_CHANGE) until the next Pause.
    void NoteSkipped();
    // The queue settings part of SetStatus (and of a loaded record): the
    // fields dwMask names, checked as a pair, the private line set up for
    // them; on a refusal (E_INVALIDARG) the old pair and its line stay.
    // Takes m_csQueue, m_csAllocator; the input must be connected.
    HRESULT WriteQueueSettings(const QUEUE_SETTINGS& record);
    // The delivery copy's properties, after CopyFrame wrote the pixels of
    // pSrc into pDst at `stride`. S_OK, or E_UNEXPECTED for a flag query
    // the source answers with neither S_OK nor S_FALSE (the transfer stops
    // there). Caller holds m_csQueue.
    HRESULT TransferDeliveryProperties(IMediaSample* pSrc, IMediaSample* pDst, LONG stride);
    // The properties a frame keeps in a private buffer: all of its own.
    void CopyOwnProperties(IMediaSample* pSrc, IMediaSample* pDst, LONG length);
    // The data length of the input's frame laid out at `pitch` in pDst (at
    // most its size). Caller holds m_csQueue.
    LONG LaidOutLengthIn(IMediaSample* pDst, LONG pitch);
    // What the delivered sample takes when the copy flags keep the arriving
    // frame's times (as the base's InitializeOutputSample gives them).
    void StampArriving(IMediaSample* arriving, IMediaSample* out);

    // --- the private allocator (delay_line.cpp); m_csQueue and m_csAllocator held ---
    bool PrivateLineReady() const;
    void DecommitPrivate();
    // A new, unsized private allocator in place of one that still has a
    // buffer out. S_OK or E_OUTOFMEMORY (the old one stays).
    HRESULT ReplacePrivateAllocator();
    // Bytes one input frame needs in a private buffer (m_mtInput); above
    // INT32_MAX for a frame no buffer can hold.
    int64_t InputFrameBytes() const;

    // --- connection state (delay_line.cpp, negotiation.cpp) ---
    // The output pin's connection is being completed (filter lock held):
    // forgets any pitch from before it.
    void BeginOutputConnection();
    // The output pin's connection was made with `type` (filter lock held).
    void RecordOutputConnection(const CMediaType& type);
    // What the upstream allocator granted (NotifyAllocator, filter lock held).
    void RecordUpstreamAllocator(IMemAllocator* pAllocator);
    // Caller holds m_csQueue: pmt is a pitch proposal for the picture the
    // filter delivers.
    bool IsPitchProposal(const AM_MEDIA_TYPE& pmt) const;
    // Caller holds m_csQueue: the type a renderer put on a buffer it handed
    // out. The same picture at a pitch: that pitch rules from this frame on
    // (S_OK). Another picture: VFW_E_INVALIDMEDIATYPE, the frame is not
    // written into it.
    HRESULT FollowSampleLayout(const AM_MEDIA_TYPE& layout);
    // Writes the renderer's frame size (pitch, height); 0, 0 forgets it.
    void SetRendererFrameSize(LONG pitch, LONG height);

    // --- saved settings (persistence.cpp) ---
    struct Settings {
        LONG bufferCount;
        LONG delay;
        DWORD copyFlags;
        LONGLONG delayTime;     // 0: the delay is in frames
        LONGLONG memoryBudget;
        DWORD inputFormats;     // in force at once (not kept pending for the input)
        bool operator==(const Settings& o) const {
            return bufferCount == o.bufferCount && delay == o.delay && copyFlags == o.copyFlags &&
                   delayTime == o.delayTime && memoryBudget == o.memoryBudget &&
                   inputFormats == o.inputFormats;
        }
    };
    // Caller holds m_csQueue: what a Save writes now (loaded settings still
    // waiting for the input, else those in force).
    Settings SettingsToSave() const;
    // Caller holds m_csQueue, the input connected: puts s in force as
    // SetStatus would. S_OK or E_INVALIDARG (then nothing changed).
    HRESULT ApplySettings(const Settings& s);
    // The input connected: loaded settings waiting for it go in force.
    // Caller holds m_csQueue.
    void ApplyPendingSettings();

    // --- the formats the input takes (input_formats.cpp) ---
    // Caller holds m_csQueue: puts `formats` in force unless the input is
    // connected. S_OK, E_INVALIDARG (an unknown bit) or
    // VFW_E_ALREADY_CONNECTED, then nothing changed.
    HRESULT WriteInputFormats(DWORD formats);
    // Whether the header's format is one the input takes now. No lock.
    bool TakesInputFormat(const BITMAPINFOHEADER& bih) const;

    // --- types that change while streaming (format_change.cpp) ---
    // Streaming thread, m_csReceive held: a sample carrying a new type.
    // S_OK (no change, or the change was followed: the held frames went out
    // first and the new type rules from this frame on), or
    // VFW_E_INVALIDMEDIATYPE (refused; nothing changed).
    HRESULT FollowFormatChange(IMediaSample* pIn);
    // Any thread, no lock held: whether the input could take mt now, in
    // the state the filter is in.
    bool AcceptsInputType(const CMediaType& mt);
    // Caller holds m_csQueue: the first frame after a followed change goes
    // out with the new output type on it, at the pitch it was written at.
    void AnnounceOutputType(IMediaSample* out, LONG stride);
    // Whether a change to `input` can be followed, and the output type the
    // renderer accepted for it. Asks the renderer; no lock held.
    bool PlanFormatChange(const CMediaType& input, CMediaType* output);

    CCritSec m_csQueue;  // see the lock order above
    // The renderer's last accepted proposal (pitch in pixels, frame height);
    // 0 = none, the output type's biWidth is the pitch. Written together
    // under m_csQueue; read without a lock (atomic) by GetRendererFrameSize
    // and the statistics, under m_csQueue by the copy.
    std::atomic<LONG> m_lRendererStride{0};
    std::atomic<LONG> m_lRendererHeight{0};
    // The pitch the renderer reads an untyped frame at (0: the output
    // type's biWidth, taken in once a renderer's layout is followed): its
    // last proposal, or the layout on the last frame delivered.
    // m_lRendererStride runs ahead of it while a frame written in a buffer
    // the renderer typed is held, or after a flush took that frame.
    // m_csQueue.
    LONG m_lViewStride = 0;
    // kOutputRecorded: m_mtOutput holds a type; kInputRecorded: m_mtInput
    // does. m_csQueue.
    static constexpr DWORD kOutputRecorded = 1;
    static constexpr DWORD kInputRecorded = 2;
    DWORD m_dwTypeFlags = 0;
    // The input connection's type, followed through format changes: the
    // geometry of every frame in the line. m_csQueue.
    CMediaType m_mtInput;
    // The output's layout (the output connection's type, or IStrandel's):
    // its biWidth is the default pitch of delivered frames. m_csQueue.
    CMediaType m_mtOutput;
    // The queue settings, laid out like QUEUE_SETTINGS; m_csQueue.
    // 0 <= m_lDelay, and m_lDelay < m_lBufferCount unless m_lDelay is 0.
    // With a delay in time in force, m_lBufferCount is the buffers it took
    // and m_lDelay is unused (FrameDelayInForce tells the frames).
    DWORD m_dwQueueMask = 0;  // always 0
    LONG m_lBufferCount = 0;
    LONG m_lDelay = 0;
    // The delay in time (IStrandelDelay), 100 ns; 0: the delay is in
    // frames. Pending: set, not in force (the input not connected, or its
    // buffers could not be had); the frame settings run the line meanwhile.
    // m_csQueue.
    REFERENCE_TIME m_rtDelay = 0;
    bool m_bTimePending = false;
    // The last frame could not be placed in time (no stamp, no frame rate).
    // m_csQueue.
    bool m_bUnplaced = false;
    // The most a delay in time may keep in private buffers. m_csQueue.
    LONGLONG m_llMemoryBudget = kDefaultMemoryBudget;
    // The line's time line. m_csQueue.
    CDelayClock m_Clock;
    // Held frames, oldest first, one reference each, with their keys and
    // pitches (0: a private copy; else a renderer buffer); m_csQueue.
    CHeldFrames m_SampleQueue;
    // Renderer buffers let go of under m_csQueue, waiting for
    // ReleaseRetired; m_csQueue.
    CHeldFrames m_Retired;
    // STRANDEL_LINE_*: how the last frame held was held. Written under
    // m_csQueue, read by the statistics without a lock.
    std::atomic<DWORD> m_dwLineMode{STRANDEL_LINE_DIRECT};
    // The last frame out of the line: how late, and how many frames after
    // it. Written by the streaming thread, read by the statistics.
    std::atomic<int64_t> m_llHeldTime{0};
    std::atomic<LONG> m_lHeldFrames{0};
    // STRANDEL_COPY_* bits; m_csQueue.
    DWORD m_dwCopyFlags = 1;
    // The connections as the other threads see them, recorded by the
    // connection hooks so no setting needs the filter lock. m_csQueue.
    bool m_bInputConnected = false;
    bool m_bOutputConnected = false;
    ALLOCATOR_PROPERTIES m_UpstreamProps = {0, 0, 0, 0};  // what upstream was granted
    LONG m_cbOutputBuffer = 0;  // the renderer's buffers, as granted
    LONG m_lOutputBuffers = 0;  // ... and how many (0: not connected)
    // Of those, what the renderer needs for itself (its own requirement,
    // at least two); the line holds at most the rest.
    LONG m_lRendererShare = 2;
    // The output type changed while streaming: the next delivered sample
    // carries m_mtOutput. m_csQueue.
    bool m_bOutputTypePending = false;
    // Flushes begun: a frame taken from the line before one began is not
    // delivered after it. Bumped by BeginFlush, read by the frame path.
    std::atomic<uint32_t> m_uFlushes{0};
    // Settings loaded before the input connected, put in force when it does;
    // and what the last Save or Load had, for IsDirty. m_csQueue.
    bool m_bSettingsPending = false;
    Settings m_PendingSettings = {0, 0, 1, 0, kDefaultMemoryBudget, 0};
    Settings m_SavedSettings = {0, 0, 1, 0, kDefaultMemoryBudget, 0};

    // STRANDEL_FORMAT_* bits the input takes beside YUY2 and YV12. Written
    // under m_csQueue, and only while the input is not connected (the
    // input's CompleteConnect checks its type against it under m_csQueue
    // again, so a write during a connection cannot slip past); read
    // without a lock by the type checks.
    std::atomic<DWORD> m_dwInputFormats{0};

    // The filter's own allocator, one reference; set from construction to
    // destruction (replaced when it must be sized while a buffer of it is on
    // its way to the renderer). The pointer and its commit state:
    // m_csAllocator.
    CMemAllocator* m_pPrivateAllocator = nullptr;
    // Buffers it is committed with (0: decommitted) and their size; what
    // "set up" means. m_csAllocator.
    LONG m_lPrivateBuffers = 0;
    LONG m_cbPrivateBuffer = 0;
    CCritSec m_csAllocator;  // see the lock order above

    // What happened to the frames; atomic, any thread.
    CFrameCounters m_Counters;
};
