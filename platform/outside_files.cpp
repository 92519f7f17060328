// Files that come from outside (members an archiver unpacked from a packet
// or a list a BBS sent): opened without following a link and without
// waiting on a FIFO or a device, and used only when the open file is a
// regular file of a sane size.  And the program's own temporaries, made
// afresh where a link could have been left at their name.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

outside_check open_outside_file(std::string_view dos_path, uint64_t limit, data_file& out)
{
    out = data_file();
    std::string path = resolve_path(dos_path);
    if (path.empty())
        return outside_check::missing;
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? outside_check::missing
             : errno == ELOOP  ? outside_check::not_regular
                               : outside_check::missing;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return outside_check::not_regular;
    }
    if (static_cast<uint64_t>(st.st_size) > limit) {
        close(fd);
        return outside_check::too_large;
    }
    const int flags = fcntl(fd, F_GETFL);
    FILE* fp = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
    if (!fp) {
        close(fd);
        return outside_check::missing;
    }
    out = data_file(fp, std::move(path));
    return outside_check::regular;
}

data_file create_private_file(std::string_view dos_path)
{
    std::string path = resolve_path(dos_path);
    if (path.empty())
        return {};
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return {};
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    FILE* fp = fdopen(fd, "wb");
    if (!fp) {
        close(fd);
        return {};
    }
    return data_file(fp, std::move(path));
}

outside_check check_outside_file(std::string_view dos_path, uint64_t limit)
{
    data_file file;
    return open_outside_file(dos_path, limit, file);
}
