// Implements every interface compat/ declares, each method marked override.
// Built in both configurations, this fails to compile if a compat signature
// drifts from the SDK's (a LONG that became long, a missing const, a lost
// method), which would otherwise surface only as a Windows build break in
// someone else's code. The runtime checks call through the interface to show
// each method lands where the implementation put it.
#include <gtest/gtest.h>

#include "base/platform.h"

namespace {

// Gives each COM interface a minimal concrete class, then calls chosen methods through base
// references in one test. Stub supplies the three IUnknown methods and each struct adds the rest
// of its interface; the test creates an object of every struct, so a method left pure virtual
// stops the build. Methods the test calls return a telling value or hand an argument back, so that
// a call reaching the wrong slot shows up. NOT_IMPL is the body of methods the test does not call:
// a complete function body, which is why no semicolon follows it.
#define NOT_IMPL { return E_NOTIMPL; }

// IUnknown for a stack object: no lifetime management needed.
template <class I>
struct Stub : I {
    // A null ppv is tolerated; otherwise the output is cleared before failing, as COM expects of
    // an unsupported interface.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed, so AddRef and Release in any order leave the object alone and it lives
    // exactly as long as its scope in the test.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// LockServer answers S_FALSE, which differs both from the E_NOTIMPL of its neighbour
// CreateInstance and from a plain S_OK.
struct ClassFactory : Stub<IClassFactory> {
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override NOT_IMPL
    STDMETHODIMP LockServer(BOOL) override { return S_FALSE; }
};

// GetTime writes through its pointer without a check, so callers must pass a valid one.
struct ReferenceClock : Stub<IReferenceClock> {
    STDMETHODIMP GetTime(REFERENCE_TIME* t) override { *t = 123; return S_OK; }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override NOT_IMPL
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override NOT_IMPL
    STDMETHODIMP Unadvise(DWORD_PTR) override NOT_IMPL
};

// One struct covers three layers of inheritance: GetClassID comes from IPersist, Stop to
// GetSyncSource from IMediaFilter, and the rest from IBaseFilter. The test calls one method of
// each layer, so a method missing or out of place in a lower layer has a chance to show.
struct BaseFilter : Stub<IBaseFilter> {
    // Any class id would do here as long as it is not GUID_NULL, the value the test starts from.
    STDMETHODIMP GetClassID(CLSID* c) override { *c = CLSID_MemoryAllocator; return S_OK; }
    STDMETHODIMP Stop() override NOT_IMPL
    STDMETHODIMP Pause() override NOT_IMPL
    STDMETHODIMP Run(REFERENCE_TIME) override NOT_IMPL
    STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override { *s = State_Paused; return S_OK; }
    STDMETHODIMP SetSyncSource(IReferenceClock*) override NOT_IMPL
    STDMETHODIMP GetSyncSource(IReferenceClock**) override NOT_IMPL
    STDMETHODIMP EnumPins(IEnumPins**) override NOT_IMPL
    STDMETHODIMP FindPin(LPCWSTR, IPin**) override NOT_IMPL
    STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override NOT_IMPL
    STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override NOT_IMPL
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return VFW_E_NOT_FOUND; }
};

// The methods with real bodies sit apart in the table, one each near the start, the middle and the
// end, with NOT_IMPL neighbours that would answer E_NOTIMPL to a misdirected call.
struct Pin : Stub<IPin> {
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override NOT_IMPL
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override NOT_IMPL
    STDMETHODIMP Disconnect() override NOT_IMPL
    STDMETHODIMP ConnectedTo(IPin**) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override NOT_IMPL
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override NOT_IMPL
    STDMETHODIMP QueryDirection(PIN_DIRECTION* d) override { *d = PINDIR_OUTPUT; return S_OK; }
    STDMETHODIMP QueryId(LPWSTR*) override NOT_IMPL
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override NOT_IMPL
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override NOT_IMPL
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override NOT_IMPL
    STDMETHODIMP EndOfStream() override NOT_IMPL
    STDMETHODIMP BeginFlush() override NOT_IMPL
    STDMETHODIMP EndFlush() override NOT_IMPL
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double rate) override {
        // Exact comparison is right because 1.0 has an exact binary form. A rate garbled on its
        // way past the two 64-bit times gives E_INVALIDARG.
        return rate == 1.0 ? S_OK : E_INVALIDARG;
    }
};

template <class I, class T>
struct Enumerator : Stub<I> {
    STDMETHODIMP Next(ULONG, T**, ULONG* fetched) override {
        // Behaves as an empty sequence: zero elements fetched and S_FALSE for fewer than asked.
        // The count pointer may be null, and the element array is not touched.
        if (fetched) *fetched = 0;
        return S_FALSE;
    }
    STDMETHODIMP Skip(ULONG) override NOT_IMPL
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP Clone(I**) override NOT_IMPL
};
using EnumPins = Enumerator<IEnumPins, IPin>;
using EnumMediaTypes = Enumerator<IEnumMediaTypes, AM_MEDIA_TYPE>;
using EnumFilters = Enumerator<IEnumFilters, IBaseFilter>;

// Deriving from IMediaSample2 covers the IMediaSample methods as well; GetProperties and
// SetProperties are the two that the second interface adds. GetSize and GetActualDataLength return
// a LONG instead of an HRESULT, and they return different numbers, so a mix-up between them is
// visible.
struct MediaSample : Stub<IMediaSample2> {
    STDMETHODIMP GetPointer(BYTE**) override NOT_IMPL
    STDMETHODIMP_(LONG) GetSize() override { return 4096; }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override NOT_IMPL
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override NOT_IMPL
    STDMETHODIMP IsSyncPoint() override NOT_IMPL
    STDMETHODIMP SetSyncPoint(BOOL) override NOT_IMPL
    STDMETHODIMP IsPreroll() override NOT_IMPL
    STDMETHODIMP SetPreroll(BOOL) override NOT_IMPL
    STDMETHODIMP_(LONG) GetActualDataLength() override { return 17; }
    STDMETHODIMP SetActualDataLength(LONG) override NOT_IMPL
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE**) override NOT_IMPL
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override NOT_IMPL
    STDMETHODIMP IsDiscontinuity() override NOT_IMPL
    STDMETHODIMP SetDiscontinuity(BOOL) override NOT_IMPL
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override NOT_IMPL
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override NOT_IMPL
    STDMETHODIMP GetProperties(DWORD, BYTE*) override NOT_IMPL
    STDMETHODIMP SetProperties(DWORD, const BYTE*) override { return S_FALSE; }
};

// The callback interface extends IMemAllocator, so both sets of methods are implemented here.
// SetNotify and GetFreeCount are the added ones, placed after the inherited methods.
struct MemAllocator : Stub<IMemAllocatorCallbackTemp> {
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES*, ALLOCATOR_PROPERTIES*) override NOT_IMPL
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES*) override NOT_IMPL
    STDMETHODIMP Commit() override NOT_IMPL
    STDMETHODIMP Decommit() override NOT_IMPL
    STDMETHODIMP GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) override {
        // The answer depends on the fourth argument alone: with AM_GBF_NOWAIT set it is
        // VFW_E_TIMEOUT, without it E_NOTIMPL. That proves the flags arrive in their place after
        // the three pointers.
        return (flags & AM_GBF_NOWAIT) ? VFW_E_TIMEOUT : E_NOTIMPL;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample*) override NOT_IMPL
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp*) override NOT_IMPL
    STDMETHODIMP GetFreeCount(LONG* n) override { *n = 3; return S_OK; }
};

// NotifyRelease is the sole method beyond IUnknown, so this checks the first slot after Release.
struct NotifyCallback : Stub<IMemAllocatorNotifyCallbackTemp> {
    STDMETHODIMP NotifyRelease() override { return S_OK; }
};

struct MemInputPin : Stub<IMemInputPin> {
    STDMETHODIMP GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    STDMETHODIMP NotifyAllocator(IMemAllocator*, BOOL) override NOT_IMPL
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override NOT_IMPL
    STDMETHODIMP Receive(IMediaSample*) override NOT_IMPL
    STDMETHODIMP ReceiveMultiple(IMediaSample**, LONG n, LONG* done) override {
        *done = n;
        // The count was copied to the output before returning, so the caller can check that the
        // LONG came through; the sample array is not read and may be null.
        return S_OK;
    }
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }
};

// Holds the IFilterGraph methods first, AddFilter to SetDefaultSyncSource, and then those
// IGraphBuilder adds. ShouldOperationContinue is the last of them and the one called, so a method
// lost earlier would shift it. Inside this struct EnumFilters names the method, not the enumerator
// alias above.
struct GraphBuilder : Stub<IGraphBuilder> {
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override NOT_IMPL
    STDMETHODIMP RemoveFilter(IBaseFilter*) override NOT_IMPL
    STDMETHODIMP EnumFilters(IEnumFilters**) override NOT_IMPL
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override NOT_IMPL
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override NOT_IMPL
    STDMETHODIMP Reconnect(IPin*) override NOT_IMPL
    STDMETHODIMP Disconnect(IPin*) override NOT_IMPL
    STDMETHODIMP SetDefaultSyncSource() override NOT_IMPL
    STDMETHODIMP Connect(IPin*, IPin*) override NOT_IMPL
    STDMETHODIMP Render(IPin*) override NOT_IMPL
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override NOT_IMPL
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override NOT_IMPL
    STDMETHODIMP SetLogFile(DWORD_PTR) override NOT_IMPL
    STDMETHODIMP Abort() override NOT_IMPL
    STDMETHODIMP ShouldOperationContinue() override { return S_OK; }
};

struct EventSink : Stub<IMediaEventSink> {
    // Keeps the latest event code so the test can look at what reached the implementation, not
    // only at the return value.
    LONG lastCode = 0;
    STDMETHODIMP Notify(LONG code, LONG_PTR, LONG_PTR) override {
        lastCode = code;
        return S_OK;
    }
};

struct QualityControl : Stub<IQualityControl> {
    // Starts zeroed; Notify replaces the whole struct with its by-value argument.
    Quality last = {};
    STDMETHODIMP Notify(IBaseFilter*, Quality q) override {
        last = q;
        return S_OK;
    }
    STDMETHODIMP SetSink(IQualityControl*) override NOT_IMPL
};

struct MediaSeeking : Stub<IMediaSeeking> {
    STDMETHODIMP GetCapabilities(DWORD*) override NOT_IMPL
    STDMETHODIMP CheckCapabilities(DWORD*) override NOT_IMPL
    STDMETHODIMP IsFormatSupported(const GUID* f) override {
        // The pointer is read without a null check. Formats other than media time are answered
        // with S_FALSE, which is a success code, so callers must compare with S_OK and not use
        // SUCCEEDED.
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID*) override NOT_IMPL
    STDMETHODIMP GetTimeFormat(GUID*) override NOT_IMPL
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override NOT_IMPL
    STDMETHODIMP SetTimeFormat(const GUID*) override NOT_IMPL
    STDMETHODIMP GetDuration(LONGLONG*) override NOT_IMPL
    STDMETHODIMP GetStopPosition(LONGLONG*) override NOT_IMPL
    STDMETHODIMP GetCurrentPosition(LONGLONG*) override NOT_IMPL
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override NOT_IMPL
    STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override NOT_IMPL
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override NOT_IMPL
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override NOT_IMPL
    STDMETHODIMP SetRate(double) override NOT_IMPL
    STDMETHODIMP GetRate(double*) override NOT_IMPL
    STDMETHODIMP GetPreroll(LONGLONG*) override NOT_IMPL
};

// An Automation interface: the four IDispatch methods come first and the property methods after
// them. Times are REFTIME, a double in seconds, unlike the 64-bit integer times elsewhere in these
// interfaces.
struct MediaPosition : Stub<IMediaPosition> {
    // Zero is how an IDispatch object says that it offers no type information.
    STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override NOT_IMPL
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override NOT_IMPL
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override NOT_IMPL
    STDMETHODIMP get_Duration(REFTIME* t) override { *t = 2.5; return S_OK; }
    // 1.25 is exact in binary, so equality is a sound test that the double came through unchanged.
    STDMETHODIMP put_CurrentPosition(REFTIME t) override { return t == 1.25 ? S_OK : E_FAIL; }
    STDMETHODIMP get_CurrentPosition(REFTIME*) override NOT_IMPL
    STDMETHODIMP get_StopTime(REFTIME*) override NOT_IMPL
    STDMETHODIMP put_StopTime(REFTIME) override NOT_IMPL
    STDMETHODIMP get_PrerollTime(REFTIME*) override NOT_IMPL
    STDMETHODIMP put_PrerollTime(REFTIME) override NOT_IMPL
    STDMETHODIMP put_Rate(double) override NOT_IMPL
    STDMETHODIMP get_Rate(double*) override NOT_IMPL
    STDMETHODIMP CanSeekForward(LONG* b) override { *b = -1; return S_OK; }
    STDMETHODIMP CanSeekBackward(LONG*) override NOT_IMPL
};

// Read and Write are inherited from ISequentialStream; the remaining methods belong to IStream
// itself.
struct Stream : Stub<IStream> {
    // Claims three bytes without touching the buffer.
    STDMETHODIMP Read(void*, ULONG, ULONG* n) override { *n = 3; return S_FALSE; }
    // Echoes the requested size, so the caller sees whether cb arrived; the data is not read.
    STDMETHODIMP Write(const void*, ULONG cb, ULONG* n) override { *n = cb; return S_OK; }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        // Not a real seek: the origin is added as a plain number so that both arguments show in
        // the result. The sum is unsigned and may wrap, so a move of -2 becomes 2^64 - 2, and
        // adding an origin of 2 gives 0.
        now->QuadPart = static_cast<ULONGLONG>(move.QuadPart) + origin;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override NOT_IMPL
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override NOT_IMPL
    STDMETHODIMP Commit(DWORD) override NOT_IMPL
    STDMETHODIMP Revert() override NOT_IMPL
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override NOT_IMPL
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override NOT_IMPL
    STDMETHODIMP Stat(STATSTG*, DWORD) override NOT_IMPL
    STDMETHODIMP Clone(IStream**) override NOT_IMPL
};

// GetClassID belongs to the IPersist base and the rest to IPersistStream. GetSizeMax returns its
// result through a 64-bit union, written whole through QuadPart.
struct PersistStream : Stub<IPersistStream> {
    // A different class id from the one BaseFilter reports, so the two GetClassID checks cannot be
    // satisfied by the same constant.
    STDMETHODIMP GetClassID(CLSID* c) override { *c = CLSID_FilterGraph; return S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override NOT_IMPL
    STDMETHODIMP Save(IStream*, BOOL) override NOT_IMPL
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* n) override { n->QuadPart = 12; return S_OK; }
};

struct MovieSetup : Stub<IAMovieSetup> {
    STDMETHODIMP Register() override { return S_OK; }
    STDMETHODIMP Unregister() override NOT_IMPL
};

struct FilterMapper : Stub<IFilterMapper> {
    STDMETHODIMP RegisterFilter(CLSID, LPCWSTR, DWORD merit) override {
        // Merit follows a CLSID passed by value, 16 bytes, and a string pointer; a mistake in how
        // the struct is passed would shift it and give E_INVALIDARG.
        return merit == MERIT_DO_NOT_USE ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override NOT_IMPL
    STDMETHODIMP RegisterPin(CLSID, LPCWSTR, BOOL, BOOL, BOOL, BOOL, CLSID, LPCWSTR) override NOT_IMPL
    STDMETHODIMP RegisterPinType(CLSID, LPCWSTR, CLSID, CLSID) override NOT_IMPL
    STDMETHODIMP UnregisterFilter(CLSID) override NOT_IMPL
    STDMETHODIMP UnregisterFilterInstance(CLSID) override NOT_IMPL
    STDMETHODIMP UnregisterPin(CLSID, LPCWSTR) override NOT_IMPL
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL,
                                     CLSID, CLSID) override NOT_IMPL
};

// Unlike the older mapper above, this interface mostly takes class ids by reference or pointer,
// and it describes pins through the REGFILTER2 structure instead of separate registration calls.
struct FilterMapper2 : Stub<IFilterMapper2> {
    STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override NOT_IMPL
    STDMETHODIMP UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID) override NOT_IMPL
    STDMETHODIMP RegisterFilter(REFCLSID, LPCWSTR, IMoniker**, const CLSID*, LPCOLESTR,
                                const REGFILTER2* rf) override {
        // Both fields are read through the caller's pointer, so the struct layout is tested along
        // with the call. Version 2 is the one whose pins are counted by cPins2; rf must not be
        // null.
        return rf->dwVersion == 2 && rf->cPins2 == 1 ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                     const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD,
                                     const GUID*, const REGPINMEDIUM*, const CLSID*) override NOT_IMPL
};

#undef NOT_IMPL

// ---- Calls through the interfaces -----------------------------------------------

TEST(InterfaceSignatures, MethodsReachTheirImplementationsThroughTheBase) {
    ClassFactory factory;
    // The cast makes the compiler take the method, its signature and its slot from the interface,
    // not from the stub.
    EXPECT_EQ(static_cast<IClassFactory&>(factory).LockServer(TRUE), S_FALSE);

    ReferenceClock clock;
    // Output variables start at a value other than the expected one throughout this test, so a
    // call that writes nothing is noticed.
    REFERENCE_TIME now = 0;
    EXPECT_EQ(static_cast<IReferenceClock&>(clock).GetTime(&now), S_OK);
    EXPECT_EQ(now, 123);

    BaseFilter filter;
    IBaseFilter& f = filter;
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(f.GetState(0, &state), S_OK);  // IMediaFilter slot
    EXPECT_EQ(state, State_Paused);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(static_cast<IPersist&>(filter).GetClassID(&clsid), S_OK);  // IPersist slot
    EXPECT_TRUE(clsid == CLSID_MemoryAllocator);
    // Null is fine here because the stub ignores the argument.
    EXPECT_EQ(f.QueryVendorInfo(nullptr), VFW_E_NOT_FOUND);  // last slot

    Pin pin;
    IPin& p = pin;
    PIN_DIRECTION dir = PINDIR_INPUT;
    EXPECT_EQ(p.QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    EXPECT_EQ(p.NewSegment(0, 10, 1.0), S_OK);  // the double arrives intact
    EXPECT_EQ(p.ConnectedTo(nullptr), VFW_E_NOT_CONNECTED);

    EnumPins pins;
    EnumMediaTypes types;
    EnumFilters filters;
    ULONG fetched = 9;
    // The stub delivers no elements, so it needs no array to store them in.
    EXPECT_EQ(static_cast<IEnumPins&>(pins).Next(1, nullptr, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(static_cast<IEnumMediaTypes&>(types).Reset(), S_OK);
    EXPECT_EQ(static_cast<IEnumFilters&>(filters).Reset(), S_OK);

    MediaSample sample;
    IMediaSample2& s = sample;
    EXPECT_EQ(s.GetSize(), 4096);
    EXPECT_EQ(s.GetActualDataLength(), 17);
    EXPECT_EQ(s.SetProperties(0, nullptr), S_FALSE);

    MemAllocator allocator;
    IMemAllocatorCallbackTemp& a = allocator;
    // Only the flag matters to the stub, so the other arguments can be null.
    EXPECT_EQ(a.GetBuffer(nullptr, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    LONG freeCount = 0;
    EXPECT_EQ(a.GetFreeCount(&freeCount), S_OK);
    EXPECT_EQ(freeCount, 3);
    NotifyCallback notify;
    EXPECT_EQ(static_cast<IMemAllocatorNotifyCallbackTemp&>(notify).NotifyRelease(), S_OK);

    MemInputPin input;
    LONG done = 0;
    EXPECT_EQ(static_cast<IMemInputPin&>(input).ReceiveMultiple(nullptr, 5, &done), S_OK);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(static_cast<IMemInputPin&>(input).ReceiveCanBlock(), S_FALSE);

    GraphBuilder graph;
    EXPECT_EQ(static_cast<IGraphBuilder&>(graph).ShouldOperationContinue(), S_OK);

    EventSink sink;
    EXPECT_EQ(static_cast<IMediaEventSink&>(sink).Notify(EC_COMPLETE, 0, 0), S_OK);
    // Read from the stub object directly, since the interface has no way to ask for the last code.
    EXPECT_EQ(sink.lastCode, EC_COMPLETE);

    QualityControl quality;
    // Flood is not the enum's zero value, and the other three numbers differ from each other, so a
    // lost or swapped field shows. The negative lateness also checks that the sign survives in the
    // 64-bit field.
    const Quality q = {Flood, 900, -400000, 123456789};
    // The filter stub from above doubles as the sender; its address converts to IBaseFilter
    // pointer by inheritance.
    EXPECT_EQ(static_cast<IQualityControl&>(quality).Notify(&filter, q), S_OK);
    EXPECT_EQ(quality.last.Type, Flood);  // passed by value, every field intact
    EXPECT_EQ(quality.last.Proportion, 900);
    EXPECT_EQ(quality.last.Late, -400000);
    EXPECT_EQ(quality.last.TimeStamp, 123456789);

    MediaSeeking seeking;
    EXPECT_EQ(static_cast<IMediaSeeking&>(seeking).IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);

    MediaPosition position;
    IMediaPosition& pos = position;
    REFTIME length = 0;
    EXPECT_EQ(pos.get_Duration(&length), S_OK);
    EXPECT_EQ(length, 2.5);  // doubles arrive intact both ways
    EXPECT_EQ(pos.put_CurrentPosition(1.25), S_OK);
    LONG can = 0;
    EXPECT_EQ(pos.CanSeekForward(&can), S_OK);
    // Automation's true is -1, not 1, so callers should test for nonzero.
    EXPECT_EQ(can, -1);
    UINT infos = 9;
    // Called through IDispatch, the base, to show that its slots stay ahead of the IMediaPosition
    // ones.
    EXPECT_EQ(static_cast<IDispatch&>(position).GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u);

    Stream stream;
    IStream& st = stream;
    ULONG n = 0;
    // Four bytes leaves out the literal's terminator; the stub returns the same figure as written.
    EXPECT_EQ(st.Write("abcd", 4, &n), S_OK);
    EXPECT_EQ(n, 4u);
    LARGE_INTEGER move;
    // Chosen to cancel STREAM_SEEK_END, which is 2: a position of zero results only if both the
    // signed move and the origin arrive intact.
    move.QuadPart = -2;
    ULARGE_INTEGER where;
    EXPECT_EQ(st.Seek(move, STREAM_SEEK_END, &where), S_OK);  // unions passed by value
    EXPECT_EQ(where.QuadPart, 0u);
    PersistStream persist;
    ULARGE_INTEGER max;
    EXPECT_EQ(static_cast<IPersistStream&>(persist).GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, 12u);
    CLSID persisted = GUID_NULL;
    // Goes through IPersist, where the slot is declared, although the object implements the
    // derived interface.
    EXPECT_EQ(static_cast<IPersist&>(persist).GetClassID(&persisted), S_OK);
    EXPECT_EQ(persisted, CLSID_FilterGraph);

    MovieSetup setup;
    EXPECT_EQ(static_cast<IAMovieSetup&>(setup).Register(), S_OK);

    FilterMapper mapper;
    EXPECT_EQ(static_cast<IFilterMapper&>(mapper).RegisterFilter(GUID_NULL, L"x", MERIT_DO_NOT_USE), S_OK);

    FilterMapper2 mapper2;
    REGFILTERPINS2 pin2 = {};
    REGFILTER2 rf = {};
    // The version says which form of the pin array the struct carries, so it has to be set
    // together with cPins2 and rgPins2.
    rf.dwVersion = 2;
    rf.dwMerit = MERIT_DO_NOT_USE;
    rf.cPins2 = 1;
    // The struct only borrows this array; pin2 has to outlive the call. The stub checks the count
    // and does not look at the pins.
    rf.rgPins2 = &pin2;
    // The category is passed by address and the filter's class id by reference, and rf comes last
    // of six arguments, so the stub sees a valid rf only if those before it line up.
    EXPECT_EQ(static_cast<IFilterMapper2&>(mapper2)
                  .RegisterFilter(GUID_NULL, L"x", nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf),
              S_OK);
}

}  // namespace
