// The permissions of a file that takes another's place: a new packet made
// by an archiver in a private folder would otherwise keep the archiver's
// own (often owner-only) permissions, and a temporary its 0600.
#include "platform/platform.h"

#include <sys/stat.h>

bool match_file_mode(std::string_view model, std::string_view path)
{
    const std::string target = resolve_path(path);
    struct stat st;
    mode_t mode;
    if (stat(resolve_path(model).c_str(), &st) == 0) {
        // Permission bits only: a set-user-id, set-group-id or sticky bit is never passed on.
        mode = st.st_mode & 0777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    return chmod(target.c_str(), mode) == 0;
}
