// A replaced global operator new (every form: plain, array, nothrow,
// aligned) for the fault tests: counts the allocations made while armed and
// fails the chosen one, so a test can walk a failure through every
// allocation an operation makes. Throwing forms throw std::bad_alloc, nothrow
// forms return null, as the real ones do when memory runs out.
//
// Linked into the fault-test program only; its operator delete forms free
// what its operator new forms gave. Tests arm it around the single call
// under test (the harness and GoogleTest allocate too), on one thread.
#pragma once

#include <cstddef>

namespace faults {

// Lets the next n allocations succeed and fails the one after them, once.
// Counting starts now.
void FailAllocationAfter(size_t n);
// Counts without failing.
void CountAllocations();
// Stops counting and failing.
void Disarm();
// Allocations made since the last arm.
size_t AllocationsSeen();
// Whether the planned failure was reached.
bool FailureInjected();

// Arms for the lifetime of a scope; disarms on every way out.
class AllocationFault {
public:
    explicit AllocationFault(size_t n) { FailAllocationAfter(n); }
    ~AllocationFault() { Disarm(); }
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;
};

}  // namespace faults
