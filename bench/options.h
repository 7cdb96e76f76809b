// The command-line options every benchmark program takes: --rounds N,
// --seed S and --csv (scripts/bench.sh passes the last two to each run).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bench {

// Reads argv[*i] into o->rounds, o->seed or o->csv when it is one of those
// options, stepping *i past its value. False for any other argument, or
// one whose value is missing; the caller goes on with its own options.
template <class Options>
bool ParseSharedOption(int argc, char** argv, int* i, Options* o) {
    const char* arg = argv[*i];
    const bool hasValue = *i + 1 < argc;
    if (std::strcmp(arg, "--csv") == 0) {
        o->csv = true;
    } else if (std::strcmp(arg, "--rounds") == 0 && hasValue) {
        o->rounds = std::max(1, std::atoi(argv[++*i]));
    } else if (std::strcmp(arg, "--seed") == 0 && hasValue) {
        o->seed = static_cast<uint32_t>(std::strtoul(argv[++*i], nullptr, 10));
    } else {
        return false;
    }
    return true;
}

}  // namespace bench
