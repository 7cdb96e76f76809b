// The filter object: identity, interfaces, aggregation, pins, defaults and a
// clean end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/filter/strandel_rig.h"
#include "tests/harness/com_strings.h"

namespace {

using ftest::FilterHandle;

TEST(Identity, ReportsItsClassId) {
    FilterHandle filter;
    // Starting from GUID_NULL, a call that answered S_OK without writing the id would fail the
    // comparison below.
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(filter.base()->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_Strandel);
}

// The values are spelled out a second time here, so an accidental edit to a declared constant
// fails the test. COM clients find the class and its interfaces by these numbers, and a changed
// one would cut off programs already built against them.
TEST(Identity, PublicIdentifiersHaveTheirPublishedValues) {
    const GUID clsid = {0xca96b3cb, 0xbadb, 0x4fa2, {0xb6, 0x90, 0xe2, 0x4b, 0xe5, 0x86, 0x5c, 0x3f}};
    const GUID strandel = {0x2e400df8, 0xe320, 0x4bfd,
                           {0xbe, 0xe5, 0xd5, 0x90, 0x6c, 0xde, 0xda, 0xdd}};
    const GUID vlstatus = {0x8d69f388, 0x7dc9, 0x4daa,
                           {0x9a, 0x35, 0xa5, 0xcc, 0x3e, 0x30, 0x98, 0x87}};
    EXPECT_TRUE(CLSID_Strandel == clsid);
    EXPECT_TRUE(IID_IStrandel == strandel);
    EXPECT_TRUE(IID_IVLStatus == vlstatus);
}

// A row with answered false names an interface that belongs to a pin or an allocator; the filter
// has to refuse it rather than pass the query on to a part of itself.
struct InterfaceCase {
    const char* name;
    const IID* iid;
    bool answered;
};

// The name column becomes the test's suffix, so each entry must be unique and made of letters,
// digits or underscores.
const InterfaceCase kInterfaces[] = {
    {"IUnknown", &IID_IUnknown, true},       {"IBaseFilter", &IID_IBaseFilter, true},
    {"IMediaFilter", &IID_IMediaFilter, true}, {"IPersist", &IID_IPersist, true},
    {"IAMovieSetup", &IID_IAMovieSetup, true}, {"IStrandel", &IID_IStrandel, true},
    {"IVLStatus", &IID_IVLStatus, true},     {"IStrandelStats", &IID_IStrandelStats, true},
    {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, true},
    {"IPersistStream", &IID_IPersistStream, true}, {"IPin", &IID_IPin, false},
    {"IMemInputPin", &IID_IMemInputPin, false}, {"IMemAllocator", &IID_IMemAllocator, false},
};

class FilterInterfaces : public testing::TestWithParam<InterfaceCase> {};

TEST_P(FilterInterfaces, AnswersExactlyItsOwn) {
    const InterfaceCase& c = GetParam();
    FilterHandle filter;
    void* p = &filter;  // anything but null, to see it cleared
    const HRESULT hr = filter.base()->QueryInterface(*c.iid, &p);
    if (c.answered) {
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(p, nullptr);
        // A successful query hands out a reference, which has to be given back or the filter would
        // outlive its handle.
        static_cast<IUnknown*>(p)->Release();
    } else {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Filter, FilterInterfaces, testing::ValuesIn(kInterfaces),
                         [](const testing::TestParamInfo<InterfaceCase>& info) {
                             return std::string(info.param.name);
                         });

// IBaseFilter derives from IMediaFilter, and that from IPersist, so one vtable pointer can serve
// all three. The queries write through void**, with no cast in between, so the comparison sees the
// exact addresses handed out.
TEST(Identity, FilterInterfacesShareOnePointer) {
    FilterHandle filter;
    ComPtr<IUnknown> base, media, persist;
    ASSERT_EQ(filter.base()->QueryInterface(IID_IBaseFilter, base.put_void()), S_OK);
    ASSERT_EQ(filter.base()->QueryInterface(IID_IMediaFilter, media.put_void()), S_OK);
    ASSERT_EQ(filter.base()->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    EXPECT_EQ(base.get(), media.get());
    EXPECT_EQ(base.get(), persist.get());
}

TEST(Identity, QueryWithoutAnAddressIsRefused) {
    FilterHandle filter;
    // The null address is tried on the non-delegating query and on the public one, since callers
    // can enter by either.
    EXPECT_EQ(filter->NonDelegatingQueryInterface(IID_IStrandel, nullptr), E_POINTER);
    EXPECT_EQ(filter.base()->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
}

TEST(Identity, CustomInterfacesLeadBackToTheFilter) {
    FilterHandle filter;
    ComPtr<IVLStatus> status = filter.Status();
    ComPtr<IBaseFilter> back;
    ASSERT_EQ(status->QueryInterface(IID_IBaseFilter, back.put_void()), S_OK);
    EXPECT_EQ(back.get(), filter.base());
    ComPtr<IStrandel> control;
    ASSERT_EQ(status->QueryInterface(IID_IStrandel, control.put_void()), S_OK);
    // Control() makes a fresh query, so this also checks that asking twice gives the same pointer.
    EXPECT_EQ(control.get(), filter.Control().get());
}

TEST(Identity, NamesItsOnePropertyPage) {
    FilterHandle filter;
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter.base()->QueryInterface(IID_ISpecifyPropertyPages, pages.put_void()), S_OK);
    const GUID expected = {0x8c7d2096, 0xb0b1, 0x4f73, {0xa0, 0xde, 0x18, 0xe8, 0x97, 0x5f, 0xd7, 0x36}};
    // Both fields start with values the call has to replace: a count of 7 must become 1, and the
    // null array must become a real one.
    CAUUID uuids = {7, nullptr};
    ASSERT_EQ(pages->GetPages(&uuids), S_OK);
    ASSERT_EQ(uuids.cElems, 1u);
    ASSERT_NE(uuids.pElems, nullptr);
    EXPECT_TRUE(uuids.pElems[0] == expected);
    EXPECT_TRUE(uuids.pElems[0] == CLSID_StrandelPropertyPage);
    // The caller owns the array that GetPages allocates and frees it with the COM task allocator.
    CoTaskMemFree(uuids.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST(Identity, HasNoSetupDataOfItsOwn) {
    FilterHandle filter;
    EXPECT_EQ(filter->GetSetupData(), nullptr);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(filter.base()->QueryInterface(IID_IAMovieSetup, setup.put_void()), S_OK);
    // Without setup data the base class has nothing to register and answers S_FALSE, which is
    // still a success code; hence the exact comparison.
    EXPECT_EQ(setup->Register(), S_FALSE);
    EXPECT_EQ(setup->Unregister(), S_FALSE);
}

TEST(Identity, StartsAtItsDefaults) {
    FilterHandle filter;
    // The mask, count and delay start at 0, -1 and -1, none of them the expected 3, 0 and 0, so a
    // field left unwritten shows up.
    QUEUE_SETTINGS settings = {0, -1, -1};
    SIZE_T size = sizeof(settings);
    ASSERT_EQ(filter.Status()->GetStatus(&settings, &size, STATUSITEM_QUEUESETTINGS), S_OK);
    EXPECT_EQ(settings.dwMask, 3u);
    EXPECT_EQ(settings.lBufferCount, 0);
    EXPECT_EQ(settings.lDelay, 0);
    DWORD flags = 0;
    // The size describes the buffer of the current call, so it is set again for the DWORD instead
    // of keeping the size of the settings structure.
    size = sizeof(flags);
    ASSERT_EQ(filter.Status()->GetStatus(&flags, &size, STATUSITEM_COPYFLAGS), S_OK);
    EXPECT_EQ(flags, 1u);
    LONG pitch = 7, height = 7;
    EXPECT_EQ(filter.Control()->GetRendererFrameSize(&pitch, &height), E_FAIL);
    const ALLOCATOR_PROPERTIES props = StrandelProbe::PrivateAllocatorProperties(filter.get());
    EXPECT_EQ(props.cBuffers, 0);  // there, but not sized
    EXPECT_EQ(StrandelProbe::HeldCount(filter.get()), 0);
}

TEST(Identity, CreateInstanceLeavesASuccessResultAlone) {
    // S_FALSE is a success code that differs from S_OK, so it reveals a constructor that writes
    // S_OK over the caller's result instead of reporting failures alone.
    HRESULT hr = S_FALSE;
    CUnknown* object = CStrandel::CreateInstance(nullptr, &hr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(hr, S_FALSE);
    // A new object starts with a count of zero. The pair takes it to 1 and back to 0, and reaching
    // 0 deletes it; a Release alone would not be balanced.
    object->NonDelegatingAddRef();
    object->NonDelegatingRelease();
    // And works without a result pointer at all.
    object = CStrandel::CreateInstance(nullptr, nullptr);
    ASSERT_NE(object, nullptr);
    object->NonDelegatingAddRef();
    object->NonDelegatingRelease();
}

TEST(Identity, LastReleaseDestroysEveryObjectItMade) {
    // The count covers the whole process, so the test compares with the value before the rig
    // instead of expecting zero.
    const LONG before = CBaseObject::ObjectsActive();
    {
        ftest::Rig rig;  // filter, pins and private allocator, all connected
        ASSERT_EQ(rig.Connect(ftest::VideoType(harness::kFourccYUY2, 16, 4)), S_OK);
        ASSERT_EQ(rig.SetQueue(3, 2), S_OK);
        ASSERT_EQ(rig.base()->Pause(), S_OK);
        ASSERT_EQ(rig.PushFrame(1), S_OK);
        ASSERT_EQ(rig.PushFrame(2), S_OK);
        // The scope ends with the filter paused and two frames held, so the references between
        // held samples, allocator and pins are part of what has to unwind.
        ASSERT_EQ(StrandelProbe::HeldCount(rig.filter()), 2);
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

// --- pins ---

TEST(Pins, CountIsTwoBeforeAnyPinExists) {
    FilterHandle filter;
    EXPECT_EQ(filter->GetPinCount(), 2);
}

TEST(Pins, AnyFirstLookupMakesBothAndOutOfRangeGivesNull) {
    FilterHandle filter;
    // The invalid indexes are asked for first, before either pin has been looked up. The valid
    // lookups afterwards must still give two different pins, and the same two when repeated.
    // GetPin adds no reference, so nothing is released here.
    EXPECT_EQ(filter->GetPin(2), nullptr);
    EXPECT_EQ(filter->GetPin(-1), nullptr);
    CBasePin* in = filter->GetPin(0);
    CBasePin* out = filter->GetPin(1);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(in, out);
    EXPECT_EQ(filter->GetPin(0), in);
    EXPECT_EQ(filter->GetPin(1), out);
}

// The name is what QueryPinInfo reports for display. The id is a separate string that must make
// the round trip: QueryId gives it out, and FindPin must lead from it back to the same pin.
struct PinCase {
    int index;
    const wchar_t* name;
    const wchar_t* id;
    PIN_DIRECTION dir;
};

const PinCase kPins[] = {
    {0, L"XForm In", L"In", PINDIR_INPUT},
    {1, L"XForm Out", L"Out", PINDIR_OUTPUT},
};

class PinNames : public testing::TestWithParam<PinCase> {};

TEST_P(PinNames, ReportNameIdAndDirection) {
    const PinCase& c = GetParam();
    FilterHandle filter;
    IPin* pin = filter->GetPin(c.index);
    ASSERT_NE(pin, nullptr);
    PIN_INFO info;
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), c.name);
    EXPECT_EQ(info.dir, c.dir);
    EXPECT_EQ(info.pFilter, filter.base());
    // QueryPinInfo returns the filter with a reference added, which the caller must release.
    if (info.pFilter) info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_EQ(harness::ToWString(id), c.id);
    CoTaskMemFree(id);
    ComPtr<IPin> found;
    ASSERT_EQ(filter.base()->FindPin(c.id, found.put()), S_OK);
    EXPECT_EQ(found.get(), pin);
}

// There is no name generator here, so the cases are numbered 0 and 1: the pin names contain
// spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(Filter, PinNames, testing::ValuesIn(kPins));

// A pin passes its reference counting on to its filter, so holding the output pin alone must keep
// the whole filter in existence after the handle has gone, and dropping it must destroy
// everything.
TEST(Pins, AReferenceOnAPinKeepsTheFilterAlive) {
    ComPtr<IPin> pin;
    const LONG before = CBaseObject::ObjectsActive();
    {
        FilterHandle filter;
        pin = filter->GetPin(1);
    }
    EXPECT_GT(CBaseObject::ObjectsActive(), before);
    // Preset to the opposite direction, so the answer has to come from the pin.
    PIN_DIRECTION dir = PINDIR_INPUT;
    EXPECT_EQ(pin->QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    pin.reset();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

// --- aggregation ---

// A controlling object that counts what reaches it and hands out the
// inner filter's interfaces, as an aggregating object does.
class CountingOuter final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (ppv == nullptr) return E_POINTER;
        // The outer answers IUnknown itself, because an aggregate must show one identity.
        // Forwarding this query would expose the inner object's own unknown as a second one.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // While CreateInstance runs, inner is still null, so queries made during construction are
        // refused.
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: the object lives on the test's stack, and the count exists to
    // be inspected.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    IUnknown* inner = nullptr;  // the filter's non-delegating unknown
    // Starts at 1 for the test itself, so each interface pointer held on the filter shows as one
    // more.
    std::atomic<ULONG> refs{1};
    std::atomic<int> queries{0};
};

TEST(Aggregation, CustomInterfacesReachTheOuterObject) {
    CountingOuter outer;
    HRESULT hr = S_OK;
    CUnknown* object = CStrandel::CreateInstance(&outer, &hr);
    ASSERT_NE(object, nullptr);
    outer.inner = object->GetInner();
    outer.inner->AddRef();  // the outer's one reference on the inner object

    ComPtr<IStrandel> control;
    ASSERT_EQ(outer.QueryInterface(IID_IStrandel, control.put_void()), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the reference the query took went to the outer
    control->AddRef();
    EXPECT_EQ(outer.refs, 3u);
    control->Release();
    EXPECT_EQ(outer.refs, 2u);

    const int queriesBefore = outer.queries;
    ComPtr<IVLStatus> status;
    ASSERT_EQ(control->QueryInterface(IID_IVLStatus, status.put_void()), S_OK);
    // The query on the control interface must pass through the outer. The test asks for an
    // increase, not an exact number of queries.
    EXPECT_GT(outer.queries, queriesBefore);
    EXPECT_EQ(outer.refs, 3u);

    // The filter's own IUnknown is the outer's, not its own.
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(status->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(&outer));

    // The interface pointers go first, since their Release calls run through the filter's own
    // vtables and would touch freed memory after it is destroyed. The count falls from 4 (the
    // test, control, status and unknown) to 1.
    unknown.reset();
    status.reset();
    control.reset();
    EXPECT_EQ(outer.refs, 1u);
    const LONG live = CBaseObject::ObjectsActive();
    // The interface references were all counted on the outer, so the inner count is still the 1
    // added after creation, and this single Release takes it to zero.
    outer.inner->Release();  // destroys the filter
    EXPECT_LT(CBaseObject::ObjectsActive(), live);
}

}  // namespace
