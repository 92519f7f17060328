// Files and directories as the program sees them: DOS-style paths ("\" or
// "/", an optional drive letter, any letter case) found on a Linux file
// system, the DOS wildcard directory search, and small file operations.
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of `dir` named `name` regardless of letter case, or "" when none
// (the first in byte order when several differ only in case).
std::string find_in_dir(const std::string& dir, const std::string& name)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string best;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

// The directory a drive letter stands for: $TARVEK_DRIVE_<letter>, or "" for the root.
std::string drive_root(char letter)
{
    std::string var = "TARVEK_DRIVE_";
    var += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const char* value = std::getenv(var.c_str());
    if (!value || !*value)
        return {};
    std::string root = value;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// Splits a DOS file name into its name and extension parts at the last dot.
void split_ext(std::string_view name, std::string_view& base, std::string_view& ext, bool& has_dot)
{
    size_t dot = name.rfind('.');
    has_dot = dot != std::string_view::npos;
    base = has_dot ? name.substr(0, dot) : name;
    ext = has_dot ? name.substr(dot + 1) : std::string_view{};
}

// Matches one part (name or extension) against its wildcard part: "*" any
// run of characters, "?" one character (or none at the end of the part).
bool match_part(std::string_view pat, std::string_view text)
{
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pat.size() &&
                   (pat[p] == '?' || std::toupper(static_cast<unsigned char>(pat[p])) ==
                                         std::toupper(static_cast<unsigned char>(text[t])))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && (pat[p] == '*' || pat[p] == '?'))
        ++p;
    return p == pat.size();
}

}  // namespace

// Whether a file name matches a DOS wildcard pattern, name and extension
// matched separately, letter case ignored.  "*.*" and "*" match every name;
// otherwise a pattern without a dot matches only names without one.
bool dos_name_matches(std::string_view pattern, std::string_view name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    std::string_view pbase, pext, nbase, next;
    bool pdot, ndot;
    split_ext(pattern, pbase, pext, pdot);
    split_ext(name, nbase, next, ndot);
    if (!pdot && ndot)
        return false;
    return match_part(pbase, nbase) && match_part(pext, next);
}

std::string resolve_path(std::string_view dos_path)
{
    std::string path(dos_path);
    std::replace(path.begin(), path.end(), '\\', '/');

    std::string out;
    size_t i = 0;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        std::string root = drive_root(path[0]);
        i = 2;
        if (!root.empty())
            out = root;
    }
    bool absolute = i < path.size() && path[i] == '/';
    if (absolute && out.empty())
        out.assign(1, '/');
    bool trailing = !path.empty() && path.size() > i && path.back() == '/';

    bool searching = true;   // once a component is missing, nothing under it exists
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/')
            ++i;
        if (i >= path.size())
            break;
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string comp = path.substr(i, j - i);
        i = j;

        std::string dir = out;
        if (!out.empty() && out.back() != '/')
            out += '/';
        if (searching && comp != "." && comp != "..") {
            if (!exists(out + comp)) {
                std::string found = find_in_dir(dir.empty() ? "." : dir, comp);
                if (!found.empty())
                    comp = found;
                else
                    searching = false;
            }
        }
        out += comp;
    }
    if (trailing && !out.empty() && out.back() != '/')
        out += '/';
    return out;
}

void dos_date_time(long long unix_seconds, uint16_t& dos_date, uint16_t& dos_time)
{
    time_t t = static_cast<time_t>(unix_seconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        dos_date = (1 << 5) | 1;   // 1 January 1980, the earliest DOS date
        dos_time = 0;
        return;
    }
    int year = std::min(tm.tm_year - 80, 127);
    dos_date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    dos_time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

std::vector<dir_entry> find_files(std::string_view dos_pattern)
{
    std::string pattern(dos_pattern);
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    size_t cut = pattern.rfind('/');
    std::string dir_part, name_part;
    if (cut != std::string::npos) {
        dir_part = pattern.substr(0, cut + 1);
        name_part = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':' &&
               std::isalpha(static_cast<unsigned char>(pattern[0]))) {
        dir_part = pattern.substr(0, 2);
        name_part = pattern.substr(2);
    } else {
        name_part = pattern;
    }
    std::string dir = dir_part.empty() ? std::string() : resolve_path(dir_part);
    if (dir.empty())
        dir = "./";
    if (dir.back() != '/')
        dir += '/';

    std::vector<dir_entry> found;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return found;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || !dos_name_matches(name_part, e->d_name))
            continue;
        struct stat st;
        if (stat((dir + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        dir_entry entry;
        entry.name = e->d_name;
        entry.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        dos_date_time(static_cast<long long>(st.st_mtime), entry.dos_date, entry.dos_time);
        found.push_back(std::move(entry));
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const dir_entry& a, const dir_entry& b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return found;
}

bool file_exists(std::string_view dos_path)
{
    return is_regular(resolve_path(dos_path));
}

bool delete_file(std::string_view dos_path)
{
    std::string path = resolve_path(dos_path);
    return !path.empty() && unlink(path.c_str()) == 0;
}

bool rename_file(std::string_view from, std::string_view to)
{
    std::string a = resolve_path(from);
    std::string b = resolve_path(to);
    return !a.empty() && !b.empty() && std::rename(a.c_str(), b.c_str()) == 0;
}

std::string current_dir()
{
    std::string buf(4096, '\0');
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return "/";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    if (buf.empty() || buf.back() != '/')
        buf += '/';
    return buf;
}

bool change_dir(std::string_view dos_path)
{
    std::string path = resolve_path(dos_path);
    return !path.empty() && chdir(path.c_str()) == 0;
}

bool dir_is_writable(std::string_view dos_path)
{
    std::string path = resolve_path(dos_path);
    if (path.empty())
        path.assign(1, '.');
    return is_directory(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool make_dirs(const std::string& linux_path, unsigned mode)
{
    if (linux_path.empty())
        return false;
    for (size_t i = 1; i <= linux_path.size(); ++i) {
        if (i < linux_path.size() && linux_path[i] != '/')
            continue;
        std::string part = linux_path.substr(0, i);
        if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    return is_directory(linux_path);
}

bool path_exists(std::string_view dos_path)
{
    const std::string path = resolve_path(dos_path);
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string home_dir()
{
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return pw->pw_dir;
    return {};
}

std::string running_program_file(std::string_view argv0)
{
    std::string file;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        file.assign(exe, static_cast<size_t>(n));
    } else if (argv0.find('/') != std::string_view::npos) {
        file = argv0;
    } else if (!argv0.empty()) {
        // Found along PATH as the shell found it.
        const char* path = std::getenv("PATH");
        std::string_view dirs = path ? path : "";
        while (file.empty()) {
            const size_t colon = dirs.find(':');
            std::string dir(dirs.substr(0, colon));
            const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(argv0);
            if (is_regular(candidate) && access(candidate.c_str(), X_OK) == 0)
                file = candidate;
            if (colon == std::string_view::npos)
                break;
            dirs.remove_prefix(colon + 1);
        }
    }
    if (!file.empty()) {
        if (char* real = realpath(file.c_str(), nullptr)) {
            file = real;
            std::free(real);
        }
    }
    return file;
}

std::string user_data_dir()
{
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && *data_home == '/')
        return std::string(data_home) + "/tarvek/";
    // Never in the shared temporary folder: without a home there is no data folder.
    const std::string home = home_dir();
    return home.empty() ? std::string() : home + "/.local/share/tarvek/";
}

// Whether a folder holds Tarvek's own files: TARVEK.XRF or a database (*.ARX).
static bool holds_tarvek_files(const std::string& dir)
{
    return file_exists(dir + "/TARVEK.XRF") || !find_files(dir + "/*.ARX").empty();
}

std::string locate_program_dir(std::string_view program_file)
{
    // The folder of the file itself, links followed: a link elsewhere leads to it.
    std::string dir;
    std::string file = resolve_path(program_file);
    if (char* real = realpath(file.c_str(), nullptr)) {
        file = real;
        std::free(real);
    }
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? std::string("/") : file.substr(0, slash);
        if (char* real = realpath(dir.c_str(), nullptr)) {
            dir = real;
            std::free(real);
        } else {
            dir.clear();
        }
    }
    // A folder shared with other programs (/usr/local/bin, ~/.local/bin), or
    // one the user cannot write: the files are kept in the user's data folder.
    // A folder that cannot be written but already holds Tarvek's files (a
    // cross-reference file or databases) is still used, for reading them.
    const size_t name_at = dir.rfind('/');
    const bool shared_bin = !dir.empty() && dir.compare(name_at + 1, std::string::npos, "bin") == 0;
    const bool usable = !dir.empty() && is_directory(dir) &&
                        (access(dir.c_str(), W_OK | X_OK) == 0 ||
                         (access(dir.c_str(), X_OK) == 0 && holds_tarvek_files(dir)));
    if (shared_bin || !usable) {
        // Made owner-only, and taken only when it is a folder of the user's own.
        dir = user_data_dir();
        if (dir.empty())
            return {};
        make_dirs(dir.substr(0, dir.size() - 1), 0700);
        struct stat st;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            return {};
    }
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string file_arg(const std::string& path)
{
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

std::string base_name(std::string_view path)
{
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

data_file::data_file(data_file&& other) noexcept : fp(other.fp), path(std::move(other.path))
{
    other.fp = nullptr;
}

data_file& data_file::operator=(data_file&& other) noexcept
{
    if (this != &other) {
        if (fp)
            std::fclose(fp);
        fp = other.fp;
        path = std::move(other.path);
        other.fp = nullptr;
    }
    return *this;
}

data_file::~data_file()
{
    if (fp)
        std::fclose(fp);
}

data_file open_file(std::string_view dos_path, const char* mode)
{
    std::string path = resolve_path(dos_path);
    FILE* fp = path.empty() ? nullptr : std::fopen(path.c_str(), mode);
    return data_file(fp, std::move(path));
}

bool close_file(data_file& file)
{
    if (!file.fp)
        return false;
    bool ok = std::ferror(file.fp) == 0;
    if (std::fclose(file.fp) != 0)
        ok = false;
    file.fp = nullptr;
    return ok;
}
