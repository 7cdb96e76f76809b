// What nearly every test program includes, compiled once per tree into the
// test programs' precompiled header (cmake/StrandelTesting.cmake). Only
// headers that do not change with the including unit belong here: GoogleTest,
// the standard library, the platform. A unit that defines GUIDs is compiled
// without it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/platform.h"
