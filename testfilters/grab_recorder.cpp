/*
 * Checks each grabbed sample against the test pattern and keeps a record of the result. SampleCB
 * has the frame checked and recorded, then sleeps if a pace is set. The lock covers only the
 * record list, so a reader on another thread does not wait for a pixel check or for the pace.
 */
#include "testfilters/grab_recorder.h"

namespace testfilters {

CGrabRecorder::CGrabRecorder(const Geometry& g, REFERENCE_TIME frameDuration, LONG pitch)
    : m_duration(frameDuration), m_layout{g, pitch != 0 ? pitch : g.width} {}

STDMETHODIMP CGrabRecorder::SampleCB(double, IMediaSample* sample) {
    try {
        CheckAndRecord(sample);
    } catch (...) {  // out of memory: the missing record shows
        return E_OUTOFMEMORY;
    }
    if (const DWORD pace = m_paceMs.load()) Sleep(pace);
    return S_OK;
}

void CGrabRecorder::CheckAndRecord(IMediaSample* sample) {
    DeliveryRecord r;
    NoteSample(sample, &m_layout, &r);
    r.pushing = m_probe ? m_probe() : -1;
    BYTE* data = nullptr;
    const LONG size = sample->GetSize();
    if (FAILED(sample->GetPointer(&data)) || !data || size <= 0) {
        // Such a sample is still recorded, with number -1 and ok false, but the frame callback
        // does not see it.
        r.problem = "sample without a buffer";
    } else {
        // The size passed is the buffer's, not the data length; padding is not checked, so it may
        // hold anything.
        const FrameCheck check = CheckFrame(m_layout.picture, data, static_cast<size_t>(size),
                                            m_layout.pitch, m_duration, false, &m_scratch);
        r.number = check.number;
        r.ok = check.ok();
        r.problem = check.problem;
        // Runs outside the lock, so the callback may call Records() or Count(); this frame is not
        // among them yet.
        if (m_callback) m_callback(r, data, static_cast<size_t>(size));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(r));
}

std::vector<DeliveryRecord> CGrabRecorder::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<FrameCheck> CGrabRecorder::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<FrameCheck> checks;
    for (const DeliveryRecord& r : m_records) {
        FrameCheck c;
        c.number = r.number;
        c.pixelsMatch = r.ok;
        c.problem = r.problem;
        checks.push_back(c);
    }
    return checks;
}

size_t CGrabRecorder::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

}  // namespace testfilters
