// CMediaType and the AM_MEDIA_TYPE helpers: deep copies, ownership of the
// format block and pUnk, comparison and partial matching.
#include "base/mediatype.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "tests/base/counting_unknown.h"

#ifndef _WIN32
#  include "compat/testing.h"
#endif

namespace {

// Exercises CMediaType and the free functions that copy, create, free and delete an AM_MEDIA_TYPE.
// MakeType builds inputs with a predictable format block, ExpectSameBlockDistinctMemory tells a
// deep copy from a shared pointer, and CountingUnknown shows whether references balance. Its count
// starts at 1 for the test itself, so 1 at the end means the types have released theirs. Assigning
// pUnk directly takes no reference, so a type that will release it needs an AddRef alongside. Case
// tables drive the equality and partial-match tests, and outside Windows a fixture makes chosen
// allocations fail.
const GUID kMajorA = {0x5d1f0a01, 0x1c2b, 0x4e3d, {0x9a, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61}};
const GUID kMajorB = {0x5d1f0a02, 0x1c2b, 0x4e3d, {0x9a, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x62}};
const GUID kSubA = {0x5d1f0b01, 0x1c2b, 0x4e3d, {0x9a, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x63}};
const GUID kSubB = {0x5d1f0b02, 0x1c2b, 0x4e3d, {0x9a, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x64}};
const GUID kFormatA = {0x5d1f0c01, 0x1c2b, 0x4e3d, {0x9a, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x65}};
const GUID kFormatB = {0x5d1f0c02, 0x1c2b, 0x4e3d, {0x9a, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x66}};


// A fully specified type with a format block of `bytes` counting up from seed.
CMediaType MakeType(const GUID& major, const GUID& sub, const GUID& format, ULONG bytes,
                    BYTE seed = 1) {
    // A seed of 10 with 4 bytes gives 10, 11, 12, 13; values past 255 wrap. With 0 bytes SetFormat
    // gets length 0, which succeeds and leaves no block. The check is an EXPECT because a fatal
    // ASSERT cannot be used in a function that returns a value.
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&sub);
    mt.SetFormatType(&format);
    std::vector<BYTE> block(bytes);
    for (ULONG i = 0; i < bytes; ++i) block[i] = static_cast<BYTE>(seed + i);
    EXPECT_TRUE(mt.SetFormat(block.data(), bytes));
    return mt;
}

void ExpectSameBlockDistinctMemory(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    // A failed ASSERT leaves this helper but not the calling test, which carries on with its next
    // line. Equal lengths come first so that memcmp stays inside both blocks.
    ASSERT_EQ(a.cbFormat, b.cbFormat);
    if (a.cbFormat == 0) return;
    ASSERT_NE(a.pbFormat, nullptr);
    ASSERT_NE(b.pbFormat, nullptr);
    EXPECT_NE(a.pbFormat, b.pbFormat);
    EXPECT_EQ(std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat), 0);
}

TEST(MediaTypeDefaults, AreEmptyFixedSizeOfOneByte) {
    CMediaType mt;
    EXPECT_TRUE(mt.majortype == GUID_NULL);
    EXPECT_TRUE(mt.subtype == GUID_NULL);
    EXPECT_TRUE(mt.formattype == GUID_NULL);
    EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt.bTemporalCompression, FALSE);
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_EQ(mt.pUnk, nullptr);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    // Not valid because the major type is still GUID_NULL; setting that alone is enough, as the
    // test of a type without a block shows.
    EXPECT_FALSE(mt.IsValid());
    EXPECT_TRUE(mt.IsPartiallySpecified());
}

TEST(MediaTypeDefaults, InitMediaTypeReturnsToDefaultsAndReleases) {
    // Declared before the types that point to it, here and in the tests below: locals are
    // destroyed in reverse order, so it is still alive when their destructors call Release.
    CountingUnknown unk;
    CMediaType mt = MakeType(kMajorA, kSubA, kFormatA, 8);
    mt.pUnk = &unk;
    unk.AddRef();  // the reference mt now owns
    // Moves the sample size away from its default, so that the checks below can see it return to
    // 1.
    mt.SetVariableSize();
    mt.InitMediaType();
    EXPECT_EQ(unk.refs(), 1u);
    EXPECT_EQ(mt, CMediaType());
    // Checked separately because operator== ignores the sample size.
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.pUnk, nullptr);
}

TEST(MediaTypeCopy, CopyConstructorDuplicatesBlockAndReferencesUnk) {
    CountingUnknown unk;
    {
        CMediaType original = MakeType(kMajorA, kSubA, kFormatA, 16);
        original.pUnk = &unk;
        unk.AddRef();
        {
            CMediaType copy(original);
            ExpectSameBlockDistinctMemory(copy, original);
            EXPECT_EQ(copy.pUnk, &unk);
            // One reference each for the test, original and copy. The count then drops by one as
            // each scope closes.
            EXPECT_EQ(unk.refs(), 3u);
            EXPECT_EQ(copy, original);
        }
        EXPECT_EQ(unk.refs(), 2u);
    }
    EXPECT_EQ(unk.refs(), 1u);
}

TEST(MediaTypeCopy, AssignmentReleasesPreviousBlockAndUnk) {
    CountingUnknown oldUnk, newUnk;
    CMediaType target = MakeType(kMajorB, kSubB, kFormatB, 4);
    target.pUnk = &oldUnk;
    oldUnk.AddRef();
    CMediaType source = MakeType(kMajorA, kSubA, kFormatA, 32);
    source.pUnk = &newUnk;
    newUnk.AddRef();

    target = source;
    // The target's old reference is gone and just the test's remains, while newUnk has three
    // holders: the test, source and target.
    EXPECT_EQ(oldUnk.refs(), 1u);
    EXPECT_EQ(newUnk.refs(), 3u);
    EXPECT_EQ(target, source);
    ExpectSameBlockDistinctMemory(target, source);
}

TEST(MediaTypeCopy, AssignmentFromBareStructIsDeep) {
    CountingUnknown unk;
    BYTE block[5] = {9, 8, 7, 6, 5};
    AM_MEDIA_TYPE bare{};
    bare.majortype = kMajorA;
    bare.subtype = kSubA;
    bare.formattype = kFormatA;
    bare.lSampleSize = 1234;
    // No AddRef here: bare owns nothing and is never freed, and its block is on the stack. The
    // count of 2 below is therefore the test's reference plus the one Set took for mt.
    bare.pUnk = &unk;
    bare.cbFormat = sizeof(block);
    bare.pbFormat = block;

    CMediaType mt;
    EXPECT_EQ(mt.Set(bare), S_OK);
    EXPECT_EQ(mt.lSampleSize, 1234u);
    ExpectSameBlockDistinctMemory(mt, bare);
    EXPECT_EQ(unk.refs(), 2u);
    block[0] = 0;  // the copy must not see later changes to the source
    EXPECT_EQ(mt.Format()[0], 9);
}

TEST(MediaTypeCopy, SelfAssignmentKeepsBlockAndUnkCount) {
    CountingUnknown unk;
    CMediaType mt = MakeType(kMajorA, kSubA, kFormatA, 12);
    mt.pUnk = &unk;
    unk.AddRef();
    // A separate deep copy made beforehand, since after the assignment mt could only be compared
    // with itself.
    const CMediaType expected(mt);
    CMediaType& alias = mt;
    mt = alias;
    EXPECT_EQ(mt, expected);
    EXPECT_EQ(mt.cbFormat, 12u);
    EXPECT_EQ(unk.refs(), 3u);  // mt + expected
}

TEST(MediaTypeCopy, AssigningAShallowCopyOfItselfStaysValid) {
    // A bare struct sharing our block and pUnk must be read before ours is
    // freed.
    CountingUnknown unk;
    CMediaType mt = MakeType(kMajorA, kSubA, kFormatA, 24, 40);
    mt.pUnk = &unk;
    unk.AddRef();
    // Copies the plain struct, so the pointers are shared and no reference is added. It must not
    // be freed, and after Set its pbFormat may be compared but not read.
    const AM_MEDIA_TYPE shallow = mt;
    EXPECT_EQ(mt.Set(shallow), S_OK);
    ASSERT_EQ(mt.cbFormat, 24u);
    EXPECT_NE(mt.pbFormat, shallow.pbFormat);
    EXPECT_EQ(mt.pbFormat[0], 40);
    // The same count as before Set: the reference taken for the new value balances the one
    // released for the old.
    EXPECT_EQ(unk.refs(), 2u);
}

TEST(MediaTypeCopy, ForeignTypeWithLengthButNoBlockCopiesNoBlock) {
    AM_MEDIA_TYPE bare{};
    bare.majortype = kMajorA;
    bare.cbFormat = 0x7fffffff;  // claims a block it does not have
    bare.pbFormat = nullptr;
    CMediaType mt(bare);
    // The copy has to go by the null pointer, not by the claimed length, or it would allocate and
    // read about 2 GB. The length is reset too, so that the pair stays consistent.
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_TRUE(mt.IsValid());
}

TEST(MediaTypeCopy, CopyMediaTypeRejectsNullAndAliasedArguments) {
    AM_MEDIA_TYPE a{}, b{};
    EXPECT_EQ(CopyMediaType(nullptr, &a), E_POINTER);
    EXPECT_EQ(CopyMediaType(&a, nullptr), E_POINTER);
    // Source and destination may not be the same struct, unlike CMediaType assignment, which
    // accepts itself.
    EXPECT_EQ(CopyMediaType(&b, &b), E_INVALIDARG);
}

TEST(MediaTypeCopy, CreateAndDeleteMediaTypeBalanceReferences) {
    CountingUnknown unk;
    CMediaType source = MakeType(kMajorA, kSubA, kFormatA, 10);
    source.pUnk = &unk;
    unk.AddRef();
    AM_MEDIA_TYPE* created = CreateMediaType(&source);
    ASSERT_NE(created, nullptr);
    ExpectSameBlockDistinctMemory(*created, source);
    // The test, source and created hold one each. DeleteMediaType gives back the last of these,
    // leaving 2.
    EXPECT_EQ(unk.refs(), 3u);
    DeleteMediaType(created);
    EXPECT_EQ(unk.refs(), 2u);
    DeleteMediaType(nullptr);  // must be harmless
    EXPECT_EQ(CreateMediaType(nullptr), nullptr);
}

TEST(MediaTypeCopy, FreeMediaTypeZeroesBlockAndUnk) {
    CountingUnknown unk;
    AM_MEDIA_TYPE mt{};
    CMediaType source = MakeType(kMajorA, kSubA, kFormatA, 6);
    source.pUnk = &unk;
    unk.AddRef();
    ASSERT_EQ(CopyMediaType(&mt, &source), S_OK);
    // A bare AM_MEDIA_TYPE has no destructor, so whoever filled it with CopyMediaType must free
    // it. Clearing the fields is what makes the second call below harmless.
    FreeMediaType(mt);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pUnk, nullptr);
    EXPECT_EQ(unk.refs(), 2u);
    FreeMediaType(mt);  // a second free finds nothing to free
    EXPECT_EQ(unk.refs(), 2u);
}

#ifndef _WIN32
// Host only: compat can make a chosen task-memory allocation fail.
class TaskMemFault {
public:
    // The allocation after the next n fails.
    explicit TaskMemFault(size_t n) { compat_testing::FailTaskMemAllocAfter(n); }
    // Clears the fault even when a failed ASSERT leaves the scope early, so it cannot reach later
    // allocations or tests.
    ~TaskMemFault() { compat_testing::ResetFaults(); }
};

// Gives each test a source with a 64-byte block and one counted reference, then checks after the
// test that neither task memory nor references leaked. The tests need no leak checks of their own
// for that reason.
class MediaTypeOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before MakeType allocates, so the total in TearDown matches only once the source's
        // block has been freed as well.
        m_blocks = compat_testing::TaskMemBlocksOutstanding();
        m_source = MakeType(kMajorA, kSubA, kFormatA, 64);
        m_source.pUnk = &m_unk;
        m_unk.AddRef();
    }
    void TearDown() override {
        // The members are destroyed after TearDown, so the source must give up its block and
        // reference here, before the counts are read.
        m_source.InitMediaType();
        EXPECT_EQ(m_unk.refs(), 1u) << "a pUnk reference leaked";
        EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), m_blocks) << "task memory leaked";
    }
    // Must stay ahead of m_source, so that it is destroyed after it.
    CountingUnknown m_unk;
    CMediaType m_source;
    size_t m_blocks = 0;
};

TEST_F(MediaTypeOutOfMemory, CopyMediaTypeLeavesNoBlockButAValidType) {
    // Left uninitialised on purpose of the check: the copy must fill every field even when it
    // fails, or FreeMediaType below would act on garbage.
    AM_MEDIA_TYPE dst;
    {
        TaskMemFault fault(0);
        EXPECT_EQ(CopyMediaType(&dst, &m_source), E_OUTOFMEMORY);
    }
    EXPECT_EQ(dst.pbFormat, nullptr);
    EXPECT_EQ(dst.cbFormat, 0u);
    EXPECT_TRUE(dst.majortype == kMajorA);
    // Only the block is missing after a failure. The pUnk was copied with its own reference, so
    // the caller still has to free dst; TearDown would report the leak.
    EXPECT_EQ(dst.pUnk, &m_unk);
    FreeMediaType(dst);
}

TEST_F(MediaTypeOutOfMemory, SetReportsItAndAssignmentDoesNotThrow) {
    CMediaType target = MakeType(kMajorB, kSubB, kFormatB, 8);
    {
        TaskMemFault fault(0);
        EXPECT_EQ(target.Set(m_source), E_OUTOFMEMORY);
    }
    // A failed Set does not restore the target: its old 8-byte block is gone and it already
    // carries the source's types.
    EXPECT_EQ(target.cbFormat, 0u);
    EXPECT_EQ(target.pbFormat, nullptr);
    EXPECT_TRUE(target.majortype == kMajorA);
    {
        TaskMemFault fault(0);
        CMediaType copy(m_source);
        // A constructor has no result to return, so an empty block is the sign of the failure.
        EXPECT_EQ(copy.cbFormat, 0u);
        // Armed again so that the assignment, too, meets a failing allocation.
        compat_testing::FailTaskMemAllocAfter(0);
        copy = m_source;
        EXPECT_EQ(copy.pbFormat, nullptr);
    }
}

TEST_F(MediaTypeOutOfMemory, CreateMediaTypeFailsCleanlyAtEitherAllocation) {
    // The result takes two allocations, the struct and its format block. With n at 0 the first
    // fails; with n at 1 the second does, and what was already obtained must be given back.
    for (size_t n : {size_t{0}, size_t{1}}) {
        TaskMemFault fault(n);
        EXPECT_EQ(CreateMediaType(&m_source), nullptr) << "failing allocation " << n;
        // Two holders remain, the test and m_source, so the failed call kept no reference.
        EXPECT_EQ(m_unk.refs(), 2u);
    }
}

TEST_F(MediaTypeOutOfMemory, FormatEditsKeepTheOldBlock) {
    // The length differs from the source's 64 because AllocFormatBuffer reuses a block of the same
    // length and would then not allocate at all.
    BYTE bytes[100] = {};
    TaskMemFault fault(0);
    EXPECT_FALSE(m_source.SetFormat(bytes, sizeof(bytes)));
    compat_testing::FailTaskMemAllocAfter(0);
    EXPECT_EQ(m_source.AllocFormatBuffer(100), nullptr);
    compat_testing::FailTaskMemAllocAfter(0);
    EXPECT_EQ(m_source.ReallocFormatBuffer(100), nullptr);
    EXPECT_EQ(m_source.FormatLength(), 64u);
    ASSERT_NE(m_source.Format(), nullptr);
    // The last of the 64 original bytes: seed 1 plus index 63. Unlike a failed Set, these three
    // edits leave the old block untouched.
    EXPECT_EQ(m_source.Format()[63], 64);
}
#endif

// One edit made to a copy of the base type, and whether the copy must still compare equal.
struct EqualityCase {
    const char* name;
    void (*change)(CMediaType& mt);
    bool equal;
};

// With the 20-byte base, the longer block keeps the first 20 bytes and adds a zero, so the length
// has to be compared. The byte case changes just the last one, from 20 to 235, which a comparison
// that stops early would miss.
const EqualityCase kEqualityCases[] = {
    {"identical", [](CMediaType&) {}, true},
    {"major type", [](CMediaType& mt) { mt.SetType(&kMajorB); }, false},
    {"subtype", [](CMediaType& mt) { mt.SetSubtype(&kSubB); }, false},
    {"format type", [](CMediaType& mt) { mt.SetFormatType(&kFormatB); }, false},
    {"format length", [](CMediaType& mt) { mt.ReallocFormatBuffer(mt.cbFormat + 1); }, false},
    {"format byte", [](CMediaType& mt) { mt.pbFormat[mt.cbFormat - 1] ^= 0xff; }, false},
    {"no format block", [](CMediaType& mt) { mt.ResetFormatBuffer(); }, false},
    {"sample size only", [](CMediaType& mt) { mt.SetSampleSize(99); }, true},
    {"temporal compression only", [](CMediaType& mt) { mt.SetTemporalCompression(TRUE); }, true},
};

class MediaTypeEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(MediaTypeEquality, ComparesTypesAndFormatBytesOnly) {
    const CMediaType base = MakeType(kMajorA, kSubA, kFormatA, 20);
    CMediaType other(base);
    GetParam().change(other);
    // Compared in both orders, and with operator!= as well, so the operators cannot disagree.
    EXPECT_EQ(base == other, GetParam().equal);
    EXPECT_EQ(base != other, !GetParam().equal);
    EXPECT_EQ(other == base, GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaTypeEquality, ::testing::ValuesIn(kEqualityCases),
                         [](const ::testing::TestParamInfo<EqualityCase>& info) {
                             // GoogleTest does not accept spaces in parameter names, so "major
                             // type" becomes "major_type".
                             std::string n = info.param.name;
                             for (char& c : n) if (c == ' ') c = '_';
                             return n;
                         });

struct PartialCase {
    const char* name;
    GUID major, sub, format;
    // Without a block the full type's 8 bytes do not matter, even when the format type is given.
    // With one, length and bytes must both agree, so 7 matching bytes are refused.
    ULONG formatBytes;  // 0: no block
    // A seed of 2 gives bytes 2 to 9 against the full type's 1 to 8: equal length, different
    // content.
    BYTE seed;
    bool matches;
};

// Matched against MakeType(kMajorA, kSubA, kFormatA, 8, 1).
const PartialCase kPartialCases[] = {
    {"all_wildcards", GUID_NULL, GUID_NULL, GUID_NULL, 0, 1, true},
    {"major_only", kMajorA, GUID_NULL, GUID_NULL, 0, 1, true},
    {"major_differs", kMajorB, GUID_NULL, GUID_NULL, 0, 1, false},
    {"subtype_differs", kMajorA, kSubB, GUID_NULL, 0, 1, false},
    {"subtype_wildcard_format_set", kMajorA, GUID_NULL, kFormatA, 0, 1, true},
    {"format_type_differs", GUID_NULL, GUID_NULL, kFormatB, 0, 1, false},
    {"same_block", kMajorA, kSubA, kFormatA, 8, 1, true},
    {"block_bytes_differ", kMajorA, kSubA, kFormatA, 8, 2, false},
    {"block_length_differs", kMajorA, kSubA, kFormatA, 7, 1, false},
};

class MediaTypeMatchesPartial : public ::testing::TestWithParam<PartialCase> {};

TEST_P(MediaTypeMatchesPartial, TreatsNullGuidsAsWildcards) {
    const CMediaType full = MakeType(kMajorA, kSubA, kFormatA, 8, 1);
    const PartialCase& c = GetParam();
    // The wildcards belong to the argument; the object the method is called on is the full type.
    const CMediaType partial = MakeType(c.major, c.sub, c.format, c.formatBytes, c.seed);
    EXPECT_EQ(full.MatchesPartial(&partial), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaTypeMatchesPartial, ::testing::ValuesIn(kPartialCases),
                         [](const ::testing::TestParamInfo<PartialCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MediaTypeMatchesPartial, NullPartialMatchesAnything) {
    // Even a default type, with nothing set, matches when no partial type is given.
    EXPECT_TRUE(CMediaType().MatchesPartial(nullptr));
}

TEST(MediaTypeFormat, SetFormatCopiesAndZeroLengthRemoves) {
    CMediaType mt;
    BYTE bytes[3] = {1, 2, 3};
    ASSERT_TRUE(mt.SetFormat(bytes, sizeof(bytes)));
    EXPECT_NE(mt.Format(), bytes);
    EXPECT_EQ(mt.FormatLength(), 3u);
    EXPECT_EQ(std::memcmp(mt.Format(), bytes, 3), 0);
    // A null pointer is accepted only with length 0, which means removal. With any other length it
    // is an error that changes nothing.
    EXPECT_FALSE(mt.SetFormat(nullptr, 4));  // refused, old block kept
    EXPECT_EQ(mt.FormatLength(), 3u);
    EXPECT_TRUE(mt.SetFormat(nullptr, 0));
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
}

TEST(MediaTypeFormat, AllocFormatBufferIsZeroedAndReusedAtSameLength) {
    CMediaType mt;
    BYTE* p = mt.AllocFormatBuffer(16);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
    p[0] = 7;
    // The same length returns the existing block without clearing it, so the 7 survives. A caller
    // that needs zeros must not count on a repeated call.
    EXPECT_EQ(mt.AllocFormatBuffer(16), p);
    EXPECT_EQ(p[0], 7);
    // For length 0 null is the normal result, not a failure: the block is removed. A failed
    // allocation also returns null but keeps the old length.
    EXPECT_EQ(mt.AllocFormatBuffer(0), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
}

TEST(MediaTypeFormat, ReallocKeepsLeadingBytesAndZeroesTheRest) {
    CMediaType mt = MakeType(kMajorA, kSubA, kFormatA, 4, 10);
    BYTE* grown = mt.ReallocFormatBuffer(8);
    ASSERT_NE(grown, nullptr);
    const BYTE expectGrown[8] = {10, 11, 12, 13, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(grown, expectGrown, 8), 0);
    // The block may move, so from here on the returned pointer is used and grown is not. Cutting 8
    // bytes to 2 keeps 10 and 11.
    BYTE* shrunk = mt.ReallocFormatBuffer(2);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(mt.FormatLength(), 2u);
    EXPECT_EQ(shrunk[0], 10);
    EXPECT_EQ(shrunk[1], 11);
}

TEST(MediaTypeSampleSize, FixedAndVariableSizes) {
    CMediaType mt;
    mt.SetSampleSize(4096);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 4096u);
    mt.SetVariableSize();
    EXPECT_FALSE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 0u);
    // Any non-zero argument is stored as TRUE, so the field can be compared with TRUE directly.
    mt.SetTemporalCompression(5);
    EXPECT_EQ(mt.bTemporalCompression, TRUE);
    EXPECT_TRUE(mt.IsTemporalCompressed());
}

TEST(MediaTypeSetters, NullGuidPointersAreIgnored) {
    // Has no format block, yet counts as fully specified at the end because all three GUIDs are
    // set.
    CMediaType mt = MakeType(kMajorA, kSubA, kFormatA, 0);
    mt.SetType(nullptr);
    mt.SetSubtype(nullptr);
    mt.SetFormatType(nullptr);
    EXPECT_TRUE(*mt.Type() == kMajorA);
    EXPECT_TRUE(*mt.Subtype() == kSubA);
    EXPECT_TRUE(*mt.FormatType() == kFormatA);
    EXPECT_FALSE(mt.IsPartiallySpecified());
}

}  // namespace
