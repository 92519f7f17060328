// A request through the real program in a terminal: a file is tagged in an
// area's file list, shows in the Tagged Files list, and the exit question
// writes it into the REP packet.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "filedb/records.h"
#include "filedb/xrf.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

class requests_flow_test : public demo_requests_dir_test {};

}  // namespace

TEST_F(requests_flow_test, a_tagged_file_is_written_into_the_rep_packet_at_the_end)
{
    start();
    tmux_tag_demo_file(session);
    if (HasFatalFailure())
        return;
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
    tmux_keys(session, {"Tab"});
    // The Tagged Files line starts right at the list's frame.
    EXPECT_TRUE(tmux_wait_for(session, "\u2502PKZ204G.EXE")) << screen();

    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "Do you want to generate requests before quiting?")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_EQ(tmux_wait_exit(session, 20), 0) << screen();

    // A new packet takes the lower-case name the mail readers look for.
    ASSERT_TRUE(fs::exists(dir + "rep/demo.rep"));
    EXPECT_EQ(read_file(dir + "rep/demo.rep").substr(0, 4), "PK\x03\x04");
    const std::string msg = shell_output("unzip -p '" + dir + "rep/demo.rep' DEMO.MSG");
    // The packet header block, the message header and two footer blocks.
    ASSERT_EQ(msg.size(), 4u * 128) << msg;
    EXPECT_EQ(msg.substr(0, 4), "DEMO");
    EXPECT_EQ(msg.substr(128 + 21, 25), "FILE REQUEST             ");
    EXPECT_EQ(msg.substr(128 + 46, 25), "Jane Caller              ");
    EXPECT_EQ(msg.substr(128 + 71, 25), "PKZ204G.EXE              ");
    // Nothing but the packet is left in the REP folder.
    EXPECT_EQ(shell_output("ls -A '" + dir + "rep'"), "demo.rep\n");
}

TEST_F(requests_flow_test, an_encrypted_rep_packet_fails_at_once_instead_of_asking_for_a_password)
{
    write_file(dir + "rep/DEMO.MSG", std::string(128, ' '));
    ASSERT_EQ(std::system(("cd '" + dir + "rep' && zip -q -P secret DEMO.REP DEMO.MSG && rm DEMO.MSG").c_str()), 0);
    const std::string before = read_file(dir + "rep/DEMO.REP");
    start();
    ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
    tmux_keys(session, {"Enter"});
    // unzip has no terminal to ask on and gives up; its code is shown.
    ASSERT_TRUE(tmux_wait_for(session, "The unpacker program returned non-zero error code : ")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
    // F10 tries the packet again, fails the same way, and writes nothing over it.
    tmux_keys(session, {"F10"});
    ASSERT_TRUE(tmux_wait_for(session, "The unpacker program returned non-zero error code : ")) << screen();
    tmux_keys(session, {"Enter"});
    tmux_keys(session, {"Escape"});
    ASSERT_EQ(tmux_wait_exit(session, 20), 0) << screen();
    EXPECT_EQ(read_file(dir + "rep/DEMO.REP"), before);
    EXPECT_EQ(shell_output("ls -A '" + dir + "rep'"), "DEMO.REP\n");
}
