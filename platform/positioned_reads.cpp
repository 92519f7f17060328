// Reads at a given place of an open file (pread), for readers that keep their
// own position and for several threads reading one file at once.
#include "platform/platform.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

size_t read_at(const data_file& file, uint64_t offset, uint8_t* out, size_t size)
{
    if (!file.fp || size == 0)
        return 0;
    const int fd = fileno(file.fp);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

uint64_t file_length(const data_file& file)
{
    struct stat st;
    if (!file.fp || fstat(fileno(file.fp), &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}
