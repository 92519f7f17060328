// Reading the mail reader's configuration: directories, colours, the file choice and odd input.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/config.h"
#include "control/run_state.h"
#include "support/test_env.h"

namespace {

class config_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        unsetenv("TARVEK");
        unsetenv("MMAIL");
        saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        // A home of its own: no configuration of the user's is read.
        home = dir + "home";
        std::filesystem::create_directory(home);
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TARVEK");
        unsetenv("MMAIL");
        setenv("HOME", saved_home.c_str(), 1);
        scratch_dir_test::TearDown();
    }
    std::string home;
    std::string saved_home;
};

TEST_F(config_test, directory_lines)
{
    struct dir_case {
        std::string file;
        std::string qwk_dir;
        std::string rep_dir;
    };
    const std::string long_line = "QWK=" + std::string(75, 'A') + "REP=C:\\BAD" + std::string(111, 'B') + "\n";
    ASSERT_EQ(long_line.size(), 201u);
    const std::vector<dir_case> cases = {
        {"qwk = c:\\slmr\\qwk\nREP=C:\\SLMR\\REP\\\n", "C:\\SLMR\\QWK\\", "C:\\SLMR\\REP\\"},
        {"QWK=\r\nREP=\r\n", "\\", "\\"},
        {"QWK=C:\\ONE\nQWK=C:\\TWO\n", "C:\\TWO\\", ""},
        {"QWK=/home/u/qwk\r\n", "/HOME/U/QWK\\", ""},
        {"OTHER=1\nQWKDIR=X\n REP = d:\\r\n", "", "D:\\R\\"},
        // A last line without a line feed is still used.
        {"QWK=C:\\Q\nREP=C:\\REP", "C:\\Q\\", "C:\\REP\\"},
        // A long line is cut at 79 characters; the rest of it is not read as a line.
        {long_line + "QWK=C:\\AFTER\n", "C:\\AFTER\\", ""},
        {long_line, std::string(75, 'A') + "\\", ""},
        // A value equal to the next key: the line is its value by then.
        {"QWK=REP=C:\\X\n", "REP=C:\\X\\", "C:\\X\\"},
        // Ctrl-Z ends the file.
        {"QWK=C:\\Q\n\x1AREP=C:\\R\n", "C:\\Q\\", ""},
        // Blanks go only around the "=" and at the ends; a leading "~/" is the home.
        {"QWK = /home/me/My Mail/down  \nREP=  ~/my up\n", "/HOME/ME/MY MAIL/DOWN\\", "HOME/MY UP\\"},
        {"QWK=~/mmail/down\n", "HOME/MMAIL/DOWN\\", ""},
        {"QWK=~\n", "HOME\\", ""},
        {"QWK=C:\\~/X\nREP=~USER/X\n", "C:\\~/X\\", "~USER/X\\"},
    };
    for (const dir_case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 30));
        reset_test_state();
        write_file("CONFIG.OLX", c.file);
        read_mail_reader_config();
        // "HOME" at the start of an expected folder stands for the home folder.
        auto expected = [&](const std::string& d) { return d.rfind("HOME", 0) == 0 ? home + d.substr(4) : d; };
        EXPECT_EQ(run.qwk_dir, expected(c.qwk_dir));
        EXPECT_EQ(run.rep_dir, expected(c.rep_dir));
    }
}

TEST_F(config_test, colour_lines)
{
    struct colour_case {
        std::string line;
        uint16_t colour_scheme::*slot;
        uint16_t value;
    };
    const std::vector<colour_case> cases = {
        {"BORDER=4F", &colour_scheme::border, 0x4F},
        {"border = 4f", &colour_scheme::border, 0x4F},
        {"BORDER=0x1F", &colour_scheme::border, 0x00},
        {"BORDER=ZZ", &colour_scheme::border, 0x1F},      // no digit: the slot keeps its value
        {"BORDER", &colour_scheme::border, 0x1F},
        {"BORDER=1234", &colour_scheme::border, 0x34},    // only the low byte is kept
        {"BORDER=7G", &colour_scheme::border, 0x07},
        {"HEADER=2C", &colour_scheme::header, 0x2C},
        {"SCROLL=5A", &colour_scheme::scroll, 0x5A},
        {"SCROLL=5A", &colour_scheme::scroll_arrows, 0x5A},
        {"HIGHLIGHT=71", &colour_scheme::highlight, 0x71},
        {"MESSAGE=17", &colour_scheme::message, 0x17},
        {"WINDOW=2E", &colour_scheme::window, 0x2E},
        {"HELP=1F", &colour_scheme::help, 0x1F},
        {"HELP=1F", &colour_scheme::help_keys, 0x01},
        {"HELPFUL=3", &colour_scheme::help, 0x03},        // only the four letters are compared
        {"STATUS=4E", &colour_scheme::status, 0x4E},
        {"BUTTON=5F", &colour_scheme::button, 0x5F},
        // The matched line is replaced by its value before the later keys are tested.
        {"BORDER=HELP=2", &colour_scheme::help, 0x02},
        {"WINDOW=STATUS=2", &colour_scheme::status, 0x02},
    };
    for (const colour_case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_test_state();
        write_file("CONFIG.OLX", c.line + "\n");
        read_mail_reader_config();
        EXPECT_EQ(run.colours.*c.slot, c.value);
    }
}

TEST_F(config_test, original_colours_ignore_colour_lines_but_not_directories)
{
    run.original_colours = true;
    write_file("CONFIG.OLX", "BORDER=4F\nHELP=1F\nQWK=C:\\Q\n");
    read_mail_reader_config();
    EXPECT_EQ(run.colours.border, 0x1F);
    EXPECT_EQ(run.colours.help, 0x70);
    EXPECT_EQ(run.colours.help_keys, 0x07);
    EXPECT_EQ(run.qwk_dir, "C:\\Q\\");
}

TEST_F(config_test, choice_of_file)
{
    // CONFIG.MR is read when CONFIG.OLX is missing.
    write_file("config.mr", "QWK=C:\\MR\n");
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "C:\\MR\\");

    // With both present only CONFIG.OLX counts.
    reset_test_state();
    write_file("CONFIG.OLX", "REP=C:\\OLX\n");
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "");
    EXPECT_EQ(run.rep_dir, "C:\\OLX\\");
}

TEST_F(config_test, missing_file_changes_nothing)
{
    run.qwk_dir = "KEEP\\";
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "KEEP\\");
    EXPECT_EQ(run.rep_dir, "");
    EXPECT_EQ(run.colours.border, 0x1F);
}

TEST_F(config_test, binary_junk_is_read_safely)
{
    std::string junk;
    unsigned seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        char c = static_cast<char>((seed >> 16) & 0xFF);
        junk += c == 0x1A ? '\0' : c;
    }
    write_file("CONFIG.OLX", junk + "\nQWK=C:\\END\n");
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "C:\\END\\");
}

TEST_F(config_test, tarvek_names_the_directory)
{
    namespace fs = std::filesystem;
    write_file("CONFIG.OLX", "QWK=C:\\HERE\n");
    fs::create_directory(dir + "home");
    write_file("home/config.olx", "QWK=C:\\HOME\n");

    setenv("TARVEK", (dir + "home").c_str(), 1);
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "C:\\HOME\\");

    reset_test_state();
    setenv("TARVEK", (dir + "home/").c_str(), 1);
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "C:\\HOME\\");

    // A directory without a configuration file: nothing is read, not even the current one.
    reset_test_state();
    setenv("TARVEK", (dir + "nowhere").c_str(), 1);
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "");
}

TEST_F(config_test, tarvek_is_cut_at_127_characters)
{
    namespace fs = std::filesystem;
    // A directory whose path is exactly 127 characters long.
    std::string deep = dir.substr(0, dir.size() - 1);
    while (deep.size() < 127 - 11)
        deep += "/d123456789";
    deep += "/" + std::string(127 - deep.size() - 1, 'x');
    ASSERT_EQ(deep.size(), 127u);
    fs::create_directories(deep);
    write_file(deep + "/CONFIG.OLX", "REP=C:\\DEEP\n");

    setenv("TARVEK", (deep + std::string(10000, 'y')).c_str(), 1);
    read_mail_reader_config();
    EXPECT_EQ(run.rep_dir, "C:\\DEEP\\");
}

TEST_F(config_test, search_order_and_where_the_folder_came_from)
{
    namespace fs = std::filesystem;
    fs::create_directories(home + "/pk");
    struct order_case {
        bool olx, mr, mmailrc;
        std::string qwk_dir;
        std::string source;
    };
    const std::vector<order_case> cases = {
        {true, true, true, "C:\\OLX\\", "QWK= in " + dir + "CONFIG.OLX"},
        {false, true, true, "C:\\MR\\", "QWK= in " + dir + "CONFIG.MR"},
        {true, false, true, "C:\\OLX\\", "QWK= in " + dir + "CONFIG.OLX"},
        {false, false, true, home + "/pk/", "PacketDir in ~/.mmailrc"},
        {false, false, false, "", "no CONFIG.OLX, CONFIG.MR or ~/.mmailrc"},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.source);
        reset_test_state();
        fs::remove(dir + "CONFIG.OLX");
        fs::remove(dir + "CONFIG.MR");
        fs::remove(home + "/.mmailrc");
        if (c.olx)
            write_file("CONFIG.OLX", "QWK=C:\\OLX\n");
        if (c.mr)
            write_file("CONFIG.MR", "QWK=C:\\MR\n");
        if (c.mmailrc)
            write_file(home + "/.mmailrc", "PacketDir: " + home + "/pk\n");
        read_mail_reader_config();
        EXPECT_EQ(run.qwk_dir, c.qwk_dir);
        EXPECT_EQ(run.qwk_dir_source, c.source);
    }

    // A file without a QWK= line says so.
    reset_test_state();
    write_file("CONFIG.MR", "REP=C:\\R\n");
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir_source, "no QWK= line in " + dir + "CONFIG.MR");
}

TEST_F(config_test, multimail_folders)
{
    namespace fs = std::filesystem;
    for (const char* d : {"/pk", "/rel/pk", "/up", "/base/down", "/base/up", "/mmail/down", "/mmail/up", "/My Mail"})
        fs::create_directories(home + d);
    struct mm_case {
        std::string file;
        std::string qwk_dir;   // "~" at the start stands for the home folder
        std::string rep_dir;
        std::string source;
    };
    const std::string long_line(100000, 'x');
    const std::vector<mm_case> cases = {
        // As MultiMail writes it.
        {"Version: 0.52\nmmHomeDir: HOME/mmail\nPacketDir: HOME/pk\nReplyDir: HOME/up\n", "~/pk/", "~/up/",
         "PacketDir in ~/.mmailrc"},
        // Keys in any case, blanks around the colon and the value, ~ and $HOME forms, relative paths.
        {"packetdir  :   ~/pk  \r\nREPLYDIR:\t$HOME/up/\n", "~/pk/", "~/up/", "PacketDir in ~/.mmailrc"},
        {"PacketDir: ${HOME}/My Mail\nReplyDir: ~\n", "~/My Mail/", "~/", "PacketDir in ~/.mmailrc"},
        {"PacketDir: rel/pk\n", "~/rel/pk/", "~/mmail/up/", "PacketDir in ~/.mmailrc"},
        // Without the keys, MultiMail's own folders under its home folder.
        {"mmHomeDir: ~/base\n", "~/base/down/", "~/base/up/", "mmHomeDir in ~/.mmailrc"},
        {"", "~/mmail/down/", "~/mmail/up/", "MultiMail's default folder"},
        {"Version: 0.52\nPacketDir:\n", "~/mmail/down/", "~/mmail/up/", "MultiMail's default folder"},
        // A reply folder that does not exist is not used (the REP stays in Tarvek's folder).
        {"PacketDir: ~/none\nReplyDir: ~/none\n", "~/none/", "", "PacketDir in ~/.mmailrc"},
        // A line of any length is read past; the last value given wins.
        {"PacketDir: " + long_line + "\nPacketDir: ~/pk\n", "~/pk/", "~/mmail/up/", "PacketDir in ~/.mmailrc"},
        {std::string("\0\xFF\x01PacketDir\0: /x\n", 16) + "\x80\xFE: \x01\n", "~/mmail/down/", "~/mmail/up/",
         "MultiMail's default folder"},
    };
    for (const mm_case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        reset_test_state();
        std::string file = c.file;
        for (size_t at; (at = file.find("HOME/")) != std::string::npos && (at == 0 || file[at - 1] == ' ');)
            file.replace(at, 4, home);
        write_file(home + "/.mmailrc", file);
        read_mail_reader_config();
        auto expected = [&](const std::string& d) { return d.rfind("~", 0) == 0 ? home + d.substr(1) : d; };
        EXPECT_EQ(run.qwk_dir, expected(c.qwk_dir));
        EXPECT_EQ(run.rep_dir, expected(c.rep_dir));
        EXPECT_EQ(run.qwk_dir_source, c.source);
        EXPECT_EQ(run.colours.border, 0x1F);
    }
}

TEST_F(config_test, multimail_home_from_mmail)
{
    namespace fs = std::filesystem;
    // $MMAIL holds the configuration and is MultiMail's home folder.
    fs::create_directories(dir + "mm/up");
    write_file(dir + "mm/.mmailrc", "Version: 0.52\n");
    write_file(home + "/.mmailrc", "PacketDir: /elsewhere\n");
    setenv("MMAIL", (dir + "mm").c_str(), 1);
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, dir + "mm/down/");
    EXPECT_EQ(run.rep_dir, dir + "mm/up/");
    EXPECT_EQ(run.qwk_dir_source, "MultiMail's default folder");

    // A .mmailrc that is a folder, or no home at all: nothing is read.
    reset_test_state();
    unsetenv("MMAIL");
    fs::remove(home + "/.mmailrc");
    fs::create_directory(home + "/.mmailrc");
    read_mail_reader_config();
    EXPECT_EQ(run.qwk_dir, "");
}

}  // namespace
