// Keeping signals off helper threads: the program's signal handlers run on
// its own thread only, never beside it on a thread that is working.
#include "platform/platform.h"

#include <csignal>
#include <cstring>
#include <pthread.h>

static_assert(sizeof(sigset_t) <= sizeof(signals_held::saved), "a signal mask fits in signals_held");

signals_held::signals_held()
{
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::memcpy(saved, &old, sizeof old);
}

signals_held::~signals_held()
{
    sigset_t old;
    std::memcpy(&old, saved, sizeof old);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
