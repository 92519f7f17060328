// Every failure writing the REP packet, met at the exit question's Yes in
// the real program: the message box says what failed and why, the question
// comes back with the requests kept, Yes tries again, No ends, Escape
// browses on.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

const char* const exit_question = "Do you want to generate requests before quiting?";

class rep_refusal_test : public demo_requests_dir_test {
protected:
    // Starts the program with PATH holding only dir/bin (unzip and zip linked
    // there, or stand-ins put there by the case) and `shell` run before it.
    void start_with(const std::string& shell)
    {
        session = tmux_start(dir, shell + "PATH='" + dir + "bin' exec ./tarvek", {"TARVEK=" + dir});
        started = true;
    }
    // Links a real program into dir/bin.
    void link_tool(const std::string& name)
    {
        fs::remove(dir + "bin/" + name);
        fs::create_symlink(shell_output("command -v " + name + " | tr -d '\\n'"), dir + "bin/" + name);
    }
    // Puts a shell script into dir/bin as `name`.
    void stand_in(const std::string& name, const std::string& body)
    {
        fs::remove(dir + "bin/" + name);
        write_file(dir + "bin/" + name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir + "bin/" + name, fs::perms::owner_all);
    }
    // Tags PKZ204G.EXE and leaves with Escape up to the exit question.
    void tag_and_leave()
    {
        tmux_tag_demo_file(session);
        if (HasFatalFailure())
            return;
        tmux_keys(session, {"Escape"});
        ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
        tmux_keys(session, {"Escape"});
        ASSERT_TRUE(tmux_wait_for(session, exit_question)) << screen();
    }
    // The subjects of the request messages in the REP packet, one a line; "" without a packet.
    std::string requests_in_packet()
    {
        const std::string rep = file_in_any_case(dir + "rep", "demo.rep");
        if (rep.empty())
            return "";
        return shell_output("unzip -p '" + rep + "' DEMO.MSG | fold -b -w 128 | grep -a '^.\\{21\\}FILE REQUEST' "
                            "| cut -b 72-96 | sed 's/ *$//'");
    }
};

struct refusal_case {
    const char* what;
    std::string shell;                    // run before the program
    std::function<void()> before;         // sets the failure up once the question is shown
    std::string first_row, second_row;    // texts the message box's rows hold
    std::function<void()> mend;           // takes the failure away again ({}: it stays)
};

}  // namespace

TEST_F(rep_refusal_test, each_failure_at_the_exit_questions_yes_is_shown_and_asked_again)
{
    const std::string rep = dir + "rep";
    // zip's arguments end with the packet and the message file.
    const std::string packet_arg = "eval \"packet=\\${$(($# - 1))}\"";
    const std::string real_zip = shell_output("command -v zip | tr -d '\\n'");
    const refusal_case cases[] = {
        {"the packer is not installed", "", [] {}, "The packer program returned non-zero error code : -1",
         "zip was not found; install it with apt-get install zip", [this] { link_tool("zip"); }},
        {"the packer fails", "", [this] { stand_in("zip", "exit 15"); },
         "The packer program returned non-zero error code : 15", "zip could not create a file",
         [this] { link_tool("zip"); }},
        {"the packer exits 0 and writes nothing", "", [this] { stand_in("zip", "exit 0"); },
         "The packer program returned non-zero error code : -96",
         "the packer wrote nothing: the new packet lacks the message file", [this] { link_tool("zip"); }},
        {"the packer exits 0 with another file packed", "",
         [&] {
             stand_in("zip", packet_arg + "\necho other > \"${packet%/*}/OTHER.TXT\"\nexec " + real_zip +
                                 " -j -q \"$packet\" \"${packet%/*}/OTHER.TXT\"");
         },
         "The packer program returned non-zero error code : -96",
         "the packer wrote nothing: the new packet lacks the message file", [this] { link_tool("zip"); }},
        {"the REP folder is missing", "", [&] { fs::remove_all(rep); }, "Cannot open temporary file ",
         "REP does not exist", [&] { fs::create_directory(rep); }},
        // The mail reader puts a packet there whose message file is too big for the room left.
        {"the REP folder is full", "ulimit -f 4; ",
         [&] {
             write_file(rep + "/DEMO.MSG", std::string(128, ' ') + std::string(64 * 128, 'r'));
             ASSERT_EQ(std::system(("cd '" + rep + "' && zip -q DEMO.REP DEMO.MSG && rm DEMO.MSG").c_str()), 0);
         },
         "The unpacker program returned non-zero error code : 50", "the disk is full", {}},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (started)
            tmux_kill(session);
        fs::remove_all(dir + "bin");
        fs::create_directory(dir + "bin");
        link_tool("unzip");
        if (std::string(c.what) != "the packer is not installed")
            link_tool("zip");
        fs::remove_all(rep);
        fs::create_directory(rep);
        start_with(c.shell);
        tag_and_leave();
        if (HasFatalFailure())
            return;
        c.before();
        const std::string before = fs::exists(rep + "/DEMO.REP") ? read_file(rep + "/DEMO.REP") : "";
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, c.first_row, 20)) << screen();
        // The cause in words on the row below the failure.
        const std::vector<std::string> rows = tmux_screen(session);
        EXPECT_NE(rows.at(12).find(c.first_row), std::string::npos) << screen();
        EXPECT_NE(rows.at(13).find(c.second_row), std::string::npos) << screen();
        tmux_keys(session, {"Enter"});
        // Back at the question, the request kept and nothing written.
        ASSERT_TRUE(tmux_wait_for(session, exit_question)) << screen();
        if (!before.empty()) {
            EXPECT_EQ(read_file(rep + "/DEMO.REP"), before);
        }
        EXPECT_FALSE(fs::exists(rep + "/demo.rep")) << "a packet was written";

        if (!c.mend) {
            // Yes fails the same way again; No ends without writing.
            tmux_keys(session, {"Enter"});
            ASSERT_TRUE(tmux_wait_for(session, c.first_row, 20)) << screen();
            tmux_keys(session, {"Enter"});
            ASSERT_TRUE(tmux_wait_for(session, exit_question)) << screen();
            tmux_keys(session, {"n"});
            ASSERT_EQ(tmux_wait_exit(session, 20), 0) << screen();
            EXPECT_EQ(read_file(rep + "/DEMO.REP"), before);
            continue;
        }
        // Escape browses on; leaving asks again, and Yes with the failure gone writes.
        tmux_keys(session, {"Escape"});
        ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
        tmux_keys(session, {"Escape"});
        ASSERT_TRUE(tmux_wait_for(session, exit_question)) << screen();
        c.mend();
        tmux_keys(session, {"Enter"});
        ASSERT_EQ(tmux_wait_exit(session, 20), 0) << screen();
        EXPECT_EQ(requests_in_packet(), "PKZ204G.EXE\n");
        EXPECT_EQ(shell_output("ls -A '" + rep + "'"), "demo.rep\n");
    }
}

TEST_F(rep_refusal_test, a_read_only_rep_folder_is_read_and_f10_refused_with_the_reason)
{
    const std::string rep = dir + "rep";
    auto field = [](std::string text, size_t width) {
        text.resize(width, ' ');
        return text;
    };
    // A packet holding one request, of one block.
    const std::string request = "*" + field("5", 7) + "01-05-94" + "08:04" + field("FILE REQUEST", 25) +
                                field("Jane Caller", 25) + field("OLD.ZIP", 25) + std::string(20, ' ') + field("1", 6) +
                                "\xE1" + std::string("\x05\x00", 2) + "   ";
    write_file(rep + "/DEMO.MSG", field("DEMO", 128) + request);
    ASSERT_EQ(std::system(("cd '" + rep + "' && zip -q DEMO.REP DEMO.MSG && rm DEMO.MSG").c_str()), 0);
    const std::string before = read_file(rep + "/DEMO.REP");
    fs::create_directory(dir + "bin");
    link_tool("zip");
    link_tool("unzip");
    // Root writes into any folder its mode forbids: there the folder is mounted read-only for the program alone.
    std::string read_only = "";
    if (geteuid() == 0) {
        const std::string mount = "mount --bind '" + rep + "' '" + rep + "' && mount -o remount,bind,ro '" + rep + "'";
        if (std::system(("unshare -m sh -c \"" + mount + "\" 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "root, and no read-only mount to be had";
        read_only = "exec unshare -m sh -c \"" + mount + " && ";
    } else {
        chmod(rep.c_str(), 0555);
    }
    if (read_only.empty()) {
        start_with("");
    } else {
        session = tmux_start(dir, read_only + "PATH='" + dir + "bin' exec ./tarvek\"", {"TARVEK=" + dir});
        started = true;
    }
    // The start reads the packet through a folder elsewhere: its request shows.
    ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "\u2502OLD.ZIP")) << screen();
    tmux_keys(session, {"F10"});
    EXPECT_TRUE(tmux_wait_for(session, "/rep cannot be written", 20)) << screen();
    tmux_keys(session, {"Enter"});
    // A request of its own: the exit question asks, Yes is refused the same way, No ends.
    tmux_keys(session, {"M-e"});
    ASSERT_TRUE(tmux_wait_for(session, "Please Enter Requested Filename")) << screen();
    tmux_text(session, "NEW.ZIP");
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "Enter a password for the selected file ?")) << screen();
    tmux_keys(session, {"Enter", "Escape"});
    ASSERT_TRUE(tmux_wait_for(session, exit_question)) << screen();
    tmux_keys(session, {"Enter"});
    EXPECT_TRUE(tmux_wait_for(session, "/rep cannot be written", 20)) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, exit_question)) << screen();
    tmux_keys(session, {"n"});
    EXPECT_EQ(tmux_wait_exit(session, 20), 0) << screen();
    chmod(rep.c_str(), 0755);
    EXPECT_EQ(read_file(rep + "/DEMO.REP"), before);
    // Nothing is left of the reading, in the program folder either.
    EXPECT_EQ(shell_output("ls -A '" + rep + "'"), "DEMO.REP\n");
    EXPECT_EQ(shell_output("ls -A '" + dir + "' | grep -c '^.tarvek-.*-rep-' || true"), "0\n");
}
