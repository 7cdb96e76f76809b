// The model test: seeded sequences of graph, application, renderer and
// streaming calls spread over threads, against a model of what the filter
// promises (sequence.cpp). Bounded by time; a failing seed prints itself,
// its failures and the last steps of each thread.
//
//   STRANDEL_MODEL_SECONDS=n     run sequences for n seconds per stage (default 15)
//   STRANDEL_MODEL_SEED=n        run only sequence n
//   STRANDEL_MODEL_BASE_SEED=n   the first seed of a timed run (default 1)
//   STRANDEL_MODEL_THREADS=1     every role from one thread, in seeded turns
//   STRANDEL_MODEL_SEQUENCE_MS=n the threaded part of each sequence (default 250)
//   STRANDEL_MODEL_STALL_MS=n    the watchdog's limit (default 10000)
//   STRANDEL_MODEL_KEEP_GOING=1  a sequence runs on after a failure
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/model/sequence.h"
#include "tests/model/stage.h"
#if defined(_WIN32)
#include <objbase.h>
#endif

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

bool EnvSet(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0';
}

void RunModel(const char* stageName, std::function<std::unique_ptr<model::Stage>()> makeStage) {
    model::SequenceOptions options;
    options.makeStage = std::move(makeStage);
    options.milliseconds = static_cast<int>(EnvNumber("STRANDEL_MODEL_SEQUENCE_MS", 250));
    options.singleThread = EnvNumber("STRANDEL_MODEL_THREADS", 0) == 1;
    options.stallMilliseconds = static_cast<int>(EnvNumber("STRANDEL_MODEL_STALL_MS", 10000));
    options.keepGoing = EnvNumber("STRANDEL_MODEL_KEEP_GOING", 0) == 1;
    const bool one = EnvSet("STRANDEL_MODEL_SEED");
    const uint64_t first = one ? EnvNumber("STRANDEL_MODEL_SEED", 1) : EnvNumber("STRANDEL_MODEL_BASE_SEED", 1);
    const auto budget = std::chrono::seconds(EnvNumber("STRANDEL_MODEL_SECONDS", 15));
    const auto start = std::chrono::steady_clock::now();

    uint64_t sequences = 0, steps = 0, frames = 0;
    std::vector<uint64_t> failing;
    for (uint64_t seed = first;; ++seed) {
        options.seed = seed;
        std::fprintf(stderr, "model %s: seed %llu\n", stageName, static_cast<unsigned long long>(seed));
        const model::SequenceResult r = model::RunSequence(options);
        ++sequences;
        steps += r.steps;
        frames += r.framesChecked;
        if (!r.failures.empty()) {
            failing.push_back(seed);
            std::string text;
            for (const std::string& f : r.failures) text += "  " + f + "\n";
            ADD_FAILURE() << "seed " << seed << " (replay: STRANDEL_MODEL_SEED=" << seed
                          << (options.singleThread ? " STRANDEL_MODEL_THREADS=1" : "") << "):\n"
                          << text << r.trail;
        }
        if (one || std::chrono::steady_clock::now() - start >= budget) break;
    }
    std::string seeds;
    for (uint64_t s : failing) seeds += " " + std::to_string(s);
    std::printf("model %s: %llu sequences, %llu steps, %llu frames checked, %zu failed%s%s\n",
                stageName, static_cast<unsigned long long>(sequences),
                static_cast<unsigned long long>(steps), static_cast<unsigned long long>(frames),
                failing.size(), failing.empty() ? "" : ", seeds", seeds.c_str());
    std::fflush(stdout);
}

TEST(Model, HarnessGraph) { RunModel("harness", model::MakeHarnessStage); }
TEST(Model, VmrLikeRenderer) { RunModel("vmr-like", model::MakeVmrLikeStage); }

#if defined(_WIN32)
// Wine's graph manager, Sample Grabber and Null Renderer; COM for every
// thread of the sequence comes from the multithreaded apartment this one
// joins.
TEST(Model, WineGraph) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    RunModel("wine", model::MakeWineStage);
    CoUninitialize();
}
#endif

}  // namespace
