// Child programs (the archivers and the like): started with an argument
// list, never through a shell, with their output kept off the screen in
// TARVEK.LOG, and waited for.  A child runs in a session of its own, with
// no controlling terminal and its input from /dev/null: an archiver that
// wants a password cannot open the terminal to ask for one, and fails.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool is_executable_file(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The file to start for a program name: in the current directory first,
// then along PATH (each name found regardless of letter case); "" when none.
std::string find_program(const std::string& name)
{
    if (name.empty())
        return {};
    std::string here = resolve_path(name);
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return is_executable_file(here) ? here : std::string();
    if (is_executable_file(here))
        return here.find('/') == std::string::npos ? "./" + here : here;
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string_view dirs(path);
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty())
            dir.assign(1, '.');
        std::string candidate = resolve_path(dir + "/" + name);
        if (is_executable_file(candidate))
            return candidate.find('/') == std::string::npos ? "./" + candidate : candidate;
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

// Time a child has to end after a hangup; then it is ended, so that the
// program can still write the user's requests before it goes.
constexpr auto hangup_grace = std::chrono::seconds(10);
// Time an ended child has between SIGTERM and SIGKILL.
constexpr auto term_grace = std::chrono::seconds(2);

// Milliseconds from now until `deadline`, at least 0.
int ms_until(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for the child to end.  Without a limit, unless a held hangup comes
// (or has come): the child then gets hangup_grace, and is ended after it.
// False when the child could not be waited for.
bool wait_for_child(pid_t pid, int& status)
{
    const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int signal_sent = 0;
    bool ok = true;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            ok = false;
            break;
        }
        if (!deadline && platform_internal::pending_hangup() != 0)
            deadline = std::chrono::steady_clock::now() + hangup_grace;
        if (deadline && ms_until(*deadline) == 0) {
            signal_sent = signal_sent == 0 ? SIGTERM : SIGKILL;
            kill(pid, signal_sent);
            deadline = signal_sent == SIGTERM ? std::chrono::steady_clock::now() + term_grace
                                              : std::chrono::steady_clock::now() + std::chrono::hours(1);
        }
        // Woken by the child's end, or by a hangup while none has come yet.
        pollfd fds[2] = {{pid_fd, POLLIN, 0}, {deadline ? -1 : platform_internal::hangup_wake_fd(), POLLIN, 0}};
        int wait_ms = deadline ? ms_until(*deadline) : -1;
        if (pid_fd < 0)
            wait_ms = wait_ms < 0 || wait_ms > 50 ? 50 : wait_ms;   // no pidfd: look again shortly
        poll(fds, 2, wait_ms);
    }
    if (pid_fd >= 0)
        close(pid_fd);
    return ok;
}

}  // namespace

bool program_found(const std::string& name)
{
    return !find_program(name).empty();
}

namespace {

// Starts the program with its output in TARVEK.LOG (its standard output in
// `output_fd` when that is given) and waits for it.
int spawn_and_wait(const std::vector<std::string>& argv, int output_fd)
{
    if (argv.empty())
        return -1;
    std::string program = find_program(argv[0]);
    if (program.empty())
        return -1;

    if (term_is_open())
        term_flush();
    // Keys pressed before the child starts are kept for the program.
    platform_internal::keep_typed_keys();

    // A link in the log's place is not followed.
    std::string log = resolve_path("TARVEK.LOG");
    int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (log_fd < 0)
        log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (log_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd >= 0 ? output_fd : log_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The child gets a session of its own (no terminal to ask a password on),
    // the default action for the signals this program ignores (a full disk
    // or a closed pipe ends an archiver as it expects) and no blocked signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int err = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (log_fd >= 0)
        close(log_fd);
    if (err != 0)
        return -1;

    platform_internal::note_running_child(pid);
    int status = 0;
    const bool ended = wait_for_child(pid, status);
    platform_internal::note_running_child(0);
    // Keys pressed while the child ran are not the program's.
    platform_internal::drop_typed_keys();
    if (!ended)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int run_program(const std::vector<std::string>& argv)
{
    return spawn_and_wait(argv, -1);
}

int run_program_output(const std::vector<std::string>& argv, const std::string& output_path)
{
    const int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const int result = spawn_and_wait(argv, fd);
    close(fd);
    return result;
}
