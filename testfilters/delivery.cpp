/*
 * Copies a sample's own facts into a record, taking up an attached type first so that the geometry
 * and pitch noted are those of this very frame.
 */
#include "testfilters/delivery.h"

#include "base/mediatype.h"

namespace testfilters {

void NoteSample(IMediaSample* sample, FrameLayout* layout, DeliveryRecord* record) {
    AM_MEDIA_TYPE* type = nullptr;
    // S_FALSE, a success code, means no type change, so the test is for S_OK alone.
    if (sample->GetMediaType(&type) == S_OK && type) {
        *layout = LayoutOf(*type);
        DeleteMediaType(type);
        record->typeAttached = true;
    }
    record->geometry = layout->picture;
    record->pitch = layout->pitch;
    record->hasTime = SUCCEEDED(sample->GetTime(&record->start, &record->stop));
    record->length = sample->GetActualDataLength();
}

}  // namespace testfilters
