// The pitch ledger's races, step by step: the interleavings the threaded
// sequences reach only now and then, played in a fixed order on two
// threads, so the model's own bookkeeping is checked case by case.
#include <gtest/gtest.h>

#include <thread>

#include "tests/model/pitch_ledger.h"

namespace {

using model::PitchLedger;

constexpr LONG kConnected = 16;  // the connection's pitch
constexpr LONG kLayout = 32;     // a renderer's layout on the buffer it hands out
constexpr LONG kProposal = 18;   // another thread's proposal

// Inside one delivering call, the renderer hands out a buffer with its
// layout for the picture, which the line keeps; the filter's own type on
// an earlier frame then shows that layout. Meanwhile another thread's
// proposal may rule. The call's end must count that proposal as a race
// (the filter may rightly have taken it after the layout), yet, where
// nothing raced, still hold the filter to the layout.
TEST(PitchLedger, AnotherThreadsChangeInACallStaysARaceAfterALayoutIsShown) {
    for (const bool proposed : {false, true}) {
        SCOPED_TRACE(proposed ? "another thread proposed meanwhile" : "nothing raced");
        PitchLedger ledger;
        ledger.Rule(kConnected);
        ledger.BeginCall();
        ledger.HandedOut(kLayout, true);
        if (proposed) {
            std::thread app([&ledger] {
                const uint64_t token = ledger.Offer(kProposal);
                ledger.Settle(kProposal, true, token);
            });
            app.join();
        }
        EXPECT_TRUE(ledger.ShowUnseen(kLayout));
        const PitchLedger::CallEnd end = ledger.EndCall(proposed ? kProposal : kLayout);
        EXPECT_EQ(end.handedOut, kLayout);
        EXPECT_EQ(end.raced, proposed);
        EXPECT_EQ(end.ruled, !proposed);
    }
}

}  // namespace
