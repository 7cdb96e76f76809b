// CRITICAL_SECTION over a recursive pthread mutex. Windows leaves misuse
// undefined; here it aborts with a message, so a test fails at the fault
// rather than somewhere later.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/compat.h"

namespace {

[[noreturn]] void Die(const char* what, int err) {
    std::fprintf(stderr, "compat: %s failed: %s\n", what, std::strerror(err));
    std::abort();
}

void Check(int err, const char* what) {
    if (err != 0) Die(what, err);
}

}  // namespace

EXTERN_C void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutexattr_t attr;
    Check(pthread_mutexattr_init(&attr), "pthread_mutexattr_init");
    Check(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE), "pthread_mutexattr_settype");
    Check(pthread_mutex_init(&cs->mutex, &attr), "InitializeCriticalSection");
    Check(pthread_mutexattr_destroy(&attr), "pthread_mutexattr_destroy");
}

// EBUSY here means the section is still held: it is being destroyed under
// someone's lock.
EXTERN_C void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    Check(pthread_mutex_destroy(&cs->mutex), "DeleteCriticalSection");
}

EXTERN_C void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    Check(pthread_mutex_lock(&cs->mutex), "EnterCriticalSection");
}

// EPERM here means the calling thread does not hold the section.
EXTERN_C void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    Check(pthread_mutex_unlock(&cs->mutex), "LeaveCriticalSection");
}

EXTERN_C BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    const int err = pthread_mutex_trylock(&cs->mutex);
    if (err == 0) return TRUE;
    if (err == EBUSY) return FALSE;
    Die("TryEnterCriticalSection", err);
}
