// The command line: switches, file names, the order of evaluation and the exits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/command_line.h"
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

struct settings_case {
    std::vector<std::string> args;
    int16_t request_conf;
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
        {{"/x", "/d", "-", "/", "-h", ""}, 0, false, false, "", false, "", false},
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
    const std::vector<std::string> values = {"/c:1000", "/c:-1", "/c:65536", "/c:" + std::string(10000, '9')};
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
    EXPECT_EQ(parse_exit_code({"/?", "/c:5000"}), 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Tarvek Command line;"), std::string::npos);

    // Left of "/?" it is never reached.
    reset_test_state();
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exit_code({"/c:5000", "/?"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Tarvek Command line;"), std::string::npos);

    // Settings right of "/?" were applied before it ended the program.
    reset_test_state();
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exit_code({"/?", "/c:5"}), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.request_conf, 5);
}

TEST_F(command_line_test, usage_text_and_version)
{
    const std::string usage =
        "\n\n\n"
        "   Tarvek Command line;\n\n"
        "                Tarvek {switches} BBS_file_list\n\n"
        "                BBS_file_list      - Optional filename of BBS File List\n"
        "   Switches;\n"
        "                         /c:Conf   - Conference to use for Requests\n"
        "                         /o        - Use Original colours\n"
        "                         /m:       - Mail reader startup\n"
        "                         /?        - Usage\n";
    for (const char* arg : {"/?", "-?", "--help"}) {
        SCOPED_TRACE(arg);
        reset_test_state();
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_exit_code({arg}), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), usage);
        EXPECT_FALSE(term_is_open());
    }

    reset_test_state();
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_exit_code({"--version"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tarvek 1.0\n");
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
