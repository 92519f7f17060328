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

// Whether a byte may stand in a temporary's tag (the tags given, mkdtemp's letters, the separators).
bool is_tag_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == '_' || c == '$';
}

// Reads a run of decimal digits without a leading zero (but for "0" itself)
// at `text`'s front, at most `max_digits` of them; false when there is none.
bool take_number(std::string_view& text, size_t max_digits, unsigned long long& value)
{
    size_t n = 0;
    value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        if (n == max_digits)
            return false;
        const unsigned digit = static_cast<unsigned>(text[n] - '0');
        if (value > (~0ULL - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++n;
    }
    if (n == 0 || (n > 1 && text[0] == '0'))
        return false;
    text.remove_prefix(n);
    return true;
}

// Removes the entry `name` of the open folder `dir_fd`, links not followed:
// a folder is opened beneath it and emptied first.  Only entries of `owner`
// are touched; false when something stayed.
bool remove_entry_at(int dir_fd, const char* name, uid_t owner, int depth)
{
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (st.st_uid != owner)
        return false;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT;
    // Our temporaries are shallow; a deeper tree is no tree of ours.
    if (depth > 16)
        return false;
    const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Decided by the folder opened, not by the name looked at before: it may have been swapped since.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_uid != owner || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        return false;
    }
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    bool ok = true;
    for (const std::string& entry : names)
        ok = remove_entry_at(dirfd(d), entry.c_str(), owner, depth + 1) && ok;
    closedir(d);
    return unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 && ok;
}

// Opens a folder to work beneath it ("" the current one); -1 on failure.
int open_folder(const std::string& dir)
{
    return open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool parse_temp_name(std::string_view name, long& pid, unsigned long long& start)
{
    if (!name.starts_with(temp_prefix))
        return false;
    name.remove_prefix(temp_prefix.size());
    unsigned long long number = 0;
    if (!take_number(name, 10, number) || number == 0 || number > 2147483647 || name.empty() || name[0] != '-')
        return false;
    pid = static_cast<long>(number);
    name.remove_prefix(1);
    if (!take_number(name, 20, start) || name.size() < 2 || name[0] != '-')
        return false;
    name.remove_prefix(1);
    for (char c : name)
        if (!is_tag_char(c))
            return false;
    return true;
}

bool owner_has_ended(std::string_view name)
{
    long pid = 0;
    unsigned long long start = 0;
    if (!parse_temp_name(name, pid, start) || pid == static_cast<long>(getpid()))
        return false;
    const unsigned long long now = process_start_time(pid);
    return now == 0 || now != start;
}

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
    data_file out = create_private_file(temp);
    bool ok = out && write_whole(out, bytes.data(), bytes.size()) && sync_file(out);
    ok = close_file(out) && ok;
    // The temporary is owner-only until it takes the name, with the old file's permissions or a new one's.
    ok = ok && match_file_mode(dos_path, temp) && rename_file(temp, dos_path);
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
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    const int dir_fd = open_folder(parent);
    if (dir_fd < 0)
        return errno == ENOENT;
    const bool ok = remove_entry_at(dir_fd, name.c_str(), geteuid(), 0);
    close(dir_fd);
    return ok;
}

void remove_stale_temps(std::string_view dos_dir)
{
    const int dir_fd = open_folder(linux_dir(dos_dir));
    if (dir_fd < 0)
        return;
    // The names are gathered first and the folder's listing closed before anything is removed.
    std::vector<std::string> stale;
    if (const int list_fd = dup(dir_fd); list_fd >= 0) {
        DIR* d = fdopendir(list_fd);
        if (!d) {
            close(list_fd);
        } else {
            while (const dirent* e = readdir(d)) {
                if (owner_has_ended(e->d_name))
                    stale.emplace_back(e->d_name);
            }
            closedir(d);
        }
    }
    // Others may make names like ours in a shared folder: only our own entries go.
    const uid_t me = geteuid();
    for (const std::string& name : stale)
        remove_entry_at(dir_fd, name.c_str(), me, 0);
    close(dir_fd);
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

std::string platform_internal::lock_file_path(std::string_view dos_dir, std::string_view name)
{
    return linux_dir(dos_dir) + std::string(temp_prefix) + std::string(name) + ".lock";
}

file_lock try_lock(std::string_view dos_dir, std::string_view name)
{
    // The lock file stays: removing it would let a third copy lock a new file
    // while the second still waits on the old one.
    std::string path = platform_internal::lock_file_path(dos_dir, name);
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
