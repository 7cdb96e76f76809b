// The pitch ledger's races, step by step: the interleavings the threaded
// sequences reach only now and then, played in a fixed order on two
// threads, so the model's own bookkeeping is checked case by case. Each is
// a legal order of the filter's own: the frame the filter writes and types
// must pass; a pitch that never ruled, or one overtaken before the call
// began, must not.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/model/pitch_ledger.h"

namespace {

using model::PitchLedger;

constexpr LONG kConnected = 16;  // the connection's pitch
constexpr LONG kLayout = 32;     // a renderer's layout on the buffer it hands out
constexpr LONG kProposal = 18;   // another thread's proposal

// An application thread's accepted proposal (QueryAccept), made while the
// calling thread is inside its call or between calls.
void ProposalFromAnotherThread(PitchLedger& ledger, LONG pitch) {
    std::thread([&ledger, pitch] {
        const uint64_t token = ledger.Offer(pitch);
        ledger.Settle(pitch, true, token);
    }).join();
}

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
        if (proposed) ProposalFromAnotherThread(ledger, kProposal);
        EXPECT_TRUE(ledger.ShowUnseen(kLayout));
        const PitchLedger::CallEnd end = ledger.EndCall(proposed ? kProposal : kLayout);
        EXPECT_EQ(end.handedOut, kLayout);
        EXPECT_EQ(end.raced, proposed);
        EXPECT_EQ(end.ruled, !proposed);
    }
}

// The renderer hands out a buffer typed kLayout inside a push; the filter
// follows it and the line keeps the frame.
void KeptLayout(PitchLedger& ledger) {
    ledger.BeginCall();
    ledger.HandedOut(kLayout, true);
    const PitchLedger::CallEnd end = ledger.EndCall(kLayout);
    ASSERT_TRUE(end.ruled);
}

// A kept layout comes out after another thread's proposal raced the frame
// before it: the filter writes at the proposal, and says so on its type.
TEST(PitchLedger, KeptLayoutOutAfterARacedProposalLeavesThatProposalToShow) {
    PitchLedger ledger;
    ledger.Rule(kConnected);  // a new picture at its own width
    KeptLayout(ledger);       // the renderer re-types: the filter writes at its layout
    // A private frame goes out at the layout on the filter's type; the
    // proposal lands after the filter wrote it, but the model hears of it
    // first.
    ledger.BeginCall();
    ProposalFromAnotherThread(ledger, kConnected);
    EXPECT_TRUE(ledger.ShowUnseen(kLayout));
    ledger.EndCall(kConnected);
    // The kept buffer comes out: the renderer reads its layout from it on.
    ledger.BeginCall();
    ledger.RuleLayout(kLayout);
    ledger.EndCall(kConnected);
    ledger.BeginCall();
    EXPECT_EQ(ledger.Allowed(), std::set<LONG>({kLayout}));  // an untyped frame
    EXPECT_FALSE(ledger.ShowUnseen(kProposal));              // never ruled
    EXPECT_TRUE(ledger.ShowUnseen(kConnected));
    ledger.EndCall(kConnected);
}

// A kept layout comes out while the filter writes at `unseen`, proposed
// while the frame was kept.
void OutWhileWritingAt(PitchLedger& ledger, LONG unseen) {
    ledger.Rule(kConnected);
    KeptLayout(ledger);
    ProposalFromAnotherThread(ledger, unseen);
    ledger.BeginCall();
    ledger.RuleLayout(kLayout);
    ledger.EndCall(unseen);
}

TEST(PitchLedger, FrameWrittenAtAnUnseenPitchMayComeOutAfterAProposalInItsCall) {
    PitchLedger ledger;
    OutWhileWritingAt(ledger, kProposal);
    // Written at the unseen pitch, then another proposal lands before it
    // comes out.
    ledger.BeginCall();
    ProposalFromAnotherThread(ledger, 10);
    EXPECT_TRUE(ledger.ShowUnseen(kProposal));
    ledger.EndCall(10);
}

TEST(PitchLedger, UnseenPitchOvertakenBeforeTheCallIsNotOneInForce) {
    PitchLedger ledger;
    OutWhileWritingAt(ledger, kProposal);
    ProposalFromAnotherThread(ledger, 10);
    ledger.BeginCall();
    EXPECT_FALSE(ledger.ShowUnseen(kProposal));
    EXPECT_EQ(ledger.Allowed(), std::set<LONG>({10}));
    ledger.EndCall(10);
}

}  // namespace
