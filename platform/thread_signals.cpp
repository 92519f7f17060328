// The program's helper threads: each has one owner that stops and joins it,
// takes no signals (the handlers run on the program's own thread only, never
// beside it on a thread that is working), and there are as many as the cores
// the program may use.
#include "platform/platform.h"
#include "platform/threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstring>
#include <system_error>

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

thread_crew::~thread_crew()
{
    stop_crew(*this);
}

int start_crew(thread_crew& crew, int count, const std::function<void(int)>& work)
{
    const signals_held quiet;   // the handlers run on the program's own thread
    try {
        for (int i = 0; i < count; ++i) crew.threads.emplace_back(work, i);
    } catch (const std::system_error&) {
        // Fewer threads, or none.
    }
    return static_cast<int>(crew.threads.size());
}

void stop_crew(thread_crew& crew)
{
    {
        std::lock_guard<std::mutex> hold(crew.lock);
        crew.stopping = true;
    }
    crew.changed.notify_all();
    for (std::thread& t : crew.threads) t.join();
    crew.threads.clear();
    std::lock_guard<std::mutex> hold(crew.lock);
    crew.stopping = false;
}

namespace {

// A small text file of the kernel's (/proc, /sys); empty when it cannot be read.
std::string kernel_text(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        ssize_t n = 0;
        while (text.size() < 65536 && (n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// The number at the front of a text (blanks skipped); false when there is none.
bool leading_number(std::string_view text, long long& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    const char* end = text.data() + text.size();
    return std::from_chars(text.data(), end, value).ec == std::errc{};
}

int cores_of(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    return static_cast<int>(std::clamp<long long>((quota + period - 1) / period, 1, 1 << 20));
}

// The lowest quota set on a cgroup folder or any folder above it up to `top`; 0 when none is.
int lowest_quota_up(std::string dir, const std::string& top, const std::function<int(const std::string&)>& quota_in)
{
    int lowest = 0;
    for (;;) {
        const int here = quota_in(dir);
        if (here > 0 && (lowest == 0 || here < lowest))
            lowest = here;
        if (dir.size() <= top.size())
            return lowest;
        dir.erase(dir.rfind('/'));
    }
}

// The cores the cgroup CPU quota of this process allows, 0 when none is set.
int cgroup_cores()
{
    const std::string groups = kernel_text("/proc/self/cgroup");
    int lowest = 0;
    auto take = [&lowest](int cores) {
        if (cores > 0 && (lowest == 0 || cores < lowest))
            lowest = cores;
    };
    size_t at = 0;
    while (at < groups.size()) {
        size_t end = groups.find('\n', at);
        if (end == std::string::npos)
            end = groups.size();
        const std::string line = groups.substr(at, end - at);
        at = end + 1;
        // "hierarchy:controllers:path"; v2's has no controllers.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        bool cpu = false;
        for (size_t from = 0; from < controllers.size();) {
            const size_t comma = std::min(controllers.find(',', from), controllers.size());
            cpu = cpu || controllers.substr(from, comma - from) == "cpu";
            from = comma + 1;
        }
        std::string path = line.substr(second + 1);
        if (path == "/")
            path.clear();
        if (controllers.empty()) {
            const std::string top = "/sys/fs/cgroup";
            take(lowest_quota_up(top + path, top, [](const std::string& dir) {
                return quota_cores(kernel_text(dir + "/cpu.max"));
            }));
        } else if (cpu) {
            for (const std::string top : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"})
                take(lowest_quota_up(top + path, top, [](const std::string& dir) {
                    return quota_cores(kernel_text(dir + "/cpu.cfs_quota_us"), kernel_text(dir + "/cpu.cfs_period_us"));
                }));
        }
    }
    return lowest;
}

}  // namespace

int quota_cores(std::string_view cpu_max)
{
    long long quota = 0, period = 0;
    const size_t gap = cpu_max.find(' ');
    if (gap == std::string_view::npos || !leading_number(cpu_max.substr(0, gap), quota) ||
        !leading_number(cpu_max.substr(gap + 1), period))
        return 0;   // "max ...": no limit
    return cores_of(quota, period);
}

int quota_cores(std::string_view cfs_quota, std::string_view cfs_period)
{
    long long quota = 0, period = 0;
    if (!leading_number(cfs_quota, quota) || !leading_number(cfs_period, period))
        return 0;
    return cores_of(quota, period);
}

int usable_cores()
{
    int cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores <= 0)
        cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int quota = cgroup_cores();
    return quota > 0 ? std::min(cores, quota) : cores;
}
