// The harness's own checks: the allocator faults other tests rely on it to
// catch, and a direct TestSource -> TestRenderer connection.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace harness {
namespace {

// Alignment 1 and prefix 0 put no constraint on the layout. The checks are EXPECTs because ASSERT
// cannot be used in a function that returns a value, so a caller gets the allocator even when a
// step failed.
ComPtr<TestAllocator> CommittedAllocator(LONG buffers, LONG size) {
    ComPtr<TestAllocator> a = TestAllocator::Create();
    ALLOCATOR_PROPERTIES req = {buffers, size, 1, 0};
    ALLOCATOR_PROPERTIES got = {0, 0, 0, 0};
    EXPECT_EQ(S_OK, a->SetProperties(&req, &got));
    EXPECT_EQ(S_OK, a->Commit());
    return a;
}

// The returned pointer owns the reference that GetBuffer handed out. The buffer goes back to the
// allocator when the last reference is dropped, so tests control reuse simply by keeping or
// clearing this pointer.
ComPtr<IMediaSample> Take(TestAllocator* a) {
    ComPtr<IMediaSample> s;
    EXPECT_EQ(S_OK, a->GetBuffer(s.put(), nullptr, nullptr, 0));
    return s;
}

// ---- media types -----------------------------------------------------------

struct VideoTypeCase {
    // Becomes part of the gtest name, so it must be unique within its table and hold only letters,
    // digits and underscores.
    const char* name;
    DWORD fourcc;
    LONG width, height;
    WORD bitCount;  // 0: the default
    // Expected in three places at once: lSampleSize, biSizeImage and the length of what FrameBytes
    // makes.
    ULONG sampleSize;
    // The depth the type must end up with when bitCount is left at 0. It also goes into the
    // expected subtype, together with the fourcc.
    WORD expectBits;
};

class VideoTypes : public ::testing::TestWithParam<VideoTypeCase> {};

// Checks the type and the frame generator against the same row, because other tests push
// FrameBytes data through buffers sized from lSampleSize. If the two disagreed, those frames would
// no longer fill their buffers exactly.
TEST_P(VideoTypes, DescribeTheFrameTheUsualWay) {
    const VideoTypeCase& c = GetParam();
    VideoTypeOptions opts;
    opts.bitCount = c.bitCount;
    const TestMediaType t = MakeVideoType(c.fourcc, c.width, c.height, opts);
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, t->majortype));
    EXPECT_TRUE(IsEqualGUID(SubtypeFromFourcc(c.fourcc, c.expectBits), t->subtype));
    EXPECT_EQ(c.sampleSize, t->lSampleSize);
    ASSERT_NE(nullptr, t.VideoInfo());
    EXPECT_EQ(c.height, t.Bitmap()->biHeight);
    EXPECT_EQ(c.expectBits, t.Bitmap()->biBitCount);
    EXPECT_EQ(c.sampleSize, t.Bitmap()->biSizeImage);
    EXPECT_EQ(c.sampleSize, FrameBytes(c.fourcc, c.width, c.height, 1).size());
}

// Sizes follow from the pixel layouts: YUY2 is 8 x 4 x 2 = 64, YV12 is 8 x 4 x 3 / 2 = 48, and
// 32-bit RGB is 3 x 2 x 4 = 24. A height of -4 still gives 64 bytes, while biHeight keeps its
// sign.
const VideoTypeCase kVideoTypeCases[] = {
    {"Yuy2", kFourccYUY2, 8, 4, 0, 64, 16},
    {"Yv12", kFourccYV12, 8, 4, 0, 48, 12},
    {"TopDownUsesTheMagnitude", kFourccYUY2, 8, -4, 0, 64, 16},
    {"Rgb32", kFourccRGB, 3, 2, 0, 24, 32},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoTypes, ::testing::ValuesIn(kVideoTypeCases),
                         [](const ::testing::TestParamInfo<VideoTypeCase>& info) { return std::string(info.param.name); });

TEST(MediaTypes, MalformedVariantsAreWhatTheySayAndCopyExactly) {
    VideoTypeOptions vih2;
    vih2.vih2 = true;
    const TestMediaType base = MakeVideoType(kFourccYUY2, 8, 4, vih2);
    ASSERT_NE(nullptr, base.VideoInfo2());
    EXPECT_EQ(nullptr, base.VideoInfo());

    // One byte less than the structure needs is the tightest case: the accessor must go by
    // cbFormat and answer null, even though the format type still names a VIDEOINFOHEADER2.
    const TestMediaType shortBlock = WithShortFormat(base, sizeof(VIDEOINFOHEADER2) - 1);
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2) - 1, shortBlock->cbFormat);
    EXPECT_EQ(nullptr, shortBlock.VideoInfo2());

    // A null block with a nonzero size. Copying cbFormat bytes from it would read through null, so
    // the copy has to test the pointer and still carry the size over.
    const TestMediaType lying = WithNullFormat(base, /*keepSize=*/true);
    EXPECT_EQ(nullptr, lying->pbFormat);
    EXPECT_EQ(base->cbFormat, lying->cbFormat);
    const TestMediaType copy(lying);  // copies the lie, reads nothing
    EXPECT_EQ(nullptr, copy->pbFormat);
    EXPECT_EQ(base->cbFormat, copy->cbFormat);

    // The format type decides how the block is read, so with GUID_NULL there is no bitmap header
    // to find, although base has one.
    const TestMediaType other = WithFormatType(base, GUID_NULL);
    EXPECT_EQ(nullptr, other.Bitmap());
    EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, MakeAudioType()->formattype));
}

// ---- TestAllocator ---------------------------------------------------------

TEST(TestAllocator, SampleReleasedTwiceIsCountedAndNotHandedOutTwice) {
    ComPtr<TestAllocator> a = CommittedAllocator(2, 64);
    // detach gives up ownership without releasing, so the two calls below are the sole releases
    // and their count is exact. The object must outlive its zero count for the second call to be
    // possible, which works because the allocator keeps its samples for reuse.
    IMediaSample* raw = Take(a.get()).detach();
    EXPECT_EQ(0u, raw->Release());
    EXPECT_EQ(0u, raw->Release());  // the fault under test
    EXPECT_EQ(1, a->OverReleases());
    EXPECT_EQ(0, a->Outstanding());

    // Had it gone back twice, the allocator would hand out the same sample
    // twice, or more than it has.
    ComPtr<IMediaSample> first = Take(a.get());
    ComPtr<IMediaSample> second = Take(a.get());
    EXPECT_NE(first.get(), second.get());
    // Both buffers are out now, so a third request must fail. A sample queued twice would have
    // left a spare entry here and the call would succeed.
    ComPtr<IMediaSample> third;
    EXPECT_EQ(VFW_E_TIMEOUT, a->GetBuffer(third.put(), nullptr, nullptr, 0));
}

TEST(TestAllocator, GetBufferWithNoFreeBufferFailsInsteadOfWaiting) {
    ComPtr<TestAllocator> a = CommittedAllocator(1, 16);
    ComPtr<IMediaSample> held = Take(a.get());
    ComPtr<IMediaSample> none;
    EXPECT_EQ(VFW_E_TIMEOUT, a->GetBuffer(none.put(), nullptr, nullptr, 0));
    EXPECT_FALSE(none);
    // The failed call counts as well: one from Take, one from the refused request. Outstanding
    // counts just the sample that was really handed out.
    EXPECT_EQ(2, a->GetBufferCalls());
    EXPECT_EQ(1, a->Outstanding());
}

// Walks through the two refusals in turn. The first needs the allocator committed; the second
// needs it decommitted with a sample still out, so the sample is taken before Decommit, as
// GetBuffer would refuse afterwards.
TEST(TestAllocator, SetPropertiesRefusedWhileCommittedOrSamplesOut) {
    ComPtr<TestAllocator> a = CommittedAllocator(2, 16);
    ALLOCATOR_PROPERTIES req = {3, 32, 1, 0};
    ALLOCATOR_PROPERTIES got = {0, 0, 0, 0};
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, a->SetProperties(&req, &got));

    ComPtr<IMediaSample> out = Take(a.get());
    EXPECT_EQ(S_OK, a->Decommit());
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, a->SetProperties(&req, &got));
    // Returning the last sample removes the second obstacle, and the same request that was refused
    // twice now goes through.
    out = nullptr;
    EXPECT_EQ(S_OK, a->SetProperties(&req, &got));
    EXPECT_EQ(32, got.cbBuffer);
}

TEST(TestAllocator, MemoryFreedOnlyOnceDecommittedAndAllSamplesBack) {
    ComPtr<TestAllocator> a = CommittedAllocator(2, 16);
    EXPECT_EQ(2, a->BuffersAllocated());
    ComPtr<IMediaSample> out = Take(a.get());
    EXPECT_EQ(S_OK, a->Decommit());
    EXPECT_EQ(2, a->BuffersAllocated());  // one is still in use
    ComPtr<IMediaSample> none;
    // One of the two buffers is free at this point, so the answer comes from the decommit and not
    // from a shortage, which would be VFW_E_TIMEOUT.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, a->GetBuffer(none.put(), nullptr, nullptr, 0));
    // The last sample coming home completes the pending decommit; no further call on the allocator
    // is needed to free both buffers.
    out = nullptr;
    EXPECT_EQ(0, a->BuffersAllocated());
}

struct PropertiesCase {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    // Expected answer of SetProperties. When it is a failure the test ends there, and the commit
    // column of that row is not looked at.
    HRESULT setProperties;
    HRESULT commit;  // when SetProperties succeeded
};

class AllocatorProperties : public ::testing::TestWithParam<PropertiesCase> {};

TEST_P(AllocatorProperties, AreCheckedLikeARealAllocator) {
    const PropertiesCase& c = GetParam();
    ComPtr<TestAllocator> a = TestAllocator::Create();
    ALLOCATOR_PROPERTIES req = c.request;
    ALLOCATOR_PROPERTIES got = {0, 0, 0, 0};
    ASSERT_EQ(c.setProperties, a->SetProperties(&req, &got));
    if (FAILED(c.setProperties)) return;
    EXPECT_EQ(c.commit, a->Commit());
    if (FAILED(c.commit)) return;
    ComPtr<IMediaSample> s = Take(a.get());
    BYTE* p = nullptr;
    ASSERT_EQ(S_OK, s->GetPointer(&p));
    // The remainder cannot divide by zero: the row with alignment 0 has already returned at the
    // refusal above. In the row with a prefix, it is the data pointer that must sit on the 64-byte
    // boundary, not the 8 prefix bytes before it.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(c.request.cbAlign));
    EXPECT_EQ(c.request.cbBuffer, s->GetSize());
}

// Bad alignments and negative values are refused at once, but a zero count or size is accepted and
// fails at Commit. The last row asks for 1024 x 2147483647 bytes, about 2 TiB, which overflows
// 32-bit arithmetic; a wrapped total could look small enough to allocate.
const PropertiesCase kPropertiesCases[] = {
    {"Plain", {1, 100, 1, 0}, S_OK, S_OK},
    {"AlignedWithPrefix", {2, 100, 64, 8}, S_OK, S_OK},
    {"ZeroAlign", {1, 100, 0, 0}, VFW_E_BADALIGN, S_OK},
    {"AlignNotPowerOfTwo", {1, 100, 3, 0}, VFW_E_BADALIGN, S_OK},
    {"NegativeCount", {-1, 100, 1, 0}, E_INVALIDARG, S_OK},
    {"NegativePrefix", {1, 100, 1, -4}, E_INVALIDARG, S_OK},
    {"ZeroSize", {1, 0, 1, 0}, S_OK, VFW_E_SIZENOTSET},
    {"ZeroCount", {0, 100, 1, 0}, S_OK, VFW_E_SIZENOTSET},
    {"AbsurdTotal", {1024, 0x7FFFFFFF, 1, 0}, S_OK, E_OUTOFMEMORY},
};

INSTANTIATE_TEST_SUITE_P(Cases, AllocatorProperties, ::testing::ValuesIn(kPropertiesCases),
                         [](const ::testing::TestParamInfo<PropertiesCase>& info) { return std::string(info.param.name); });

TEST(TestAllocator, KnobsGrantLessAndFailOnce) {
    ComPtr<TestAllocator> a = TestAllocator::Create();
    AllocatorKnobs knobs;
    knobs.maxBuffers = 1;
    knobs.maxBufferSize = 10;
    // The true makes the fault apply to one call: the first GetBuffer below fails and the next one
    // succeeds.
    knobs.getBuffer = Fault{E_OUTOFMEMORY, true};
    a->SetKnobs(knobs);
    ALLOCATOR_PROPERTIES req = {4, 100, 1, 0};
    ALLOCATOR_PROPERTIES got = {0, 0, 0, 0};
    // Granting less than requested is still S_OK, so a caller has to read the granted values. Here
    // 4 buffers of 100 bytes become 1 of 10.
    ASSERT_EQ(S_OK, a->SetProperties(&req, &got));
    EXPECT_EQ(1, got.cBuffers);
    EXPECT_EQ(10, got.cbBuffer);
    ASSERT_EQ(S_OK, a->Commit());
    ComPtr<IMediaSample> s;
    EXPECT_EQ(E_OUTOFMEMORY, a->GetBuffer(s.put(), nullptr, nullptr, 0));
    EXPECT_EQ(S_OK, a->GetBuffer(s.put(), nullptr, nullptr, 0));
    EXPECT_EQ(10, s->GetSize());
}

// ---- TestSample ------------------------------------------------------------

TEST(TestSample, TimesFollowTheDocumentedStates) {
    ComPtr<TestSample> s = TestSample::MakeStandalone(8);
    REFERENCE_TIME t0 = -1, t1 = -1;
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&t0, &t1));

    REFERENCE_TIME start = 100, stop = 200;
    // With a start but no stop, GetTime reports the stop as start + 1, here 101, and flags that
    // with VFW_S_NO_STOP_TIME. That is a success code, so SUCCEEDED alone does not tell the two
    // cases apart.
    ASSERT_EQ(S_OK, s->SetTime(&start, nullptr));
    EXPECT_EQ(VFW_S_NO_STOP_TIME, s->GetTime(&t0, &t1));
    EXPECT_EQ(100, t0);
    EXPECT_EQ(101, t1);
    ASSERT_EQ(S_OK, s->SetTime(&start, &stop));
    EXPECT_EQ(S_OK, s->GetTime(&t0, &t1));
    EXPECT_EQ(200, t1);
    // A null start clears both times, so the sample is back in the state it was created in.
    ASSERT_EQ(S_OK, s->SetTime(nullptr, nullptr));
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&t0, &t1));

    LONGLONG m0 = 0, m1 = 0;
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&m0, &m1));
    LONGLONG ms = 5, me = 6;
    ASSERT_EQ(S_OK, s->SetMediaTime(&ms, &me));
    EXPECT_EQ(S_OK, s->GetMediaTime(&m0, &m1));
    EXPECT_EQ(6, m1);
    ASSERT_EQ(S_OK, s->SetMediaTime(nullptr, nullptr));
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, s->GetMediaTime(&m0, &m1));

    // The limit is the buffer size itself: 9 of 8 bytes is refused, 8 of 8 is allowed.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(9));
    EXPECT_EQ(S_OK, s->SetActualDataLength(8));
}

TEST(TestSample, MediaTypeIsACopyAndNullClearsIt) {
    ComPtr<TestSample> s = TestSample::MakeStandalone(8);
    // A junk value that is never dereferenced. It shows that GetMediaType writes null when there
    // is no type, since a variable that began as null would pass either way.
    AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(S_FALSE, s->GetMediaType(&got));
    EXPECT_EQ(nullptr, got);

    TestMediaType mt = MakeVideoType(kFourccYUY2, 4, 2);
    ASSERT_EQ(S_OK, s->SetMediaType(mt.get()));
    ASSERT_EQ(S_OK, s->GetMediaType(&got));
    // Takes over the block that GetMediaType allocated, so got must not be freed separately.
    // Different format pointers with equal bytes then prove a deep copy.
    TestMediaType copy = TestMediaType::TakeCoTaskMem(got);
    EXPECT_NE(mt->pbFormat, copy->pbFormat);
    ASSERT_EQ(mt->cbFormat, copy->cbFormat);
    EXPECT_EQ(0, memcmp(mt->pbFormat, copy->pbFormat, mt->cbFormat));

    ASSERT_EQ(S_OK, s->SetMediaType(nullptr));
    EXPECT_EQ(S_FALSE, s->GetMediaType(&got));
}

// A renderer's layout on the buffer it hands out is told apart from a type
// the upstream filter sets on it afterwards.
TEST(TestAllocator, TypeOnTheNextSampleIsTheAllocatorsUntilReplaced) {
    ComPtr<TestAllocator> a = CommittedAllocator(2, 16);
    // Applies to one sample: the first Take gets the type and the second comes out without it.
    a->PutTypeOnNextSample(MakeVideoType(kFourccYUY2, 4, 2));
    ComPtr<IMediaSample> typed = Take(a.get());
    ComPtr<IMediaSample> plain = Take(a.get());
    EXPECT_TRUE(TestSample::From(typed.get())->TypedByAllocator());
    EXPECT_FALSE(TestSample::From(plain.get())->TypedByAllocator());
    // Same contents as the allocator's type on purpose. TypedByAllocator has to track who set the
    // type, and comparing the types could not tell them apart.
    TestMediaType own = MakeVideoType(kFourccYUY2, 4, 2);
    ASSERT_EQ(S_OK, typed->SetMediaType(own.get()));
    EXPECT_FALSE(TestSample::From(typed.get())->TypedByAllocator());
}

TEST(TestSample, PropertiesResetWhenBackInTheAllocator) {
    ComPtr<TestAllocator> a = CommittedAllocator(1, 16);
    ComPtr<IMediaSample> s = Take(a.get());
    REFERENCE_TIME start = 1;
    ASSERT_EQ(S_OK, s->SetTime(&start, nullptr));
    ASSERT_EQ(S_OK, s->SetSyncPoint(TRUE));
    ASSERT_EQ(S_OK, s->SetActualDataLength(3));
    // A bare pointer for comparison, without a reference, so clearing s really sends the sample
    // back. With a single buffer the next Take must return the same object, which proves the
    // checks below see a reset sample and not a fresh one.
    IMediaSample* identity = s.get();
    s = nullptr;

    s = Take(a.get());
    EXPECT_EQ(identity, s.get());
    REFERENCE_TIME t0 = 0, t1 = 0;
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&t0, &t1));
    EXPECT_EQ(S_FALSE, s->IsSyncPoint());
    // The length returns to the full buffer size of 16, not to 0 and not to the 3 set before.
    EXPECT_EQ(16, s->GetActualDataLength());
}

TEST(TestSample, Sample2PropertiesMirrorTheSampleBothWays) {
    ComPtr<TestSample> s = TestSample::MakeStandalone(32);
    REFERENCE_TIME start = 10;
    ASSERT_EQ(S_OK, s->SetTime(&start, nullptr));
    ASSERT_EQ(S_OK, s->SetPreroll(TRUE));
    ASSERT_EQ(S_OK, s->SetActualDataLength(12));

    ComPtr<IMediaSample2> s2;
    ASSERT_EQ(S_OK, s.As(IID_IMediaSample2, &s2));
    AM_SAMPLE2_PROPERTIES p;
    // The fill marks bytes that GetProperties leaves alone. tStart lies just past the short size,
    // so it must still read 0xCD throughout after the first call.
    std::memset(&p, 0xCD, sizeof(p));
    // A short buffer gets only its own bytes.
    const DWORD shortSize = offsetof(AM_SAMPLE2_PROPERTIES, tStart);
    ASSERT_EQ(S_OK, s2->GetProperties(shortSize, reinterpret_cast<BYTE*>(&p)));
    EXPECT_EQ(shortSize, p.cbData);
    // Preroll and start time were set, but no stop time, hence TIMEVALID without STOPVALID.
    EXPECT_EQ(static_cast<DWORD>(AM_SAMPLE_PREROLL | AM_SAMPLE_TIMEVALID), p.dwSampleFlags);
    EXPECT_EQ(12, p.lActual);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(0xCDCDCDCDCDCDCDCDull), p.tStart);

    ASSERT_EQ(S_OK, s2->GetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)));
    EXPECT_EQ(32, p.cbBuffer);
    // The flags replace the whole state. Leaving PREROLL out clears it, SPLICEPOINT sets the sync
    // point, and STOPVALID makes tStop count. tStart still holds the 10 read just above.
    p.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    p.tStop = 20;
    p.dwStreamId = AM_STREAM_CONTROL;
    ASSERT_EQ(S_OK, s2->SetProperties(sizeof(p), reinterpret_cast<const BYTE*>(&p)));
    REFERENCE_TIME t0 = 0, t1 = 0;
    EXPECT_EQ(S_OK, s->GetTime(&t0, &t1));
    EXPECT_EQ(20, t1);
    EXPECT_EQ(S_OK, s->IsSyncPoint());
    EXPECT_EQ(S_FALSE, s->IsPreroll());
    // One byte over the 32-byte buffer: the limit of SetActualDataLength holds on this route too.
    p.lActual = 33;
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s2->SetProperties(sizeof(p), reinterpret_cast<const BYTE*>(&p)));

    // Hides the interface from later queries, so a test can drive code that must cope with plain
    // IMediaSample.
    SampleFaults faults;
    faults.noSample2 = true;
    s->SetFaults(faults);
    EXPECT_EQ(E_NOINTERFACE, s.As(IID_IMediaSample2, &s2));
}

// ---- TestSource -> TestRenderer --------------------------------------------

TEST(SourceToRenderer, PushedFramesArriveAsRecordedCopiesWithTheirProperties) {
    ComPtr<TestSource> source = TestSource::Create();
    ComPtr<TestRenderer> renderer = TestRenderer::Create();
    SourceConfig config;
    config.cBuffers = 2;
    source->SetConfig(config);

    const TestMediaType mt = MakeVideoType(kFourccYUY2, 8, 4);
    ASSERT_EQ(S_OK, source->ConnectTo(renderer->Pin(), mt.get()));
    const Negotiation n = source->Negotiated();
    EXPECT_FALSE(n.ownAllocator);
    // A receiver without requirements answers E_NOTIMPL, and the connection goes ahead regardless.
    EXPECT_EQ(E_NOTIMPL, n.requirements);
    EXPECT_EQ(2, n.granted.cBuffers);
    EXPECT_EQ(64, n.granted.cbBuffer);  // 8 x 4 x 2 bytes from lSampleSize
    ASSERT_EQ(1u, renderer->NotifyCalls().size());
    EXPECT_TRUE(renderer->NotifyCalls()[0].ours);
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, renderer->ConnectedType()->subtype));

    // 16 x 2 x 2 is again 64 bytes, so the format changes in mid-stream while the frame still fits
    // the granted buffers.
    const TestMediaType changed = MakeVideoType(kFourccYUY2, 16, 2);
    const std::vector<BYTE> frames[] = {FrameBytes(kFourccYUY2, 8, 4, 1), FrameBytes(kFourccYUY2, 8, 4, 2),
                                        PatternBytes(10, 3)};
    // The three samples set different properties, and with two buffers for three frames at least
    // one buffer is used again. A property left over from an earlier frame would show up in the
    // checks on the later ones.
    SampleProps p0;
    p0.start = 0;
    p0.stop = 400000;
    p0.sync = true;
    p0.discontinuity = true;
    SampleProps p1;
    p1.start = 400000;
    p1.mediaType = changed.get();
    SampleProps p2;
    p2.mediaStart = 7;
    p2.mediaStop = 8;
    p2.preroll = true;
    EXPECT_EQ(S_OK, source->Push(frames[0], p0));
    EXPECT_EQ(S_OK, source->Push(frames[1], p1));
    EXPECT_EQ(S_OK, source->Push(frames[2], p2));
    EXPECT_EQ(S_OK, source->EndOfStream());

    const std::vector<ReceivedSample> got = renderer->Received();
    ASSERT_EQ(3u, got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // Size is the buffer's capacity and stays 64 even for the 10-byte third frame. Data() is
        // cut to the actual length, so it can equal the pushed bytes, while buffer keeps all 64.
        EXPECT_EQ(64, got[i].size);
        EXPECT_EQ(frames[i], got[i].Data());
        EXPECT_EQ(64u, got[i].buffer.size());
    }
    EXPECT_EQ(S_OK, got[0].timeResult);
    EXPECT_EQ(400000, got[0].stop);
    EXPECT_EQ(S_OK, got[0].syncPoint);
    EXPECT_EQ(S_OK, got[0].discontinuity);
    EXPECT_EQ(S_FALSE, got[0].mediaTypeResult);
    EXPECT_EQ(VFW_S_NO_STOP_TIME, got[1].timeResult);
    EXPECT_EQ(S_FALSE, got[1].syncPoint);
    ASSERT_TRUE(got[1].mediaType.has_value());
    EXPECT_EQ(16, got[1].mediaType->Bitmap()->biWidth);
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, got[2].timeResult);
    EXPECT_EQ(S_OK, got[2].mediaTimeResult);
    EXPECT_EQ(7, got[2].mediaStart);
    EXPECT_EQ(S_OK, got[2].preroll);
    EXPECT_EQ(1, renderer->EndOfStreamCount());
    const std::vector<StreamEvent> order = {StreamEvent::Receive, StreamEvent::Receive, StreamEvent::Receive,
                                            StreamEvent::EndOfStream};
    EXPECT_EQ(order, renderer->Events());
    // The renderer recorded copies, so no sample is still out although all three can be inspected.
    EXPECT_EQ(0, renderer->Allocator()->Outstanding());

    EXPECT_EQ(S_OK, source->Disconnect());
    EXPECT_FALSE(renderer->IsConnected());
    EXPECT_FALSE(renderer->Allocator()->IsCommitted());
}

TEST(SourceToRenderer, RefusedTypeLeavesBothSidesUnconnected) {
    ComPtr<TestSource> source = TestSource::Create();
    ComPtr<TestRenderer> renderer = TestRenderer::Create();
    // Refuses with S_FALSE, which SUCCEEDED would take for a yes. The connection must still fail,
    // with VFW_E_TYPE_NOT_ACCEPTED.
    renderer->SetAccept([](const AM_MEDIA_TYPE& mt) {
        return IsEqualGUID(mt.subtype, MEDIASUBTYPE_YV12) ? S_OK : S_FALSE;
    });
    const TestMediaType yuy2 = MakeVideoType(kFourccYUY2, 8, 4);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, source->ConnectTo(renderer->Pin(), yuy2.get()));
    EXPECT_FALSE(source->IsConnected());
    EXPECT_FALSE(renderer->IsConnected());
    const TestMediaType yv12 = MakeVideoType(kFourccYV12, 8, 4);
    EXPECT_EQ(S_OK, source->ConnectTo(renderer->Pin(), yv12.get()));
    // The refused attempt is recorded too, and it left nothing behind that stops the same two pins
    // from connecting.
    EXPECT_EQ(2u, renderer->ConnectionAttempts().size());
    EXPECT_EQ(S_OK, source->Disconnect());
}

TEST(SourceToRenderer, WithoutAReceiverAllocatorTheSourceUsesItsOwn) {
    ComPtr<TestSource> source = TestSource::Create();
    ComPtr<TestRenderer> renderer = TestRenderer::Create();
    renderer->SetOfferAllocator(false);
    // Asks for 3 buffers aligned to 16. The requirements must count even though the allocator
    // comes from the source.
    renderer->SetRequirements(ALLOCATOR_PROPERTIES{3, 0, 16, 0});
    const TestMediaType mt = MakeVideoType(kFourccYUY2, 8, 4);
    ASSERT_EQ(S_OK, source->ConnectTo(renderer->Pin(), mt.get()));
    const Negotiation n = source->Negotiated();
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, n.getAllocator);
    EXPECT_TRUE(n.ownAllocator);
    EXPECT_EQ(3, n.granted.cBuffers);  // raised to the requirement
    EXPECT_EQ(16, n.granted.cbAlign);
    EXPECT_EQ(S_OK, source->Push(PatternBytes(64, 9)));
    ASSERT_EQ(1u, renderer->ReceiveCount());
    // The sample may be long back in its allocator, so the recorded pointer serves as a number
    // here and is not read through.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(renderer->Received()[0].pointer) % 16);
    EXPECT_EQ(S_OK, source->Disconnect());
}

TEST(SourceToRenderer, HeldSamplesStayOutstandingUntilReleased) {
    ComPtr<TestSource> source = TestSource::Create();
    ComPtr<TestRenderer> renderer = TestRenderer::Create();
    renderer->SetHoldSamples(true);
    const TestMediaType mt = MakeVideoType(kFourccYUY2, 8, 4);
    ASSERT_EQ(S_OK, source->ConnectTo(renderer->Pin(), mt.get()));  // one buffer
    EXPECT_EQ(S_OK, source->Push(PatternBytes(64, 1)));
    // The held sample occupies the sole buffer. The push has to fail at once, since waiting would
    // hang: the release comes later on this same thread.
    EXPECT_EQ(VFW_E_TIMEOUT, source->Push(PatternBytes(64, 2)));
    EXPECT_EQ(1, renderer->Allocator()->Outstanding());
    renderer->ReleaseHeld();
    EXPECT_EQ(S_OK, source->Push(PatternBytes(64, 3)));
    // Must come before Disconnect. A sample still held would keep the decommitted allocator from
    // freeing its memory, and the last check would find a buffer.
    renderer->ReleaseHeld();
    EXPECT_EQ(S_OK, source->Disconnect());
    EXPECT_EQ(0, renderer->Allocator()->BuffersAllocated());
}

TEST(SourceToRenderer, SampleFaultsReachTheReceiverAsAnswered) {
    ComPtr<TestSource> source = TestSource::Create();
    ComPtr<TestRenderer> renderer = TestRenderer::Create();
    const TestMediaType mt = MakeVideoType(kFourccYUY2, 8, 4);
    ASSERT_EQ(S_OK, source->ConnectTo(renderer->Pin(), mt.get()));

    SampleFaults faults;
    faults.isSyncPoint = E_UNEXPECTED;
    faults.isDiscontinuity = E_FAIL;
    faults.nullPointer = true;
    faults.pointerResult = E_POINTER;
    SampleProps props;
    props.sync = true;
    props.faults = faults;
    // A standalone sample carries its faults with it and goes in through PushSample, so no
    // allocator buffer is involved.
    ComPtr<TestSample> standalone = MakeSample(PatternBytes(20, 4), props);
    ASSERT_TRUE(standalone);
    EXPECT_EQ(S_OK, source->PushSample(standalone.get()));

    const std::vector<ReceivedSample> got = renderer->Received();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(static_cast<IMediaSample*>(standalone.get()), got[0].sample);
    EXPECT_EQ(E_UNEXPECTED, got[0].syncPoint);
    EXPECT_EQ(E_FAIL, got[0].discontinuity);
    // Preroll was given no fault and answers normally, so the faults act one by one.
    EXPECT_EQ(S_FALSE, got[0].preroll);
    EXPECT_EQ(E_POINTER, got[0].pointerResult);
    // With no pointer there is nothing to copy, but the length is asked separately and still
    // reports 20.
    EXPECT_TRUE(got[0].buffer.empty());
    EXPECT_EQ(20, got[0].actualLength);

    SampleProps control;
    // The stream id travels in the IMediaSample2 properties. The renderer records such a sample
    // like another one and does not filter it out.
    control.streamId = AM_STREAM_CONTROL;
    EXPECT_EQ(S_OK, source->Push(PatternBytes(4, 5), control));
    ASSERT_EQ(2u, renderer->ReceiveCount());
    EXPECT_EQ(static_cast<DWORD>(AM_STREAM_CONTROL), renderer->Received()[1].streamId);
    EXPECT_EQ(S_OK, source->Disconnect());
}

// ---- TestGraph -------------------------------------------------------------

TEST(TestGraph, MembersReachItsEventSinkAndAreLetGoWhenItGoes) {
    ComPtr<TestRenderer> renderer = TestRenderer::Create();
    {
        ComPtr<TestGraph> graph = TestGraph::Create();
        ASSERT_EQ(S_OK, graph->AddFilter(renderer.get(), L"R"));
        EXPECT_EQ(L"R", renderer->Name());

        // The way a filter sends an event: from its graph pointer.
        FILTER_INFO info;
        ASSERT_EQ(S_OK, renderer->QueryFilterInfo(&info));
        // QueryFilterInfo added a reference to pGraph, and Attach takes it over without adding
        // one. If it leaked, the graph would survive the end of this block and the final check
        // would fail.
        ComPtr<IFilterGraph> joined = ComPtr<IFilterGraph>::Attach(info.pGraph);
        ComPtr<IMediaEventSink> sink;
        ASSERT_EQ(S_OK, joined.As(IID_IMediaEventSink, &sink));
        EXPECT_EQ(S_OK, sink->Notify(EC_COMPLETE, S_OK, 7));
        ASSERT_EQ(1u, graph->EventCount(EC_COMPLETE));
        EXPECT_EQ(7, graph->Events()[0].param2);
    }
    // The renderer outlives the graph here and holds it without a reference, so the graph has to
    // tell its members to let go as it is destroyed.
    EXPECT_EQ(nullptr, renderer->Graph());  // no dangling graph pointer
}

}  // namespace
}  // namespace harness
