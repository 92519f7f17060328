// The QWK packet list and the date text shared with the database list.
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <utime.h>

#include "control/run_state.h"
#include "qwk/packets.h"
#include "screen/pick_list.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

// Checks how packet dates turn into text and how a folder of packets turns into the list on
// screen. The two helpers pack dates and times into the 16-bit DOS words that packet_date_text
// takes. The list test fills a folder, sets run.qwk_dir and only then calls list_qwk_packets,
// whose results it reads back from the shared run state, the pick list and the screen.
uint16_t dos_date(int year, int month, int day)
{
    // 5 March 1994 gives 14 << 9 | 3 << 5 | 5 = 7269. The year has seven bits, so 2107 is the last
    // that fits.
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
uint16_t dos_time(int hour, int minute)
{
    // The low five bits, the seconds, stay zero: 09:07 gives 18432 + 224 = 18656.
    return static_cast<uint16_t>((hour << 11) | (minute << 5));
}

TEST(packet_date_text_test, day_first_with_a_two_digit_year)
{
    const std::vector<std::pair<std::pair<uint16_t, uint16_t>, std::string>> cases = {
        {{dos_date(1994, 3, 5), dos_time(9, 7)}, "05/03/94 09:07"},
        {{dos_date(2000, 12, 31), dos_time(23, 59)}, "31/12/00 23:59"},
        {{dos_date(2026, 12, 21), dos_time(9, 7)}, "21/12/26 09:07"},
        {{dos_date(1980, 1, 1), dos_time(0, 0)}, "01/01/80 00:00"},
        {{dos_date(2107, 10, 11), dos_time(12, 30)}, "11/10/07 12:30"},
    };
    for (const auto& [words, text] : cases)
        EXPECT_EQ(packet_date_text(words.first, words.second), text);
}

class packet_list_test : public scratch_dir_test { };

TEST_F(packet_list_test, lists_packets_sorted_with_sizes_and_dates)
{
    std::filesystem::create_directory("Qwk");
    // Sizes show in whole K, rounded down but at least 1: 500 and 2047 bytes give 1k, 2048 gives
    // 2k, and an empty file still 1k.
    write_file("Qwk/B.QWK", std::string(500, 'b'));
    write_file("Qwk/A.QWK", std::string(2048, 'a'));
    write_file("Qwk/A.Q01", std::string(2047, 'a'));
    write_file("Qwk/EMPTY.QWK", "");
    write_file("Qwk/NOTES.TXT", "x");
    // Longer names: shown cut to 11 characters and a mark; two of them show alike but for the size.
    write_file("Qwk/LONGPACKETNAME.QWK", "x");
    write_file("Qwk/MYBBS (1).QWK", "x");
    write_file("Qwk/mybbs-20261227.qwk", std::string(3000, 'm'));
    write_file("Qwk/mybbs-20261226.qwk", "x");
    write_file("Qwk/.HIDDEN.QWK", "x");
    std::filesystem::create_directory("Qwk/DIR.QWK");
    write_file("Qwk/BIG.QWK", "");
    // 10241023 bytes, one short of 10001k, so the five-digit size must show as 10000k.
    std::filesystem::resize_file("Qwk/BIG.QWK", 10000ull * 1024 + 1023);
    // Fixed times make the expected lines exact; A.QWK then gets another, to show that each line
    // carries its own file's date.
    for (const char* name : {"B.QWK", "A.QWK", "A.Q01", "EMPTY.QWK", "BIG.QWK", "LONGPACKETNAME.QWK", "MYBBS (1).QWK",
                             "mybbs-20261227.qwk", "mybbs-20261226.qwk"})
        set_mtime(std::string("Qwk/") + name, 1994, 3, 5, 9, 7);
    set_mtime("Qwk/A.QWK", 2000, 12, 31, 23, 59);
    // The folder on disk is Qwk, so the DOS-style name has to be found whatever its case.
    run.qwk_dir = "QWK\\";

    list_qwk_packets();

    ASSERT_GE(run.packet_list, 0);
    const pick_list& list = list_at(run.packet_list);
    EXPECT_EQ(list.title, "QWK Packets");
    const std::vector<std::string> expected = {
        "A.Q01           1k  05/03/94 09:07", "A.QWK           2k  31/12/00 23:59",
        "B.QWK           1k  05/03/94 09:07", "BIG.QWK      10000k  05/03/94 09:07",
        "EMPTY.QWK       1k  05/03/94 09:07", "LONGPACKETN~    1k  05/03/94 09:07",
        "MYBBS (1).Q~    1k  05/03/94 09:07", "mybbs-20261~    1k  05/03/94 09:07",
        "mybbs-20261~    2k  05/03/94 09:07",
    };
    // Same order as the lines above. The two mybbs names look alike once cut, so their order can
    // only come from the whole names.
    const std::vector<std::string> whole = {
        "A.Q01", "A.QWK", "B.QWK", "BIG.QWK", "EMPTY.QWK", "LONGPACKETNAME.QWK", "MYBBS (1).QWK",
        "mybbs-20261226.qwk", "mybbs-20261227.qwk",
    };
    EXPECT_EQ(run.packet_files, whole);
    // Must hold before the loop, which indexes the items by the expected lines.
    ASSERT_EQ(list.count, static_cast<int16_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string line = expected[i];
        // Items are filled with blanks to the inner width of the list, so the expected line is
        // padded likewise.
        pad_right(line, static_cast<size_t>(list_inner_width(list)));
        EXPECT_EQ(list.items[i], line);
        // The line under the bar gives back the whole name of its packet.
        EXPECT_EQ(listed_packet_name(list.items[i], static_cast<int>(i)), whole[i]);
    }
    // A line that is not its packet's (another list's) gives the name it shows.
    EXPECT_EQ(listed_packet_name(list.items[5], 6), "LONGPACKETN~");
    // Index 99 is past the nine packets, so the name comes from the text itself, up to the blanks.
    EXPECT_EQ(listed_packet_name("OTHER.QWK    1k", 99), "OTHER.QWK");
    EXPECT_EQ(active_list, run.packet_list);
    EXPECT_EQ(screen_text(5, 8, 12), "A.Q01       ");
    EXPECT_EQ(screen_text(6, 50, 14), " Tarvek Tip ! ");
    EXPECT_EQ(screen_text(8, 50, 24), "Tarvek is adding a new  ");
    EXPECT_EQ(screen_text(18, 50, 24), "File List came from.    ");
    EXPECT_EQ(screen_text(20, 53, 19), " Press ESC to exit ");
}

TEST_F(packet_list_test, a_missing_directory_gives_an_empty_list)
{
    run.qwk_dir = "NOWHERE\\";
    list_qwk_packets();
    // The list must still be created, since list_at needs a valid index; it just holds no lines.
    ASSERT_GE(run.packet_list, 0);
    EXPECT_EQ(list_at(run.packet_list).count, 0);
}

}  // namespace
