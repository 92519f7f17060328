// The program's helper threads (part of the platform layer, beside platform.h).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

// Threads with one owner, who stops them and joins them (at the latest when
// the crew goes): the lock over what they share with the owner, the one
// condition they and the owner wait on, and the word that has them end once
// the work they must finish is done.  They take no signals.
struct thread_crew {
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;   // under `lock`
    std::vector<std::thread> threads;

    ~thread_crew();   // no copies: the lock and condition have none
};

// Starts up to `count` threads, the i-th running work(i); how many could be
// started (none when no thread can be had, and the caller does the work itself).
int start_crew(thread_crew& crew, int count, const std::function<void(int)>& work);
// Sets `stopping`, wakes the threads and joins them; then the crew can be started again.
void stop_crew(thread_crew& crew);
// The cores this process may run on: its CPU affinity, held down by a cgroup CPU quota where one is set.
int usable_cores();
// The cores a cgroup CPU quota allows: cgroup v2's cpu.max text ("max 100000",
// "150000 100000"), or cgroup v1's cfs_quota_us and cfs_period_us texts (a
// quota of -1 is none); 0 when it sets no limit.
int quota_cores(std::string_view cpu_max);
int quota_cores(std::string_view cfs_quota, std::string_view cfs_period);
