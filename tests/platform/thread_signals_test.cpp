#include <csignal>
#include <pthread.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

bool blocked_here(int sig)
{
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

}  // namespace

TEST(thread_signals, threads_started_while_held_take_no_signals_and_the_mask_comes_back)
{
    ASSERT_FALSE(blocked_here(SIGTERM));
    bool worker_blocks_term = false;
    bool worker_blocks_hup = false;
    std::thread worker;
    {
        const signals_held quiet;
        EXPECT_TRUE(blocked_here(SIGHUP));
        worker = std::thread([&] {
            worker_blocks_term = blocked_here(SIGTERM);
            worker_blocks_hup = blocked_here(SIGHUP);
        });
    }
    worker.join();
    EXPECT_TRUE(worker_blocks_term);
    EXPECT_TRUE(worker_blocks_hup);
    EXPECT_FALSE(blocked_here(SIGTERM));
    EXPECT_FALSE(blocked_here(SIGHUP));
}
