// The command line: switches, file names, the order of evaluation and the exits.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/command_line.h"
#include "control/shell_options.h"
#include "control/errors.h"
#include "control/run_state.h"
#include "support/test_env.h"

namespace {

// Runs parse_command_line over the arguments (argv[0] is supplied).
void parse(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"tarvek"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// Parses and gives the exit code, or -1 when the command line did not end the program.
int parse_exit_code(const std::vector<std::string>& args)
{
    try {
        parse(args);
    } catch (const program_ended& e) {
        return e.code;
    }
    return -1;
}

// Reads the command line as the program does (the long options first, then
// the rest); gives the exit code, or -1 when the program would go on.
int command_line_exit_code(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"tarvek"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    try {
        handle_early_options(static_cast<int>(argv.size()), argv.data());
        parse_command_line(static_cast<int>(argv.size()), argv.data());
    } catch (const program_ended& e) {
        return e.code;
    }
    return -1;
}

// The usage text of "/?".
const std::string dos_usage =
    "\n\n\n"
    "   Tarvek Command line;\n\n"
    "                Tarvek {switches} BBS_file_list\n\n"
    "                BBS_file_list      - Optional filename of BBS File List\n"
    "   Switches;\n"
    "                         /c:Conf   - Conference to use for Requests\n"
    "                         /o        - Use Original colours\n"
    "                         /m:       - Mail reader startup\n"
    "                         /?        - Usage\n";
// The usage text of -h and --help: that of "/?" and the long options.
const std::string linux_usage = dos_usage +
    "                         -h, --help  - Usage with the Linux options\n"
    "                         --version   - Version of Tarvek\n" + shell_usage_text();

struct settings_case {
    std::vector<std::string> args;
    uint16_t request_conf;
    bool conf_forced;
    bool mail_reader_mode;
    std::string database_id;
    bool import_mode;
    std::string file_list_name;
    bool original_colours;
};

class command_line_test : public ::testing::Test {
protected:
    void SetUp() override { reset_test_state(); }
};

TEST_F(command_line_test, arguments_set_the_run_state)
{
    const std::string long_name(10000, 'n');
    const std::vector<settings_case> cases = {
        {{"/C:12"}, 12, true, false, "", false, "", false},
        {{"-c:12"}, 12, true, false, "", false, "", false},
        {{"/c:abc"}, 0, true, false, "", false, "", false},
        {{"/c:"}, 0, true, false, "", false, "", false},
        {{"/c: 999"}, 999, true, false, "", false, "", false},
        {{"/c:7", "/c:8"}, 7, true, false, "", false, "", false},
        {{"/m:C:\\SLMR\\MYBBS.QWK"}, 0, false, true, "MYBBS", false, "", false},
        {{"/m:mybbs"}, 0, false, true, "MYBBS", false, "", false},
        {{"-M:/home/user/qwk/MyBbs.qwk"}, 0, false, true, "MYBBS", false, "", false},
        {{"/m:abcdefghijkl.qwk"}, 0, false, true, "ABCDEFGH", false, "", false},
        {{"/m:"}, 0, false, true, "", false, "", false},
        {{"/m:first", "/m:second"}, 0, false, true, "FIRST", false, "", false},
        {{"/O"}, 0, false, false, "", false, "", true},
        {{"first.lst", "second.lst"}, 0, false, false, "", true, "first.lst", false},
        {{"/x", "/d", "-", "/", "/h", ""}, 0, false, false, "", false, "", false},
        {{long_name}, 0, false, false, "", true, long_name.substr(0, 80), false},
        {{"/m:" + long_name}, 0, false, true, "NNNNNNNN", false, "", false},
        {{"files.lst", "/c:42", "/m:bbs"}, 42, true, true, "BBS", true, "files.lst", false},
    };
    for (const settings_case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string() : c.args.front().substr(0, 40));
        reset_test_state();
        parse(c.args);
        EXPECT_EQ(run.request_conf, c.request_conf);
        EXPECT_EQ(run.conf_forced, c.conf_forced);
        EXPECT_EQ(run.mail_reader_mode, c.mail_reader_mode);
        EXPECT_EQ(run.database_id, c.database_id);
        EXPECT_EQ(run.import_mode, c.import_mode);
        EXPECT_EQ(run.file_list_name, c.file_list_name);
        EXPECT_EQ(run.original_colours, c.original_colours);
    }
}

TEST_F(command_line_test, conference_out_of_range_is_fatal_error_6)
{
    const std::vector<std::string> values = {"/c:-1", "/c:65536", "/c:4294967296", "/c:" + std::string(10000, '9')};
    for (const std::string& v : values) {
        SCOPED_TRACE(v.substr(0, 20));
        reset_test_state();
        push_keys({key_enter});   // dismisses the error box
        testing::internal::CaptureStdout();
        const int code = parse_exit_code({v});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 6);
        EXPECT_EQ(last_fatal_number(), 6);
        EXPECT_EQ(last_fatal_message(), "Invalid Request Conference!");
        EXPECT_FALSE(run.conf_forced);
    }
}

TEST_F(command_line_test, arguments_are_applied_from_the_last_to_the_first)
{
    // A bad conference right of "/?" ends the program first.
    push_keys({key_enter});
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exit_code({"/?", "/c:70000"}), 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Tarvek Command line;"), std::string::npos);

    // Left of "/?" it is never reached.
    reset_test_state();
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exit_code({"/c:70000", "/?"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Tarvek Command line;"), std::string::npos);

    // Settings right of "/?" were applied before it ended the program.
    reset_test_state();
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exit_code({"/?", "/c:5"}), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.request_conf, 5);
}

TEST_F(command_line_test, forms_and_their_outcomes)
{
    struct form_case {
        std::vector<std::string> args;
        int code;                     // -1: the program goes on
        std::string out;              // standard output
        std::string err;              // standard error
        std::string file_list_path;   // "" when nothing is imported
        std::string database_id;      // "" when not in mail reader mode
        int request_conf;             // -1 when not fixed
        bool original_colours;
    };
    const std::string unknown = "tarvek: unknown option '--hlep' (see tarvek --help)\n";
    const std::vector<form_case> cases = {
        // A "/" and a second "/" make a path, whether the file exists or not.
        {{"/tmp/no-such-tarvek-dir/nope.txt"}, -1, "", "", "/tmp/no-such-tarvek-dir/nope.txt", "", -1, false},
        {{"/media/usb/FILES.TXT"}, -1, "", "", "/media/usb/FILES.TXT", "", -1, false},
        {{"/o/no-such-tarvek-list"}, -1, "", "", "/o/no-such-tarvek-list", "", -1, false},
        {{"/c/no-such-tarvek-list"}, -1, "", "", "/c/no-such-tarvek-list", "", -1, false},
        // ... except after "/c:" and "/m:"; a switch without a second "/" stays one.
        {{"/m:/home/me/mybbs.qwk"}, -1, "", "", "", "MYBBS", -1, false},
        {{"/M:/home/me/mybbs.qwk"}, -1, "", "", "", "MYBBS", -1, false},
        {{"/m:ID"}, -1, "", "", "", "ID", -1, false},
        {{"/c:/5"}, -1, "", "", "", "", 0, false},
        {{"/c:5"}, -1, "", "", "", "", 5, false},
        {{"/o"}, -1, "", "", "", "", -1, true},
        {{"/?"}, 1, dos_usage, "", "", "", -1, false},
        {{"-?"}, 1, dos_usage, "", "", "", -1, false},
        // Conferences are 16-bit numbers.
        {{"/c:0"}, -1, "", "", "", "", 0, false},
        {{"/c:1001"}, -1, "", "", "", "", 1001, false},
        {{"/c:65535"}, -1, "", "", "", "", 65535, false},
        {{"/c:65536"}, 6, "", "", "", "", -1, false},
        {{"/c:-1"}, 6, "", "", "", "", -1, false},
        // The long options act before anything else, wherever they stand.
        {{"-h"}, 0, linux_usage, "", "", "", -1, false},
        {{"--help"}, 0, linux_usage, "", "", "", -1, false},
        {{"/c:65536", "--help"}, 0, linux_usage, "", "", "", -1, false},
        {{"--version"}, 0, "Tarvek 1.0\n", "", "", "", -1, false},
        {{"--hlep"}, 1, "", unknown, "", "", -1, false},
        {{"FILES.TXT", "/c:5", "--hlep"}, 1, "", unknown, "", "", -1, false},
        {{"--hlep", "--help"}, 1, "", unknown, "", "", -1, false},
        {{"--help=x"}, 1, "", "tarvek: unknown option '--help=x' (see tarvek --help)\n", "", "", -1, false},
        // DOS-style unknown switches, a lone "-", "/" or "--" are ignored.
        {{"/x", "-x", "/xyz", "-", "/", "--"}, -1, "", "", "", "", -1, false},
    };
    for (const form_case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        reset_test_state();
        push_keys({key_enter});   // dismisses an error box
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = command_line_exit_code(c.args);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.code);
        if (code == 6) {
            EXPECT_EQ(last_fatal_number(), 6);
            EXPECT_EQ(last_fatal_message(), "Invalid Request Conference!");
        } else {
            EXPECT_EQ(out, c.out);
            EXPECT_EQ(err, c.err);
        }
        EXPECT_EQ(run.import_mode, !c.file_list_path.empty());
        EXPECT_EQ(run.file_list_path, c.file_list_path);
        EXPECT_EQ(run.mail_reader_mode, !c.database_id.empty());
        EXPECT_EQ(run.database_id, c.database_id);
        EXPECT_EQ(run.conf_forced, c.request_conf >= 0);
        EXPECT_EQ(run.request_conf, c.request_conf >= 0 ? c.request_conf : 0);
        EXPECT_EQ(run.original_colours, c.original_colours);
        if (code == 0 || code == 1) {
            EXPECT_FALSE(term_is_open());
        }
    }
}

TEST_F(command_line_test, early_options_act_before_anything_else)
{
    // handle_early_options looks at every argument, whatever stands beside it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"/c:5000", "--version"}, "Tarvek 1.0\n"},
        {{"--version", "--help"}, "Tarvek 1.0\n"},
        {{"files.lst", "-h"}, "\n\n\n   Tarvek Command line;\n\n"},
    };
    for (const auto& [args, start] : cases) {
        SCOPED_TRACE(args.back());
        reset_test_state();
        std::vector<const char*> argv{"tarvek"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        testing::internal::CaptureStdout();
        int code = -1;
        try {
            handle_early_options(static_cast<int>(argv.size()), argv.data());
        } catch (const program_ended& e) {
            code = e.code;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(start, 0), 0u);
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(run.import_mode);
    }
    // Without them it returns and changes nothing.
    reset_test_state();
    const char* argv[] = {"tarvek", "/c:5000", "files.lst"};
    handle_early_options(3, argv);
    EXPECT_FALSE(run.conf_forced);
}

class file_list_argument_test : public scratch_dir_test {};

TEST_F(file_list_argument_test, names_a_file_wherever_it_is_and_switches_keep_their_meaning)
{
    namespace fs = std::filesystem;
    // The program's folder is the scratch folder; the user started in start/.
    fs::create_directories(dir + "start/sub");
    fs::create_directories(dir + "lists");
    run.start_dir = dir + "start/";
    write_file(dir + "start/FILES.TXT", "x");
    write_file(dir + "start/sub/Area.lst", "x");
    write_file(dir + "start/BOTH.TXT", "x");
    write_file(dir + "BOTH.TXT", "x");
    write_file(dir + "PROG.TXT", "x");
    write_file(dir + "lists/ALL.TXT", "x");

    struct list_case {
        std::string arg;
        std::string path;       // file_list_path; "" when the argument is a switch
        bool mail_reader_mode;
        bool original_colours;
    };
    std::vector<list_case> cases = {
        {dir + "lists/ALL.TXT", dir + "lists/ALL.TXT", false, false},
        {dir + "LISTS/all.txt", dir + "lists/ALL.TXT", false, false},
        {"FILES.TXT", dir + "start/FILES.TXT", false, false},
        {"files.txt", dir + "start/FILES.TXT", false, false},
        {"sub/area.LST", dir + "start/sub/Area.lst", false, false},
        {"BOTH.TXT", dir + "start/BOTH.TXT", false, false},
        {"PROG.TXT", dir + "PROG.TXT", false, false},
        // Found nowhere: the start folder's name, so that the check says it cannot be opened.
        {"MISSING.TXT", dir + "start/MISSING.TXT", false, false},
        // Paths name a file though none is there: the check says it cannot be opened.
        {"/mnt/no-such-tarvek-list.txt", "/mnt/no-such-tarvek-list.txt", false, false},
        {"/opt/no-such-tarvek-list.txt", "/opt/no-such-tarvek-list.txt", false, false},
        // Switch shapes never name files.
        {"/o", "", false, true},
        {"/m:BBS", "", true, false},
    };
    // An existing file under a folder whose name begins like a switch (/media, /mnt, /opt).
    for (const char* top : {"/media", "/mnt", "/opt"}) {
        if (fs::is_directory(top))
            cases.push_back({std::string(top) + "/.." + dir + "lists/ALL.TXT", std::string(top) + "/.." + dir + "lists/ALL.TXT", false, false});
    }
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.arg);
        const std::string start_dir = run.start_dir;
        reset_test_state();
        run.start_dir = start_dir;
        run.program_dir = dir;
        parse({c.arg});
        EXPECT_EQ(run.import_mode, !c.path.empty());
        EXPECT_EQ(run.file_list_path, c.path);
        // The name shown is the argument's first 80 characters (a long temporary folder passes them).
        EXPECT_EQ(run.file_list_name, c.path.empty() ? "" : c.arg.substr(0, 80));
        EXPECT_EQ(run.mail_reader_mode, c.mail_reader_mode);
        EXPECT_EQ(run.original_colours, c.original_colours);
    }
}

TEST(base_name_id, takes_the_base_name_in_upper_case)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\SLMR\\MYBBS.QWK", "MYBBS"},
        {"/home/user/qwk/mybbs.qwk", "MYBBS"},
        {"dir/sub\\Name.Ext.Two", "NAME"},
        {"plain", "PLAIN"},
        {"trailing\\", ""},
        {".hidden", ""},
        {"caf\xE9.qwk", "CAF\xE9"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(base_name_id(in), out) << in;
}

}  // namespace
