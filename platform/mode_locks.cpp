// Locks held shared by many running copies or exclusively by one: open
// file description locks (fcntl F_OFD_SETLK) on the first byte of a lock
// file.  They belong to the open file, not to the process, so a copy's own
// two handles of one lock are one lock, and a copy's handles on two opens
// of the file are two locks that keep each other out.  Unlike flock, a
// change from exclusive to shared is atomic.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct flock lock_request(short type)
{
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 1;
    request.l_pid = 0;
    return request;
}

// Sets the lock of an open lock file to `mode`, without waiting.
lock_outcome set_mode(int fd, lock_mode mode)
{
    struct flock request = lock_request(mode == lock_mode::shared ? F_RDLCK : F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &request) == 0)
        return lock_outcome::taken;
    if (errno != EAGAIN && errno != EACCES)
        return lock_outcome::no_lock_file;   // a file system without such locks, say
    // Who holds it against us: a writer, or (only) readers.
    struct flock other = lock_request(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &other) == 0 && other.l_type == F_RDLCK)
        return lock_outcome::held_shared;
    return lock_outcome::held_exclusive;
}

}  // namespace

file_lock try_mode_lock(std::string_view dos_dir, std::string_view name, lock_mode mode, lock_outcome& outcome)
{
    // The lock file stays, as try_lock's does.
    const std::string path = platform_internal::lock_file_path(dos_dir, name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && mode == lock_mode::shared)
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        outcome = lock_outcome::no_lock_file;
        return file_lock();
    }
    outcome = set_mode(fd, mode);
    if (outcome != lock_outcome::taken) {
        close(fd);
        return file_lock();
    }
    return file_lock(fd);
}

lock_outcome change_lock_mode(const file_lock& lock, lock_mode mode)
{
    if (!lock)
        return lock_outcome::no_lock_file;
    return set_mode(lock.fd, mode);
}

file_lock dup_lock(const file_lock& lock)
{
    if (!lock)
        return file_lock();
    return file_lock(fcntl(lock.fd, F_DUPFD_CLOEXEC, 0));
}
