// One seeded sequence of the model test: a new filter in a stage, threads
// that drive it the way a graph, applications, a renderer and a streaming
// thread do, a small model of what must hold checked after every step, and
// a closing act that checks what only a quiet filter can show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/model/stage.h"

namespace model {

struct SequenceOptions {
    uint64_t seed = 1;
    int milliseconds = 250;      // the threaded part
    bool singleThread = false;   // every role from one thread, in seeded turns
    int stallMilliseconds = 10000;
    bool keepGoing = false;      // run on after a failure, to see what else breaks
    std::function<std::unique_ptr<Stage>()> makeStage;
};

struct SequenceResult {
    uint64_t steps = 0;
    uint64_t framesChecked = 0;
    std::vector<std::string> failures;  // empty: every check held
    std::string trail;                  // the last steps of each thread, on failure
};

SequenceResult RunSequence(const SequenceOptions& options);

}  // namespace model
