// Large files written fast: whole blocks handed to write(2) without stdio,
// the disk started on them early, second names (hard links) and the listing
// of the program's own hidden files.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

bool write_whole(data_file& file, const void* bytes, size_t size)
{
    return write_whole_at(file, -1, bytes, size);
}

bool write_whole_at(data_file& file, int64_t offset, const void* bytes, size_t size)
{
    if (!file.fp)
        return false;
    const int fd = fileno(file.fp);
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = offset < 0 ? write(fd, p, size) : pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;   // a full disk, a size limit, an I/O error
        p += n;
        size -= static_cast<size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool link_file(std::string_view from, std::string_view to)
{
    std::string a = resolve_path(from);
    std::string b = resolve_path(to);
    return !a.empty() && !b.empty() && link(a.c_str(), b.c_str()) == 0;
}

std::vector<std::string> names_starting_with(std::string_view dos_dir, std::string_view prefix)
{
    std::vector<std::string> names;
    std::string dir = dos_dir.empty() ? std::string(".") : resolve_path(dos_dir);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent* e = readdir(d)) {
        if (std::string_view(e->d_name).substr(0, prefix.size()) == prefix)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}
