// Members listed by the real unzip and arj before anything is unpacked: the
// sizes, the links and the names as the listing parsers read them, names
// made literal for unzip, and the files from outside that may be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qwk/archiver.h"
#include "qwk/members.h"
#include "platform/platform.h"
#include "support/test_env.h"

namespace {

using members_test = scratch_dir_test;

// Builds small archives with the real zip and arj, then checks what the listing, quoting and
// opening calls make of them. The commands run through sh must end with 0 before a result is
// looked at, so a broken setup stops the test early. Listings are checked twice: end to end on
// real archives, then line by line on text that is awkward to produce with the tools. The last
// test leaves archives aside and opens files, links and devices directly, then checks a folder of
// unpacked members as a whole.
int sh(const std::string& command)
{
    return std::system(command.c_str());
}

TEST_F(members_test, real_listings_give_each_member_its_size_and_say_which_are_links)
{
    if (!have_tool("zip") || !have_tool("unzip") || !have_tool("arj"))
        GTEST_SKIP() << "zip, unzip or arj missing";
    // Six bytes with the newline: the total and the limits checked below rest on this.
    write_file("CONTROL.DAT", "hello\n");
    // The two blanks in a row show that a parser splitting the line on blanks must not rebuild the
    // name from the pieces.
    ASSERT_EQ(sh("mkdir sub && head -c 3000 /dev/zero > 'sub/a long name  with blanks.txt'"
                 " && ln -s /etc/passwd LINK.DAT"),
              0);
    // Without --symlinks zip would follow the link and store the file it points to, and no member
    // would be special.
    ASSERT_EQ(sh("zip -q --symlinks P.ZIP CONTROL.DAT LINK.DAT 'sub/a long name  with blanks.txt'"), 0);
    // The link is left out here, hence two members for arj against three for zip.
    ASSERT_EQ(sh("arj a -y P.ARJ CONTROL.DAT 'sub/a long name  with blanks.txt' >/dev/null"), 0);
    for (int kind : {packer_zip, packer_arj}) {
        const std::string archive = kind == packer_zip ? "P.ZIP" : "P.ARJ";
        member_listing all;
        ASSERT_EQ(list_archive_members(archive, kind, "", all), 0) << archive;
        EXPECT_EQ(all.count, kind == packer_zip ? 3u : 2u) << archive;
        EXPECT_EQ(all.largest.name, "sub/a long name  with blanks.txt") << archive;
        EXPECT_EQ(all.largest.size, 3000u) << archive;
        EXPECT_EQ(all.special, kind == packer_zip ? "LINK.DAT" : "") << archive;
        member_listing control;
        // The wanted name is given in lower case but the member is CONTROL.DAT, so the match must
        // ignore case.
        ASSERT_EQ(list_archive_members(archive, kind, "control.dat", control), 0);
        EXPECT_EQ(control.count, 1u) << archive;
        EXPECT_EQ(control.total, 6u) << archive;
        // The limit is inclusive: 6 bytes pass at 6 and fail at 5.
        EXPECT_EQ(listing_fault(control, 6, "P"), "") << archive;
        EXPECT_EQ(listing_fault(control, 5, "P"),
                  "CONTROL.DAT in P is larger than 5 bytes, the most it may be: the packet is damaged");
        // The sizes are far below 1048576 bytes, so only the link can make the zip listing faulty;
        // the arj one has none.
        EXPECT_EQ(listing_fault(all, 1 << 20, "P").empty(), kind != packer_zip) << archive;
    }
    member_listing none;
    EXPECT_NE(list_archive_members("CONTROL.DAT", packer_zip, "", none), 0) << "not an archive";
}

TEST_F(members_test, listing_lines_of_other_shapes_name_no_member)
{
    archive_member m;
    EXPECT_TRUE(parse_zip_listing_line("-rw-a--     2.0 fat   1048577 b- defN 19940105.120000 CONTROL.DAT", m));
    EXPECT_EQ(m.size, 1048577u);
    EXPECT_FALSE(m.special);
    // One blank ends the time column and the second belongs to the name, giving " lead". The p at
    // the front, a named pipe, makes it special.
    EXPECT_TRUE(parse_zip_listing_line("prw-r--r--  3.0 unx        0 bx stor 20261226.072348  lead", m));
    EXPECT_EQ(m.name, " lead");
    EXPECT_TRUE(m.special);
    // Besides headings and totals, this refuses a size too big for 64 bits and a date in another
    // form, rather than guessing at either.
    for (const char* line : {"Archive:  P.ZIP", "Zip file size: 557 bytes, number of entries: 3",
                             "3 files, 3017 bytes uncompressed, 37 bytes compressed:  98.8%",
                             "-rw-r--r--  3.0 unx 99999999999999999999999 tx stor 20261226.072348 BIG",
                             "-rw-r--r--  3.0 unx        6 tx stor 26-Dec-26 07:23 CONTROL.DAT", ""})
        EXPECT_FALSE(parse_zip_listing_line(line, m)) << line;

    // Figures after a comment that holds a name line still count, for the member they follow.
    arj_listing_reader reader;
    std::vector<archive_member> got;
    // The reader keeps the name between calls. The second name line comes before any figures, so
    // it counts as comment text and BIG.DAT stays current for both figure lines, 6 and then
    // 9000000.
    for (const char* line : {"001) BIG.DAT", "002) CONTROL.DAT",
                             " 11 UNIX              6          6 1.000 26-12-26 07:23:48 -rw-r--r-- ---   0  ",
                             " 11 UNIX        9000000        999 0.001 26-12-26 07:23:48 -rw-r--r-- ---   0  ",
                             "                                   DTA   26-12-26 07:23:48",
                             "------------ ---------- ---------- -----", "     2 files       3006         20 0.007 "}) {
        if (parse_arj_listing_line(reader, line, m))
            got.push_back(m);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "BIG.DAT");
    EXPECT_EQ(got[1].name, "BIG.DAT");
    EXPECT_EQ(got[1].size, 9000000u);
}

TEST_F(members_test, wildcards_in_names_reach_real_unzip_as_plain_characters)
{
    if (!have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP() << "zip or unzip missing";
    // Each opening bracket, star and question mark goes into a bracket class of its own; a closing
    // bracket alone is already literal.
    EXPECT_EQ(unzip_literal("[B]*?.qwk"), "[[]B][*][?].qwk");
    write_file("x[1]*?.txt", "odd");
    write_file("x1ab.txt", "plain");
    // The decoys are what the names would match as patterns: [B].zip matches B.zip, and x[1]*?.txt
    // matches x1ab.txt with a for the star and b for the question mark.
    ASSERT_EQ(sh("zip -q '[B].zip' 'x[1]*?.txt' && zip -q B.zip x1ab.txt && mkdir out"), 0);
    ASSERT_EQ(run_program({"unzip", "-qq", "-o", unzip_literal("[B].zip"), unzip_literal("x[1]*?.txt"), "-d", "out"}),
              0);
    EXPECT_EQ(read_file("out/x[1]*?.txt"), "odd");
    EXPECT_FALSE(file_exists("out/x1ab.txt"));
}

TEST_F(members_test, only_regular_files_within_their_limit_open_from_outside)
{
    write_file("SMALL", "12345");
    // The target is regular and within the limit, so only being a link can get TO_SMALL refused.
    ASSERT_EQ(symlink((dir + "SMALL").c_str(), "TO_SMALL"), 0);
    ASSERT_EQ(symlink("/dev/zero", "TO_ZERO"), 0);
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(mkfifo("FIFO", 0600), 0);
    ASSERT_EQ(mkdir("FOLDER", 0700), 0);
    const struct {
        const char* name;
        uint64_t limit;
        outside_check expected;
    } cases[] = {
        {"SMALL", 5, outside_check::regular},      {"SMALL", 4, outside_check::too_large},
        {"TO_SMALL", 5, outside_check::not_regular}, {"TO_ZERO", 5, outside_check::not_regular},
        {"FIFO", 5, outside_check::not_regular},   {"FOLDER", 5, outside_check::not_regular},
        {"MISSING", 5, outside_check::missing},
    };
    for (const auto& c : cases) {
        data_file file;
        EXPECT_EQ(open_outside_file(c.name, c.limit, file), c.expected) << c.name;
        // A refused file must leave the handle empty, whatever the reason for the refusal.
        EXPECT_EQ(static_cast<bool>(file), c.expected == outside_check::regular) << c.name;
    }
    // The file opened reads as usual (the open did not wait, the reads do).
    data_file file;
    ASSERT_EQ(open_outside_file("SMALL", 5, file), outside_check::regular);
    char bytes[8] = {};
    // Eight bytes are asked for and five come back, the whole file.
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.fp), 5u);
    // A folder's unpacked members are refused by the first that is not sound.
    ASSERT_EQ(sh("mkdir unpacked && cp SMALL unpacked/A && ln -s /dev/zero unpacked/B"), 0);
    EXPECT_EQ(unpacked_fault(dir + "unpacked/", 100, "P.REP"),
              "B in P.REP is not a regular file (a link or a device): the packet is damaged");
    ASSERT_EQ(sh("rm unpacked/B && cp SMALL unpacked/C"), 0);
    // A and C hold 5 bytes each: 10 together pass at 10 and fail at 9, though either alone would
    // fit.
    EXPECT_EQ(unpacked_fault(dir + "unpacked/", 10, "P.REP"), "");
    EXPECT_EQ(unpacked_fault(dir + "unpacked/", 9, "P.REP"),
              "The members of P.REP are larger than 9 bytes together, the most they may be: the packet is damaged");
}

}  // namespace
