// What a signal that ends the program must not leave behind: the private
// folders this copy made (an unpacked REP, an unpacked file list) and a
// child archiver still running.  The removal runs inside a signal handler,
// so it uses only async-signal-safe calls: the folders' names are kept in
// fixed slots, and the folders are read with getdents64 and emptied with
// unlinkat.  A kill (SIGKILL) leaves them to the next start's sweep.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int folder_slots = 8;
constexpr size_t path_room = 4096;
// Folders nested deeper than this inside a private folder are left to the sweep.
constexpr int depth_limit = 4;

struct folder_slot {
    volatile sig_atomic_t used = 0;
    char path[path_room] = {};
};

folder_slot folders[folder_slots];
volatile sig_atomic_t running_child = 0;

// The name of a getdents64 record.
struct linux_dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool is_dot_name(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the open folder `dir` (links are removed, never followed).
void empty_folder(int dir, int depth)
{
    alignas(8) char buffer[2048];
    // Removing names while they are read may hide others: read again until a pass removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        if (lseek(dir, 0, SEEK_SET) < 0)
            return;
        for (;;) {
            const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const linux_dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (is_dot_name(name))
                    continue;
                if (unlinkat(dir, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if ((errno != EISDIR && errno != EPERM) || depth >= depth_limit)
                    continue;
                const int inner = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0)
                    continue;
                empty_folder(inner, depth + 1);
                close(inner);
                if (unlinkat(dir, name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
    }
}

}  // namespace

namespace platform_internal {

void remove_at_signal_end(const std::string& linux_dir)
{
    if (linux_dir.empty() || linux_dir.size() >= path_room)
        return;
    for (folder_slot& slot : folders) {
        if (slot.used)
            continue;
        std::memcpy(slot.path, linux_dir.c_str(), linux_dir.size() + 1);
        slot.used = 1;
        return;
    }
}

void forget_at_signal_end(const std::string& linux_dir)
{
    std::string path = linux_dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (folder_slot& slot : folders) {
        if (!slot.used)
            continue;
        size_t length = std::strlen(slot.path);
        while (length > 1 && slot.path[length - 1] == '/')
            --length;
        if (path.size() == length && std::memcmp(path.data(), slot.path, length) == 0)
            slot.used = 0;
    }
}

void note_running_child(int pid)
{
    running_child = pid;
}

void clean_up_at_signal_end()
{
    // A child in a session of its own would outlive the program, and go on writing into its folders.
    if (running_child > 0)
        kill(static_cast<pid_t>(running_child), SIGTERM);
    for (folder_slot& slot : folders) {
        if (!slot.used)
            continue;
        slot.used = 0;
        const int dir = open(slot.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            continue;
        empty_folder(dir, 0);
        close(dir);
        rmdir(slot.path);
    }
}

}  // namespace platform_internal
