// The filter unit tests' names for the shared rig (tests/rig/).
#pragma once

#include "tests/rig/strandel_rig.h"

namespace ftest {

using rig::FilterHandle;
using rig::Rig;
using rig::Unlaid;
using rig::VideoType;
using rig::Stats;

}  // namespace ftest
