// DirectShow's COM interfaces, methods in the published vtable order. Where
// the published signature says LONG, so do we: code implementing these must
// write LONG too (never `long`, which is 64-bit on Linux).
#pragma once

#include "compat/com.h"
#include "compat/dshow_types.h"
#include "compat/types.h"

// The interfaces refer to each other in circles: a filter is handed its graph, and the graph is
// handed filters. They do so through pointers only, so these incomplete types are enough and the
// definitions can come in any order that puts bases first.
struct IBaseFilter;
struct IEnumFilters;
struct IEnumMediaTypes;
struct IEnumPins;
struct IFilterGraph;
struct IMediaSample;
struct IMemAllocator;
struct IPin;
struct IReferenceClock;

// Handles IReferenceClock signals: event and semaphore handles as integers.
typedef DWORD_PTR HEVENT;
// Both names are the same integer type, so the compiler will not object to an event passed where a
// semaphore is expected.
typedef DWORD_PTR HSEMAPHORE;

// Times are in 100 ns units. Like the other interfaces here it declares no virtual destructor: one
// would add vtable entries and shift the methods after it. Lifetime goes through Release instead.
struct IReferenceClock : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) = 0;
    // One-shot: the event is signalled when the clock reaches baseTime + streamTime. With a base
    // of 50,000,000 and a stream time of 10,000,000 it fires at 60,000,000, six seconds on the
    // clock.
    virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime,
                                                 REFERENCE_TIME streamTime, HEVENT hEvent,
                                                 DWORD_PTR* pdwAdviseCookie) = 0;
    // Repeats until Unadvise is called with the cookie. A semaphore keeps count of the ticks, so a
    // waiter that falls behind does not lose them as it would with an event.
    virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime,
                                                     REFERENCE_TIME periodTime,
                                                     HSEMAPHORE hSemaphore,
                                                     DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};

// IPersist comes first in the vtable, so GetClassID sits in slot 3, after the three IUnknown
// methods, and Stop in slot 4.
struct IMediaFilter : IPersist {
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // The state between stopped and running. It may return S_FALSE while the change is still under
    // way, for instance in a renderer waiting for its first sample; GetState then waits for it to
    // finish.
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    // tStart is the clock time at which stream time is zero, so stream time is the clock's time
    // minus tStart. With tStart at 100,000,000, a sample stamped 20,000,000 is due when the clock
    // reads 120,000,000.
    virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) = 0;
    // A timeout is reported with a success code, VFW_S_STATE_INTERMEDIATE, so SUCCEEDED alone does
    // not show that the state change is complete.
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout,
                                               FILTER_STATE* State) = 0;
    // A null clock is valid and means running unsynchronised, so implementations must check before
    // they AddRef or use it.
    virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    // The graph pointer in the filled structure carries a reference when it is not null; the
    // caller must release it.
    virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // A null pGraph tells the filter it has left the graph. The filter keeps the pointer without
    // AddRef, because the graph already holds a reference to the filter and a second one back
    // would keep both alive for good.
    virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

struct IPin : IUnknown {
    // Called on the output pin, which settles on a type and then calls ReceiveConnection on the
    // other pin. pmt may be null or only partly specified, leaving the pins to negotiate the rest.
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector,
                                                        const AM_MEDIA_TYPE* pmt) = 0;
    // Breaks this side only. The peer still believes it is connected until Disconnect is called on
    // it as well.
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) = 0;
    // Fills the caller's structure with a copy, whose format block the caller must then free.
    virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    // As with QueryFilterInfo, the structure comes back with a counted pointer, here to the owning
    // filter, which the caller releases.
    virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) = 0;
    // A refusal may be S_FALSE, which passes SUCCEEDED; compare the result with S_OK.
    virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    // nPin is in and out: the array's capacity on entry, the number of pins on return. E_NOTIMPL
    // is a meaningful answer: every input pin feeds every output pin.
    virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
    // Arrives on an input pin while another thread may be blocked in Receive. It must therefore
    // not wait for the lock that streaming holds; its job is to make Receive fail and free that
    // thread.
    virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
    // Sample times that follow count from tStart. After a seek to 30 seconds, tStart is
    // 300,000,000 and a sample stamped 0 belongs at the 30-second mark.
    virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                                 double dRate) = 0;
};

struct IEnumPins : IUnknown {
    // Returns S_OK only when all cPins were delivered and S_FALSE when fewer were, so a loop
    // should test for S_OK. pcFetched may be null only when cPins is 1. The caller releases each
    // pin it gets.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) = 0;
};

struct IEnumMediaTypes : IUnknown {
    // Unlike the other enumerators here this hands out allocated structures, not counted
    // interfaces: the caller frees each one's format block and then the structure itself.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                           ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IEnumFilters : IUnknown {
    // If the graph's filter list changes during the walk, this fails with VFW_E_ENUM_OUT_OF_SYNC.
    // Call Reset and start again, discarding what was gathered so far.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cFilters, IBaseFilter** ppFilter,
                                           ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cFilters) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** ppEnum) = 0;
};

struct IMediaSample : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) = 0;
    // The buffer's capacity in bytes, returned directly rather than as an HRESULT.
    // GetActualDataLength is the part that holds valid data: a 4096-byte buffer may carry 1000
    // bytes.
    virtual LONG STDMETHODCALLTYPE GetSize() = 0;
    // Stream times, which decide when to present the sample. GetMediaTime is separate and gives
    // its position in the source, such as a frame number.
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart,
                                              REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart,
                                              REFERENCE_TIME* pTimeEnd) = 0;
    // The Is... methods answer through the HRESULT, S_OK for yes and S_FALSE for no. Both pass
    // SUCCEEDED, so compare with S_OK.
    virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL bIsPreroll) = 0;
    virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
    // Gives S_FALSE and a null pointer when the type has not changed since the previous sample.
    // Otherwise the caller owns the returned structure and must free it.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

struct IMediaSample2 : IMediaSample {
    // cbProperties limits how much of the property structure is copied, so a caller can ask for
    // just its leading fields.
    virtual HRESULT STDMETHODCALLTYPE GetProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperties(DWORD cbProperties,
                                                    const BYTE* pbProperties) = 0;
};

struct IMemAllocator : IUnknown {
    // pRequest is a wish; pActual reports what was granted, and the caller must check that it is
    // enough. The call fails while the allocator is committed or buffers are still out.
    virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                    ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
    // Makes GetBuffer fail, including calls already waiting, which is how a streaming thread is
    // freed on stop. Samples still held downstream stay valid until they are released.
    virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
    // Blocks until a buffer is free unless dwFlags asks it not to wait. It works only between
    // Commit and Decommit.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** ppBuffer,
                                                REFERENCE_TIME* pStartTime,
                                                REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
    // Called by the sample itself when its last reference goes. Users of a sample call Release on
    // it instead.
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

struct IMemAllocatorNotifyCallbackTemp : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE NotifyRelease() = 0;
};

struct IMemAllocatorCallbackTemp : IMemAllocator {
    virtual HRESULT STDMETHODCALLTYPE SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFreeCount(LONG* plBuffersFree) = 0;
};

struct IMemInputPin : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** ppAllocator) = 0;
    // The output pin makes the final choice of allocator and announces it here. When bReadOnly is
    // true, the receiver must not change samples in place.
    virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* pAllocator,
                                                      BOOL bReadOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    // The callee must AddRef the sample if it keeps it after returning. S_FALSE means stop
    // sending, though it passes SUCCEEDED, so a sender should go on only on S_OK.
    virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                                      LONG* nSamplesProcessed) = 0;
    // S_OK means Receive may block and S_FALSE means it will not, so a caller can decide whether
    // it needs a separate delivery thread.
    virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins exactly these two pins. IGraphBuilder::Connect may insert other filters between them
    // to make the types fit.
    virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn,
                                                    const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) = 0;
    // Like IPin::Disconnect, this breaks one end only; call it for both pins of a connection.
    virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile,
                                                 LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName,
                                                      LPCWSTR lpcwstrFilterName,
                                                      IBaseFilter** ppFilter) = 0;
    // Takes the file handle as a pointer-sized integer, so it is not cut to 32 bits on a 64-bit
    // build.
    virtual HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
    virtual HRESULT STDMETHODCALLTYPE ShouldOperationContinue() = 0;
};

struct IMediaEventSink : IUnknown {
    // The parameters are pointer-sized because some events carry pointers or strings in them;
    // storing them in a LONG would lose the upper half on 64-bit Linux.
    virtual HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1,
                                             LONG_PTR EventParam2) = 0;
};

struct IQualityControl : IUnknown {
    // Quality is passed by value, so its layout is part of this call's binary contract.
    virtual HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* pSelf, Quality q) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* piqc) = 0;
};

// ---- Seeking ------------------------------------------------------------
enum AM_SEEKING_SEEKING_FLAGS {
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_IncrementalPositioning = 0x3,
    // The low two bits are one number, not two flags. Incremental (0x3) contains the absolute bit,
    // so testing flags & 0x1 would match both; compare flags & 0x3 with the wanted mode. For
    // example 0x5 is absolute positioning plus seek to key frame.
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20,
};

// These are independent bits, unlike the positioning modes above, and can be combined and tested
// one at a time.
enum AM_SEEKING_SEEKING_CAPABILITIES {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100,
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pCapabilities) = 0;
    // In and out: the caller passes the bits it wants and gets back those available. Asking for
    // 0x9 where only absolute seeking works leaves 0x1 and returns S_FALSE; S_OK means all were
    // present.
    virtual HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) = 0;
    // A null format pointer stands for the current time format, so implementations must not
    // dereference either one unchecked.
    virtual HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* pTarget,
                                                        const GUID* pTargetFormat,
                                                        LONGLONG Source,
                                                        const GUID* pSourceFormat) = 0;
    // Each position has its own flags. With current absolute at 20 seconds and stop incremental at
    // 5 seconds, stop becomes 25, as incremental counts from the new current position.
    // AM_SEEKING_ReturnTime asks for the resulting time to be written back, hence the non-const
    // pointers.
    virtual HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                                   LONGLONG* pStop, DWORD dwStopFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRate(double dRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRate(double* pdRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* pllPreroll) = 0;
};

// Seconds, for the automation interfaces.
typedef double REFTIME;

// IDispatch adds four methods after IUnknown's three, so get_Duration is in slot 7. Times are
// seconds here: 1.5 is 15,000,000 in IMediaSeeking's media time.
struct IMediaPosition : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* plength) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME llTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* pllTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME* pllTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME llTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME* pllTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME llTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Rate(double dRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Rate(double* pdRate) = 0;
    // The answer comes through the pointer as an automation boolean, where true is -1; test for
    // nonzero, not for 1.
    virtual HRESULT STDMETHODCALLTYPE CanSeekForward(LONG* pCanSeekForward) = 0;
    virtual HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG* pCanSeekBackward) = 0;
};

// ---- Registration -----------------------------------------------------
struct IAMovieSetup : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};

struct IFilterMapper : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR Name,
                                                     DWORD dwMerit) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID clsid, LPCWSTR Name,
                                                             CLSID* MRId) = 0;
    // A pin is identified by its filter and name, so the order is RegisterFilter, then
    // RegisterPin, then RegisterPinType with the same two values.
    virtual HRESULT STDMETHODCALLTYPE RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered,
                                                  BOOL bOutput, BOOL bZero, BOOL bMany,
                                                  CLSID ConnectsToFilter,
                                                  LPCWSTR ConnectsToPin) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID clsFilter, LPCWSTR strName,
                                                      CLSID clsMajorType, CLSID clsSubType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID Filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID MRId) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID Filter, LPCWSTR Name) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit,
                                                          BOOL bInputNeeded, CLSID clsInMaj,
                                                          CLSID clsInSub, BOOL bRender,
                                                          BOOL bOutputNeeded, CLSID clsOutMaj,
                                                          CLSID clsOutSub) = 0;
};

// Not derived from IFilterMapper: the vtables differ, and class ids are passed by reference here
// rather than by value, so the two pointers can't be exchanged.
struct IFilterMapper2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID clsidCategory,
                                                     DWORD dwCategoryMerit,
                                                     LPCWSTR Description) = 0;
    // A null category selects the default DirectShow filter category. The filter's class id comes
    // last here but first in RegisterFilter.
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* pclsidCategory,
                                                       LPCOLESTR szInstance,
                                                       REFCLSID Filter) = 0;
    // ppMoniker may be null. If not, it is read as well as written, so a caller that only wants
    // the moniker back must set it to null first.
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                                     IMoniker** ppMoniker,
                                                     const CLSID* pclsidCategory,
                                                     LPCOLESTR szInstance,
                                                     const REGFILTER2* prf2) = 0;
    // The type counts are in pairs, not GUIDs: cInputTypes of 2 means pInputTypes holds four,
    // major, sub, major, sub. Output types work the same way.
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(
        IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
        DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
        const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
        const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
        const CLSID* pPinCategoryOut) = 0;
};
