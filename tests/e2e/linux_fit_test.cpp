// The real program as a Linux caller meets it: the platform's options, an
// unusable terminal type, the error report on standard error, the program's
// folder however it is started, and a MultiMail set-up with nothing else
// configured, from the file list's path to the REP in MultiMail's reply folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "control/shell_options.h"

#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own: the program in tarvek/, a home in home/, and the
// folder the user works in, work/.  Nothing names a configuration.
class linux_fit_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("tmux"))
            GTEST_SKIP() << "tmux missing";
        dir = make_temp_dir("linux");
        ASSERT_FALSE(dir.empty());
        for (const char* d : {"tarvek", "home", "work", "bin"})
            fs::create_directory(dir + d);
        fs::copy_file(TARVEK_BINARY, dir + "tarvek/tarvek");
    }
    void TearDown() override
    {
        for (const tmux_session& s : sessions)
            tmux_kill(s);
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }

    // Starts a command in work/ with the throw-away home and no TARVEK.
    tmux_session start(const std::string& command, std::vector<std::string> env = {})
    {
        env.push_back("HOME=" + dir + "home");
        env.push_back("TARVEK=");
        env.push_back("XDG_DATA_HOME=" + dir + "data");
        sessions.push_back(tmux_start(dir + "work", command, env));
        return sessions.back();
    }
    // Runs a command in work/ without a terminal; its output and exit code.
    std::string run_plain(const std::string& command)
    {
        return shell_output("cd '" + dir + "work' && HOME='" + dir + "home' " + command +
                            " </dev/null 2>&1; echo \"rc=$?\"");
    }

    std::string dir;
    std::vector<tmux_session> sessions;
};

TEST_F(linux_fit_test, help_and_version_need_no_terminal)
{
    const std::string program = "'" + dir + "tarvek/tarvek'";
    // Exactly one line for the version, and no banner before the usage.
    EXPECT_EQ(run_plain(program + " --version"), "Tarvek 1.0\nrc=0\n");
    EXPECT_EQ(run_plain(program + " /c:5 --version"), "Tarvek 1.0\nrc=0\n");
    for (const char* option : {" -h", " --help", " FILES.TXT --help"}) {
        SCOPED_TRACE(option);
        const std::string out = run_plain(program + option);
        EXPECT_EQ(out.rfind("\n\n\n   Tarvek Command line;\n", 0), 0u) << out;
        EXPECT_NE(out.find("/?        - Usage\n"
                           "                         -h, --help  - Usage with the Linux options\n"
                           "                         --version   - Version of Tarvek\n" +
                               shell_usage_text() + "rc=0\n"),
                  std::string::npos)
            << out;
    }
    // A mistyped long option is refused before anything starts; the DOS
    // switches of one letter are ignored, as they always were.
    EXPECT_EQ(run_plain(program + " FILES.TXT --hlep"), "tarvek: unknown option '--hlep' (see tarvek --help)\nrc=1\n");
    EXPECT_EQ(run_plain(program + " /x -x --version"), "Tarvek 1.0\nrc=0\n");
}

TEST_F(linux_fit_test, an_unusable_terminal_type_is_named)
{
    // dumb has an entry, but without cursor addressing it would draw every row on one line.
    for (const char* type : {"nosuchterm", "xterm-notinstalled", "dumb"}) {
        SCOPED_TRACE(type);
        const tmux_session s =
            start("TERM=" + std::string(type) + " ../tarvek/tarvek 2>ERR.TXT; rc=$?; cat ERR.TXT; exit $rc");
        EXPECT_EQ(tmux_wait_exit(s), 1) << tmux_screen_text(s);
        const std::string message = "Tarvek cannot use the terminal type '" + std::string(type) +
                                    "' (TERM); try TERM=xterm-256color.\n";
        EXPECT_EQ(read_file(dir + "work/ERR.TXT"), message);
        EXPECT_EQ(tmux_screen_text(s).find("no terminal to read keys"), std::string::npos);
    }
}

TEST_F(linux_fit_test, the_error_report_goes_to_standard_error)
{
    const tmux_session s = start("../tarvek/tarvek /c:65536 2>ERR.TXT");
    ASSERT_TRUE(tmux_wait_for(s, "Error 6 : Invalid Request Conference!")) << tmux_screen_text(s);
    tmux_keys(s, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(s), 6);
    EXPECT_EQ(read_file(dir + "work/ERR.TXT"),
              "Debug: Exit Code : 6\n"
              "       Exit Msg  : Invalid Request Conference!\n"
              "       Version   : 1.0\n");
    // Nothing of it on standard output, the terminal.
    EXPECT_EQ(tmux_screen_text(s).find("Exit Code"), std::string::npos);
}

// Columns `from` to `to` (inclusive) of a screen row in UTF-8.
std::string row_columns(const std::string& row, size_t from, size_t to)
{
    std::string out;
    size_t column = 0;
    for (size_t i = 0; i < row.size(); ++column) {
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(row[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        if (column >= from && column <= to)
            out += row.substr(i, length);
        i += length;
    }
    return out;
}

TEST_F(linux_fit_test, a_long_message_is_shown_whole)
{
    // A packet folder of a long name, with nothing in it.
    const std::string folder = dir + "home/mail/packets-from-the-bulletin-board-systems-i-call/downloaded";
    fs::create_directories(folder);
    write_file(dir + "home/.mmailrc", "PacketDir: " + folder + "\n");
    fs::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/DEMOBBS.TXT", dir + "work/FILES.TXT");
    const std::string message = "No QWK packets were found in " + folder + " (PacketDir in ~/.mmailrc).";
    ASSERT_GT(message.size(), 2u * 63);

    const tmux_session s = start("../tarvek/tarvek FILES.TXT");
    ASSERT_TRUE(tmux_wait_for(s, "Press any key")) << tmux_screen_text(s);
    // The box's inside, row by row, without the fill and the blanks around the text.
    const std::vector<std::string> screen = tmux_screen(s);
    std::string shown;
    int rows = 0;
    for (const std::string& row : screen) {
        std::string inside = row_columns(row, 6, 69);
        for (const std::string fill : {"█", " "}) {
            while (inside.rfind(fill, 0) == 0)
                inside.erase(0, fill.size());
            while (inside.size() >= fill.size() && inside.compare(inside.size() - fill.size(), fill.size(), fill) == 0)
                inside.erase(inside.size() - fill.size());
        }
        if (inside.rfind("No QWK", 0) == 0 || (!shown.empty() && shown.back() != '.' && !inside.empty())) {
            shown += (shown.empty() || shown.back() == '/' ? "" : " ") + inside;
            ++rows;
        }
    }
    EXPECT_EQ(shown, message) << tmux_screen_text(s);
    EXPECT_GE(rows, 3);
    tmux_keys(s, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(s), 0) << tmux_screen_text(s);
}

TEST_F(linux_fit_test, the_program_folder_is_the_real_files_however_it_is_started)
{
    // The database lives beside the real file; a link to it sits in a bin folder.
    write_file(dir + "tarvek/MYBBS.ARX", "");
    fs::create_symlink(dir + "tarvek/tarvek", dir + "bin/tarvek");
    const std::vector<std::pair<std::string, std::string>> starts = {
        {"real path", dir + "tarvek/tarvek /m:MYBBS"},
        {"link", "../bin/tarvek /m:MYBBS"},
        {"PATH", "PATH='" + dir + "bin':\"$PATH\" tarvek /m:MYBBS"},
    };
    for (const auto& [how, command] : starts) {
        SCOPED_TRACE(how);
        const tmux_session s = start(command);
        EXPECT_TRUE(tmux_wait_for(s, "Would you like to add any file requests?")) << tmux_screen_text(s);
        tmux_keys(s, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(s), 0);
    }
    // Nothing was made for the link's folder.
    EXPECT_FALSE(fs::exists(dir + "data"));
}

TEST_F(linux_fit_test, cmake_installs_the_program_and_its_manual_page)
{
    if (!have_tool("cmake"))
        GTEST_SKIP() << "cmake missing";
    const std::string build = fs::path(TARVEK_BINARY).parent_path().string();
    const std::string prefix = dir + "prefix";
    const std::string out = shell_output("cmake --install '" + build + "' --prefix '" + prefix + "' 2>&1; echo rc=$?");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    const std::string program = prefix + "/bin/tarvek";
    const std::string page = prefix + "/share/man/man1/tarvek.1";
    ASSERT_TRUE(fs::exists(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    ASSERT_TRUE(fs::exists(page));
    EXPECT_EQ(run_plain("'" + program + "' --version"), "Tarvek 1.0\nrc=0\n");

    // The page renders without a warning and tells what the program needs.
    if (have_tool("man")) {
        const std::string shown =
            shell_output("MANWIDTH=80 man --warnings -l '" + page + "' 2>" + dir + "man-errors.txt");
        EXPECT_EQ(read_file(dir + "man-errors.txt"), "");
        for (const char* part : {"tarvek - offline file requester", "EXIT STATUS", "TARVEK_DRIVE_C", "XDG_DATA_HOME",
                                 ".mmailrc", "TARVEK.XRF", "EXAMPLES", "Using Tarvek with MultiMail", "DOSBox",
                                 "--version", "C.UTF-8", "mybbs-20261226.qwk"})
            EXPECT_NE(shown.find(part), std::string::npos) << part;
    }

    // Installed in a shared bin folder, it keeps its files in the user's data folder, made when missing.
    const tmux_session s = start("'" + program + "' /m:MYBBS");
    EXPECT_EQ(tmux_wait_exit(s), 0) << tmux_screen_text(s);
    EXPECT_TRUE(fs::is_directory(dir + "data/tarvek"));
    write_file(dir + "data/tarvek/MYBBS.ARX", "");
    const tmux_session again = start("'" + program + "' /m:MYBBS");
    EXPECT_TRUE(tmux_wait_for(again, "Would you like to add any file requests?")) << tmux_screen_text(again);
    tmux_keys(again, {"Escape"});
    EXPECT_EQ(tmux_wait_exit(again), 0);
    EXPECT_FALSE(fs::exists(prefix + "/bin/TARVEK.LOG"));
}

// MultiMail's configuration alone, as MultiMail writes it: its packet
// folder holds the demo BBS's packet; the file list, downloaded as a ZIP
// archive, is somewhere else entirely, named by its path.
class multimail_fit_test : public linux_fit_test {
protected:
    void SetUp() override
    {
        if (!have_tool("zip") || !have_tool("unzip"))
            GTEST_SKIP() << "zip missing";
        linux_fit_test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* d : {"home/mmail/down", "home/mmail/up", "Downloads", "src"})
            fs::create_directories(dir + d);
        const std::string mm = dir + "home/mmail";
        write_file(dir + "home/.mmailrc", "# MultiMail configuration\nVersion: 0.52\nmmHomeDir: " + mm +
                                              "\nTempDir: " + mm + "\nPacketDir: " + mm + "/down\nReplyDir: " + mm +
                                              "/up\nSaveDir: " + mm + "/save\n");
        const std::string demo = std::string(TARVEK_SOURCE_DIR) + "/demo/";
        fs::copy_file(demo + "DEMOBBS.TXT", dir + "src/FILES.TXT");
        ASSERT_EQ(std::system(("cd '" + dir + "src' && zip -q ../Downloads/FILES.ZIP FILES.TXT").c_str()), 0);
        fs::copy_file(demo + "CONTROL.DAT", dir + "src/CONTROL.DAT");
        fs::copy_file(demo + "MESSAGES.DAT", dir + "src/MESSAGES.DAT");
        ASSERT_EQ(std::system(("cd '" + dir + "src' && zip -q ../home/mmail/down/demobbs.qwk CONTROL.DAT MESSAGES.DAT").c_str()), 0);
    }

    // The REP in the reply folder under the lower-case name MultiMail reads; "" while it is not there.
    std::string rep_file()
    {
        const std::string rep = dir + "home/mmail/up/demobbs.rep";
        return fs::exists(rep) ? rep : std::string();
    }

    // Runs Tarvek on the file list by its path: picks the packet and the
    // first conference, tags PKZ204G.EXE, writes the REP with F10 and quits.
    // Gives the REP's path.
    std::string request_a_file()
    {
        const tmux_session s = start("../tarvek/tarvek " + dir + "Downloads/FILES.ZIP");
        const std::vector<std::pair<std::string, std::string>> steps = {
            {"demobbs.qwk", "Enter"},
            {"Tarvek now knows about", "Enter"},
            {"FILES.ZIP has not been applied before.", "Enter"},
            {"will be applied to BBS DEMOBBS", "Enter"},
            {"General Utilities", "Enter"},
            {" PKZ204G.EXE", "Enter"},
            {"Enter a password for the selected file ?", "Enter"},
        };
        for (const auto& [wanted, key] : steps) {
            EXPECT_TRUE(tmux_wait_for(s, wanted, 20)) << wanted << "\n" << tmux_screen_text(s);
            if (HasFailure())
                return {};
            tmux_keys(s, {key});
        }
        tmux_keys(s, {"Escape"});
        EXPECT_TRUE(tmux_wait_for(s, "\u2502PKZ204G.EXE")) << tmux_screen_text(s);
        tmux_keys(s, {"F10"});
        // F10 writes the REP at once; the program goes on.
        std::string rep;
        for (int i = 0; i < 200 && rep.empty(); ++i) {
            rep = rep_file();
            if (rep.empty())
                usleep(50 * 1000);
        }
        EXPECT_FALSE(rep.empty()) << tmux_screen_text(s);
        tmux_keys(s, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(s, 20), 0) << tmux_screen_text(s);
        return rep;
    }
};

TEST_F(multimail_fit_test, a_file_list_by_its_path_is_imported_and_the_rep_goes_to_the_reply_folder)
{
    const std::string rep = request_a_file();
    ASSERT_FALSE(rep.empty());
    const std::string msg = shell_output("unzip -p '" + rep + "' '*.MSG' '*.msg'");
    ASSERT_GE(msg.size(), 2u * 128);
    EXPECT_EQ(msg.substr(128 + 21, 25), "FILE REQUEST             ");
    EXPECT_EQ(msg.substr(128 + 71, 25), "PKZ204G.EXE              ");
    // The database is in the program's folder, with the archive's name on record;
    // nothing was left in the user's folder, nor beside the reply.
    EXPECT_TRUE(fs::exists(dir + "tarvek/DEMOBBS.ARX"));
    EXPECT_NE(read_file(dir + "tarvek/TARVEK.XRF").find("FILES.ZIP"), std::string::npos);
    for (const auto& e : fs::directory_iterator(dir + "home/mmail/up"))
        EXPECT_EQ(e.path().filename().string(), "demobbs.rep");
    for (const auto& e : fs::directory_iterator(dir + "work"))
        EXPECT_EQ(e.path().filename().string().rfind(".exit-code-", 0), 0u) << e.path();
}

TEST_F(multimail_fit_test, multimail_opens_the_packet_with_the_file_request)
{
    if (!have_tool("mm"))
        GTEST_SKIP() << "MultiMail (mm) missing";
    ASSERT_FALSE(request_a_file().empty());

    const tmux_session s = start("mm");
    // MultiMail offers to edit the keywords it added to .mmailrc: no.
    if (tmux_wait_for(s, "Edit .mmailrc now?", 3))
        tmux_keys(s, {"n", "Enter"});
    ASSERT_TRUE(tmux_wait_for(s, "demobbs")) << tmux_screen_text(s);
    tmux_keys(s, {"Down", "Enter"});
    ASSERT_TRUE(tmux_wait_for(s, "Existing replies found")) << tmux_screen_text(s);
    tmux_keys(s, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(s, "Letters written by you")) << tmux_screen_text(s);
    tmux_keys(s, {"Enter"});
    EXPECT_TRUE(tmux_wait_for(s, "FILE REQUEST    PKZ204G.EXE")) << tmux_screen_text(s);
}

}  // namespace
