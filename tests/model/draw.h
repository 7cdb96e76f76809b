// The seeded draws of a sequence: one generator and two helpers, used by
// every role, so one seed draws one sequence.
#pragma once

#include <cstdint>
#include <random>

namespace model {

using Rng = std::mt19937_64;

inline uint32_t Below(Rng& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }
inline bool OneIn(Rng& rng, uint32_t n) { return Below(rng, n) == 0; }

}  // namespace model
