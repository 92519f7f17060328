// Telling whether a file is still the one read before, and putting a new
// file in place of exactly that one: the REP packet is the mail reader's
// too, and it may replace or remove the packet at any moment.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

file_identity identify_file(std::string_view dos_path)
{
    file_identity id;
    struct stat st {};
    const std::string path = resolve_path(dos_path);
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

swap_result swap_files(std::string_view a, std::string_view b)
{
    const std::string from = resolve_path(a), to = resolve_path(b);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0)
        return swap_result::done;
    if (errno == ENOENT)
        return swap_result::missing;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        return swap_result::unsupported;
    return swap_result::failed;
}
