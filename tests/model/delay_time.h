// What the model knows of the delay in time and the memory budget
// (IStrandelDelay): one application step drawn from two numbers, checked
// against what the interface promises, and whether a delay in time is set,
// which the model's frame-count check of a steady stretch does not cover.
#pragma once

#include <cstdint>
#include <string>

#include "base/platform.h"

namespace model {

struct DelayTimeStep {
    std::string note;     // for the thread's trail
    std::string failure;  // empty: every check held
};

// A delay in time, a budget or a read, as `pick` and `value` choose. The
// caller holds what serialises the settings writes, so the answers can be
// checked against the state before and after.
DelayTimeStep StepDelayInTime(IBaseFilter* filter, uint32_t pick, uint32_t value);

// A delay in time is set (in force or waiting): a steady stretch is held by
// time, not by frame count.
bool DelayInTimeSet(IBaseFilter* filter);

}  // namespace model
