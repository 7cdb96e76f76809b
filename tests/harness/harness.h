// The test harness in one include: hand-written COM stand-ins that a test
// connects to the pins of the filter under test and drives step by step.
//
//   TestSource    upstream output pin: negotiates, pushes samples, flushes
//   TestRenderer  downstream input pin: records every sample and call
//   TestAllocator allocator with exact-size buffers and fault knobs
//   TestGraph     graph stand-in: join, ConnectDirect, records events
//   Chain         TestSource -> filter -> TestRenderer in a TestGraph
//
// None of it uses the kit under test (base/ beyond platform, ComPtr and the
// critical section), and none of it starts a thread.
#pragma once

#include "tests/harness/chain.h"
#include "tests/harness/enumerators.h"
#include "tests/harness/media_types.h"
#include "tests/harness/sample_props.h"
#include "tests/harness/test_allocator.h"
#include "tests/harness/test_graph.h"
#include "tests/harness/test_renderer.h"
#include "tests/harness/test_source.h"
