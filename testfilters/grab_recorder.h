// CGrabRecorder: the callback of Wine's Sample Grabber that notes and
// checks every frame the grabber passes on, for the demo playing a file and
// for the tests that put the grabber in a graph.
//
// Each frame is checked against the test pattern (testfilters/pattern.h)
// at the layout of the connection's type, and from a sample that carries a
// new type on (a dynamic format change) at that type's layout. A frame that
// is not a pattern frame (a file of someone else's) is noted with number -1.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "testfilters/delivery.h"
#include "testfilters/grabber_callback.h"
#include "testfilters/pattern.h"
#include "testfilters/video_type.h"

namespace testfilters {

// Owned by whoever made it, which keeps it until the grabber is gone.
class CGrabRecorder : public CGrabberCallback {
public:
    // Frames laid out as g at `pitch` (0: packed, the width) until a sample
    // says otherwise; frame n shows time n * frameDuration.
    CGrabRecorder(const Geometry& g, REFERENCE_TIME frameDuration, LONG pitch = 0);

    // The grabber's streaming thread: checks and notes the frame.
    STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;

    // Before streaming. Hold each sample this long in the callback, which
    // runs on the streaming thread, so the stream goes at that pace
    // whatever its time stamps (0, the default: no wait).
    void SetPace(DWORD msPerFrame) { m_paceMs = msPerFrame; }
    // Who tells which frame is being pushed (DeliveryRecord::pushing), and
    // who sees each frame's bytes; both called on the streaming thread.
    void SetPushProbe(std::function<LONG()> probe) { m_probe = std::move(probe); }
    void SetFrameCallback(std::function<void(const DeliveryRecord&, const BYTE*, size_t)> cb) {
        m_callback = std::move(cb);
    }

    // Any thread: copies of what was seen so far.
    std::vector<DeliveryRecord> Records() const;
    std::vector<FrameCheck> Frames() const;  // the checks alone
    size_t Count() const;

private:
    // SampleCB's work; may throw std::bad_alloc, which SampleCB catches.
    void CheckAndRecord(IMediaSample* sample);

    const REFERENCE_TIME m_duration;
    std::atomic<DWORD> m_paceMs{0};
    std::function<LONG()> m_probe;  // set before streaming
    std::function<void(const DeliveryRecord&, const BYTE*, size_t)> m_callback;  // same
    FrameLayout m_layout;         // grabber's thread only
    std::vector<BYTE> m_scratch;  // grabber's thread only
    mutable std::mutex m_mutex;
    std::vector<DeliveryRecord> m_records;  // guarded by m_mutex
};

}  // namespace testfilters
