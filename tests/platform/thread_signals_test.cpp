/*
 * Checks the threading helpers: that threads started while signals are held inherit the blocked
 * mask, that a crew stops and restarts, and how many cores count as usable. The signal and
 * affinity tests compare the calling thread's state before and after.
 */
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/threads.h"

namespace {

bool blocked_here(int sig)
{
    sigset_t now;
    // With a null set nothing is changed; the call only reads the calling thread's mask.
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
        // A new thread copies its creator's mask, so it must start inside this scope to keep the
        // signals blocked after the scope ends.
        worker = std::thread([&] {
            worker_blocks_term = blocked_here(SIGTERM);
            worker_blocks_hup = blocked_here(SIGHUP);
        });
    }
    // The join also makes the worker's plain bool writes visible here.
    worker.join();
    EXPECT_TRUE(worker_blocks_term);
    EXPECT_TRUE(worker_blocks_hup);
    EXPECT_FALSE(blocked_here(SIGTERM));
    EXPECT_FALSE(blocked_here(SIGHUP));
}

TEST(thread_crew, its_threads_end_at_the_stop_and_it_can_be_started_again)
{
    thread_crew crew;
    int ended = 0;
    auto work = [&](int) {
        // The crew's lock guards both the stop flag and the ended count.
        std::unique_lock<std::mutex> hold(crew.lock);
        crew.changed.wait(hold, [&] { return crew.stopping; });
        ++ended;
    };
    ASSERT_EQ(start_crew(crew, 3, work), 3);
    stop_crew(crew);
    EXPECT_EQ(ended, 3);
    EXPECT_TRUE(crew.threads.empty());
    // A flag left set would let the next crew's threads end without waiting.
    EXPECT_FALSE(crew.stopping);
    ASSERT_EQ(start_crew(crew, 2, work), 2);
    stop_crew(crew);
    EXPECT_EQ(ended, 5);
}

TEST(usable_cores, the_cgroup_quota_texts_give_whole_cores_rounded_up)
{
    // 150000 of 100000 is 1.5 cores and gives 2; no limit or unreadable text gives 0.
    const struct {
        std::string_view cpu_max;
        int cores;
    } v2[] = {{"max 100000\n", 0}, {"100000 100000\n", 1}, {"150000 100000\n", 2}, {"50000 100000", 1},
              {"400000 100000\n", 4}, {"", 0}, {"garbage", 0}, {"-1 100000", 0}};
    for (const auto& c : v2) EXPECT_EQ(quota_cores(c.cpu_max), c.cores) << c.cpu_max;
    EXPECT_EQ(quota_cores("-1\n", "100000\n"), 0);
    EXPECT_EQ(quota_cores("200000\n", "100000\n"), 2);
    EXPECT_EQ(quota_cores("250000\n", "100000\n"), 3);
    EXPECT_EQ(quota_cores("", ""), 0);
}

TEST(usable_cores, the_cores_a_thread_is_tied_to_are_all_it_may_use)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int all = usable_cores();
    EXPECT_GE(all, 1);
    EXPECT_LE(all, CPU_COUNT(&saved));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_cores(), 1);
    // Restores the thread's affinity, which later tests would otherwise inherit.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usable_cores(), all);
}
