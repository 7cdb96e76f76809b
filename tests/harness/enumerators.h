// IEnumPins and IEnumMediaTypes over fixed lists, for the harness filters.
//
// Each enumerator holds its own snapshot (pins by reference, types by deep
// copy), so it stays valid whatever the filter does afterwards.
#pragma once

#include <vector>

#include "base/comptr.h"
#include "base/platform.h"
#include "tests/harness/media_types.h"

namespace harness {

ComPtr<IEnumPins> MakePinEnum(const std::vector<ComPtr<IPin>>& pins);
ComPtr<IEnumMediaTypes> MakeTypeEnum(const std::vector<TestMediaType>& types);

// Wrappers for tests that walk someone else's enumerators. Each returns the
// items in order until Next stops answering S_OK; hr receives the first
// failure (S_OK otherwise) when given.
std::vector<ComPtr<IPin>> ListPins(IBaseFilter* filter, HRESULT* hr = nullptr);
std::vector<TestMediaType> ListMediaTypes(IPin* pin, HRESULT* hr = nullptr);

}  // namespace harness
