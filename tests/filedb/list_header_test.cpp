// The first-line check of a file list decides from the bytes of the header
// it looks for: a list whose first line is not one is never read on to its
// end (counted in the bytes this process reads, /proc/self/io).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "filedb/import.h"
#include "support/test_env.h"

namespace {

using list_header_test = scratch_dir_test;

// The bytes this process has read so far ("rchar" of /proc/self/io); -1 when unknown.
long long bytes_read()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

TEST_F(list_header_test, a_first_line_without_a_line_feed_is_refused_from_its_first_bytes)
{
    if (bytes_read() < 0)
        GTEST_SKIP() << "/proc/self/io is not readable";
    const struct {
        const char* start;
        bool list;
    } cases[] = {
        {"File listing date: 01-01-95", true},
        {"\r\rFile\r listing date:", true},
        {"Files listing date: 01-01-95", false},
        {"File listing", false},
        {"File list\x1a" "ing date:", false},
        {"File\n listing date:", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // A list that is not one goes on with a gigabyte of zeros without a line feed (a sparse file).
        write_file("LIST.TXT", std::string(c.start) + (c.list ? "\n" : ""));
        if (!c.list) {
            ASSERT_EQ(std::system("truncate -s 1G LIST.TXT"), 0);
        }
        const long long before = bytes_read();
        EXPECT_EQ(begins_as_file_list("LIST.TXT"), c.list) << c.start;
        if (!c.list) {
            EXPECT_LT(bytes_read() - before, 1 << 20) << c.start;
        }
    }
}

}  // namespace
