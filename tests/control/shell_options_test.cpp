// The shell commands' command line: every form of each option, and each
// error, with the text that names it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/shell_options.h"

namespace {

// Feeds argument lists to parse_shell_options and wants_shell_command and compares the outcome
// field by field. The cases leave out the program name, so it is put in front here, as both
// functions expect in argv[0]. The two work in sequence: wants_shell_command only tells whether
// the line belongs to the shell commands, and parse_shell_options then fills shell_options or puts
// a message in its error field. A line can therefore pass the first and fail the second, as
// "--tsv" without a command does.
shell_options parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "tarvek");
    return parse_shell_options(static_cast<int>(args.size()), args.data());
}

using ids = std::vector<std::string>;

// One accepted command line and the whole result expected from it. The cases are filled by
// position, so a new field has to be added to each of them in the same place.
struct good_case {
    std::vector<const char*> args;
    shell_command command;
    // Set by --search alone, with case and inner blanks kept; empty for the other commands.
    std::string text;
    // IDs in upper case, in the order given and without repeats. They come from --bbs or from the
    // ID of --new, --requests or --request.
    ids bbs;
    // Requests keep the case they were typed in. A name and its password are one argument, so
    // "TETRIS.ZIP SECRET" is a single entry.
    ids requests;
    bool names_only, show_passwords, tsv;
};

TEST(shell_options, every_form_of_the_options)
{
    // Options may come in any order: --bbs is accepted ahead of the --search it depends on, so
    // whether the two go together can't be judged when --bbs is read. After "--" even "--tsv" is a
    // request, which is why tsv stays false in the last case.
    const std::vector<good_case> cases = {
        {{"--list"}, shell_command::list, "", {}, {}, false, false, false},
        {{"--list", "--tsv"}, shell_command::list, "", {}, {}, false, false, true},
        {{"--search", "doom"}, shell_command::search, "doom", {}, {}, false, false, false},
        {{"--search=doom 2"}, shell_command::search, "doom 2", {}, {}, false, false, false},
        // A value is the option's whatever it looks like.
        {{"--search", "-DOOM"}, shell_command::search, "-DOOM", {}, {}, false, false, false},
        {{"--search", "--list"}, shell_command::search, "--list", {}, {}, false, false, false},
        {{"--search", "/c:5"}, shell_command::search, "/c:5", {}, {}, false, false, false},
        {{"--bbs", "one", "--search", "X", "--bbs=Two", "--names", "--tsv"},
         shell_command::search, "X", {"ONE", "TWO"}, {}, true, false, true},
        // A BBS named twice is searched once.
        {{"--search", "X", "--bbs", "ONE", "--bbs", "one"}, shell_command::search, "X", {"ONE"}, {}, false, false,
         false},
        {{"--new", "mybbs"}, shell_command::new_files, "", {"MYBBS"}, {}, false, false, false},
        {{"--new=MYBBS", "--tsv"}, shell_command::new_files, "", {"MYBBS"}, {}, false, false, true},
        {{"--requests", "MyBBS", "--show-passwords"}, shell_command::requests, "", {"MYBBS"}, {}, false, true,
         false},
        {{"--request", "MYBBS", "doom.zip", "TETRIS.ZIP SECRET"}, shell_command::request, "", {"MYBBS"},
         {"doom.zip", "TETRIS.ZIP SECRET"}, false, false, false},
        // Requests may stand before the option, and a magic code or a name
        // beginning with "-" is a request, the latter after "--".
        {{"/HELP", "--request=MYBBS", "--", "-ODD.ZIP", "--tsv"}, shell_command::request, "", {"MYBBS"},
         {"/HELP", "-ODD.ZIP", "--tsv"}, false, false, false},
    };
    for (const good_case& c : cases) {
        const shell_options o = parse(c.args);
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        // Checked first, since an unexpected message here explains the mismatches in the fields
        // that follow.
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.command, c.command);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.ids, c.bbs);
        EXPECT_EQ(o.requests, c.requests);
        EXPECT_EQ(o.names_only, c.names_only);
        EXPECT_EQ(o.show_passwords, c.show_passwords);
        EXPECT_EQ(o.tsv, c.tsv);
    }
}

TEST(shell_options, each_error_names_what_is_wrong)
{
    // A missing value and an empty one get different messages: "--search" at the end of the line
    // against "--search=". An unknown option is named without its value, so "--help=me" is
    // reported as '--help'. A request of blanks only counts as empty.
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{"--tsv"}, "give one of --list, --search, --new, --requests and --request"},
        {{"--list", "--lsit"}, "unknown option '--lsit'"},
        {{"--list", "--help=me"}, "unknown option '--help'"},
        {{"--search"}, "--search needs TEXT"},
        {{"--search="}, "--search needs a TEXT that is not empty"},
        {{"--new"}, "--new needs ID"},
        {{"--new="}, "an empty ID names no BBS"},
        {{"--requests"}, "--requests needs ID"},
        {{"--request"}, "--request needs ID"},
        {{"--request", "MYBBS"}, "--request needs at least one \"NAME [PASSWORD]\" after its ID"},
        {{"--request", "MYBBS", "  "}, "an empty request names no file"},
        {{"--search", "X", "--bbs"}, "--bbs needs ID"},
        {{"--list", "--tsv=yes"}, "--tsv takes no value"},
        {{"--list", "--search", "X"}, "only one of --list, --search, --new, --requests and --request can be given"},
        {{"--list", "--list"}, "--list is given twice"},
        {{"--list", "--bbs", "ONE"}, "--bbs goes with --search only"},
        {{"--new", "ONE", "--names"}, "--names goes with --search only"},
        {{"--search", "X", "--show-passwords"}, "--show-passwords goes with --requests only"},
        {{"--search", "X", "FILES.TXT"}, "unexpected argument 'FILES.TXT'"},
        {{"--list", "/c:5"}, "unexpected argument '/c:5'"},
    };
    for (const auto& [args, error] : cases) {
        std::string shown;
        for (const char* a : args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        // The whole message is compared, so any change of wording in the parser has to be made
        // here too.
        EXPECT_EQ(parse(args).error, error);
    }
}

TEST(shell_options, only_its_own_long_options_make_a_shell_command)
{
    // Same call shape as parse, but for the yes or no question asked before parsing.
    auto wants = [](std::vector<const char*> args) {
        args.insert(args.begin(), "tarvek");
        return wants_shell_command(static_cast<int>(args.size()), args.data());
    };
    EXPECT_TRUE(wants({"--list"}));
    // One known option anywhere before "--" is enough, even one that is no command by itself.
    EXPECT_TRUE(wants({"FILES.TXT", "--tsv"}));
    EXPECT_TRUE(wants({"--search=X"}));
    EXPECT_FALSE(wants({}));
    EXPECT_FALSE(wants({"FILES.TXT", "/c:5"}));
    EXPECT_FALSE(wants({"--version"}));
    // Names must match in full. A shortened or misspelt option does not make a shell command by
    // itself; next to a known one, as in "--list --lsit", it becomes a parse error.
    EXPECT_FALSE(wants({"--lis"}));
    // After "--" nothing is an option: "--list" there is a file list's name.
    EXPECT_FALSE(wants({"--", "--list"}));
}

}  // namespace
