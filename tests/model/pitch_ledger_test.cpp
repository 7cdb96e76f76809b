// The pitch ledger against interleavings the model's threads made, each
// one a legal order of the filter's own: a kept renderer layout comes out
// after another thread's proposal raced the frame before it, and a frame
// written at a pitch the renderer had not seen comes out after a proposal
// landed. The frame the filter types must pass; a pitch that never ruled,
// or one overtaken before the call began, must not.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/model/pitch_ledger.h"

namespace {

using model::PitchLedger;

// An application thread's accepted proposal (QueryAccept), made while the
// calling thread is inside its call.
void ProposalFromAnotherThread(PitchLedger& ledger, LONG pitch) {
    std::thread([&ledger, pitch] {
        const uint64_t token = ledger.Offer(pitch);
        ledger.Settle(pitch, true, token);
    }).join();
}

// The renderer hands out a buffer typed `layout` inside a push; the filter
// follows it and the line keeps the frame.
void KeptLayout(PitchLedger& ledger, LONG layout) {
    ledger.BeginCall();
    ledger.HandedOut(layout, true);
    const PitchLedger::CallEnd end = ledger.EndCall(layout);
    ASSERT_TRUE(end.ruled);
}

TEST(PitchLedger, KeptLayoutOutAfterARacedProposalLeavesThatProposalToShow) {
    PitchLedger ledger;
    ledger.Rule(16);         // a new picture at its own width
    KeptLayout(ledger, 32);  // the renderer re-types: the filter writes at 32
    // A private frame goes out at 32 on the filter's type; the proposal of
    // 16 lands after the filter wrote it, but the model hears of it first.
    ledger.BeginCall();
    ProposalFromAnotherThread(ledger, 16);
    EXPECT_TRUE(ledger.ShowUnseen(32));
    ledger.EndCall(16);
    // The kept buffer comes out: the renderer reads 32 from it on.
    ledger.BeginCall();
    ledger.RuleLayout(32);
    ledger.EndCall(16);
    // The filter writes at 16 now, and says so on its type.
    ledger.BeginCall();
    EXPECT_EQ(ledger.Allowed(), std::set<LONG>({32}));  // an untyped frame: the kept layout
    EXPECT_FALSE(ledger.ShowUnseen(24));                // never ruled
    EXPECT_TRUE(ledger.ShowUnseen(16));
    ledger.EndCall(16);
}

// A kept layout of 32 comes out while the filter writes at `unseen`,
// proposed while the frame was kept.
void OutWhileWritingAt(PitchLedger& ledger, LONG unseen) {
    ledger.Rule(16);
    KeptLayout(ledger, 32);
    ProposalFromAnotherThread(ledger, unseen);
    ledger.BeginCall();
    ledger.RuleLayout(32);
    ledger.EndCall(unseen);
}

TEST(PitchLedger, FrameWrittenAtAnUnseenPitchMayComeOutAfterAProposalInItsCall) {
    PitchLedger ledger;
    OutWhileWritingAt(ledger, 24);
    // Written at 24, then a proposal of 10 lands before it comes out.
    ledger.BeginCall();
    ProposalFromAnotherThread(ledger, 10);
    EXPECT_TRUE(ledger.ShowUnseen(24));
    ledger.EndCall(10);
}

TEST(PitchLedger, UnseenPitchOvertakenBeforeTheCallIsNotOneInForce) {
    PitchLedger ledger;
    OutWhileWritingAt(ledger, 24);
    ProposalFromAnotherThread(ledger, 10);
    ledger.BeginCall();
    EXPECT_FALSE(ledger.ShowUnseen(24));
    EXPECT_EQ(ledger.Allowed(), std::set<LONG>({10}));
    ledger.EndCall(10);
}

}  // namespace
