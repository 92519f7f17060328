// Writing the user's files safely: flushing to the disk, temporary names
// private to one running copy, removing those of copies that died, locks
// between running copies, and page-aligned blocks for large reads and writes.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view temp_prefix = ".tarvek-";

// A process's start time in clock ticks since boot (field 22 of /proc/PID/stat);
// 0 when unknown or when the process has ended and only waits to be reaped
// (a zombie, state Z or X), for it will never touch its files again.
unsigned long long process_start_time(long pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    // The command name in parentheses may hold blanks; fields are counted after its last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p || p[1] != ' ' || p[2] == 'Z' || p[2] == 'X')
        return 0;
    ++p;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p)
            return 0;
    }
    return std::strtoull(p + 1, nullptr, 10);
}

// This running copy's part of every temporary name: "PID-START".
const std::string& own_stamp()
{
    static const std::string stamp
        = std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(process_start_time(getpid()));
    return stamp;
}

// The Linux directory for a DOS directory, ending in "/" ("" stays the current one).
std::string linux_dir(std::string_view dos_dir)
{
    if (dos_dir.empty())
        return {};
    std::string dir = resolve_path(dos_dir);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// Whether a temporary's name says its owner has ended: true only for names
// of the form ".tarvek-PID-START-..." whose process is gone or was started anew.
bool owner_has_ended(const char* name)
{
    if (std::strncmp(name, temp_prefix.data(), temp_prefix.size()) != 0)
        return false;
    const char* p = name + temp_prefix.size();
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '-' || errno != 0 || pid <= 0)
        return false;
    p = end + 1;
    unsigned long long start = std::strtoull(p, &end, 10);
    if (end == p || *end != '-')
        return false;
    if (pid == static_cast<long>(getpid()))
        return false;
    unsigned long long now = process_start_time(pid);
    return now == 0 || now != start;
}

}  // namespace

bool sync_file(data_file& file)
{
    if (!file.fp)
        return false;
    return std::fflush(file.fp) == 0 && std::ferror(file.fp) == 0 && fsync(fileno(file.fp)) == 0;
}

bool sync_dir(std::string_view dos_dir)
{
    const std::string dir = linux_dir(dos_dir);
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

std::string private_temp_name(std::string_view dos_dir, std::string_view tag)
{
    std::string name(dos_dir);
    if (!name.empty() && name.back() != '/' && name.back() != '\\')
        name += '/';
    name += temp_prefix;
    name += own_stamp();
    name += '-';
    name += tag;
    return name;
}

bool copy_whole_file(std::string_view source, std::string_view destination)
{
    data_file in = open_file(source, "rb");
    data_file out = open_file(destination, "wb");
    if (!in || !out)
        return false;
    std::vector<char> buffer(64 * 1024);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.fp)) > 0) {
        if (std::fwrite(buffer.data(), 1, got, out.fp) != got)
            return false;
    }
    const bool read_ok = std::ferror(in.fp) == 0;
    return read_ok && sync_file(out) && close_file(out);
}

bool replace_file(std::string_view dos_path, std::string_view bytes, std::string_view tag)
{
    const size_t cut = dos_path.find_last_of("/\\");
    const std::string_view dir = cut == std::string_view::npos ? std::string_view() : dos_path.substr(0, cut + 1);
    const std::string temp = private_temp_name(dir, tag);
    data_file out = open_file(temp, "wb");
    bool ok = out && write_whole(out, bytes.data(), bytes.size()) && sync_file(out);
    ok = close_file(out) && ok;
    ok = ok && rename_file(temp, dos_path);
    if (!ok)
        delete_file(temp);
    return ok;
}

std::string make_private_temp_dir(std::string_view dos_dir, std::string_view tag)
{
    std::string pattern = linux_dir(dos_dir) + std::string(temp_prefix) + own_stamp() + "-" + std::string(tag) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return {};
    std::string made(buf.data());
    if (made.front() != '/') {
        std::string here = current_dir();
        made = here + made;
    }
    platform_internal::remove_at_signal_end(made);
    return made + "/";
}

bool remove_tree(const std::string& linux_path)
{
    platform_internal::forget_at_signal_end(linux_path);
    std::string path = linux_path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0;
    bool ok = true;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            ok = remove_tree(path + "/" + e->d_name) && ok;
        }
        closedir(d);
    }
    return rmdir(path.c_str()) == 0 && ok;
}

void remove_stale_temps(std::string_view dos_dir)
{
    std::string dir = linux_dir(dos_dir);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
        if (owner_has_ended(e->d_name))
            stale.push_back(dir + e->d_name);
    }
    closedir(d);
    for (const std::string& path : stale)
        remove_tree(path);
}

file_lock& file_lock::operator=(file_lock&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

file_lock::~file_lock()
{
    if (fd >= 0)
        close(fd);
}

file_lock try_lock(std::string_view dos_dir, std::string_view name)
{
    // The lock file stays: removing it would let a third copy lock a new file
    // while the second still waits on the old one.
    std::string path = linux_dir(dos_dir) + std::string(temp_prefix) + std::string(name) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return file_lock();
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return file_lock();
    }
    return file_lock(fd);
}

page_block::page_block(size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const size_t rounded = (bytes + page - 1) / page * page;
    if (rounded == 0)
        return;
    data = static_cast<uint8_t*>(std::aligned_alloc(page, rounded));
    if (!data)
        throw std::bad_alloc();
    std::memset(data, 0, rounded);
    size = bytes;
}

page_block& page_block::operator=(page_block&& other) noexcept
{
    if (this != &other) {
        std::free(data);
        data = other.data;
        size = other.size;
        other.data = nullptr;
        other.size = 0;
    }
    return *this;
}

page_block::~page_block()
{
    std::free(data);
}
