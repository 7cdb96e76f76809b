// IStrandelStats' record across its versions: a caller gets the largest
// version its record holds, and nothing is written past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/filter/strandel_rig.h"

namespace {

struct VersionCase {
    const char* name;
    // The cbSize the caller writes into the record before the call.
    DWORD callerSize;
    HRESULT answer;
    DWORD filled;  // cbSize afterwards
};

// The accepted size is rounded down to the nearest of 104, 112, 152 and 184: 144 yields 112, and
// 192 yields 184. Below 104 the call fails and cbSize stays as the caller set it.
const VersionCase kVersions[] = {
    {"SmallerThanTheFirstVersion", 103, E_INVALIDARG, 103},
    {"TheFirstVersion", 104, S_OK, 104},
    {"BetweenVersions", 108, S_OK, 104},
    {"TheSecondVersion", 112, S_OK, 112},
    {"BetweenTheSecondAndTheThird", 144, S_OK, 112},
    {"TheThirdVersion", 152, S_OK, 152},
    {"BetweenTheThirdAndTheFourth", 160, S_OK, 152},
    {"TheFourthVersion", 184, S_OK, 184},
    {"ALaterVersion", 192, S_OK, 184},
};

class StatsVersions : public testing::TestWithParam<VersionCase> {};

TEST_P(StatsVersions, FillWhatBothSidesKnow) {
    const VersionCase& c = GetParam();
    ftest::FilterHandle filter;
    // The buffer is larger than the largest size in the table, so writes past the caller's record
    // land in checked bytes.
    std::vector<BYTE> record(256, 0xEE);
    std::memcpy(record.data(), &c.callerSize, sizeof(c.callerSize));
    EXPECT_EQ(filter.Stats()->GetStats(reinterpret_cast<STRANDEL_STATS*>(record.data())),
              c.answer);
    DWORD filled = 0;
    std::memcpy(&filled, record.data(), sizeof(filled));
    EXPECT_EQ(filled, c.filled);
    // After a success the check starts where the filled version ends, so for 144 bytes 112 to 143
    // must be untouched too; after a failure only cbSize itself is skipped.
    for (size_t i = c.answer == S_OK ? c.filled : sizeof(DWORD); i < record.size(); ++i) {
        ASSERT_EQ(record[i], 0xEE) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Statistics, StatsVersions, testing::ValuesIn(kVersions),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
