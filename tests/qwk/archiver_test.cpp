// The archivers: telling a packet's kind, extracting CONTROL.DAT, and the
// REP packet's unpack and pack, with real zip/unzip and arj.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// Whether zip, unzip and arj are all installed.
bool have_archivers()
{
    return have_tool("zip") && have_tool("unzip") && have_tool("arj");
}

// Gives the raw status of std::system, not an exit code; the callers only compare it with 0 for
// success.
int sh(const std::string& command)
{
    return std::system(command.c_str());
}

// The whole screen as text and attributes.
std::string screen_snapshot()
{
    std::string out;
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) {
            // Two bytes per cell, character then attribute, so a change of colour alone also makes
            // two snapshots differ.
            const screen_cell cell = term_get_cell(r, c);
            out += static_cast<char>(cell.ch);
            out += static_cast<char>(cell.attr);
        }
    return out;
}

// Every row of the screen joined.
std::string whole_screen_text()
{
    std::string out;
    // The newline after each row keeps a search from matching text that runs from one row into the
    // next.
    for (int r = 0; r < screen_rows; ++r)
        out += screen_text(r) + "\n";
    return out;
}

// Puts a stand-in archiver into the current directory that leaves a mark when run.
void plant_marking_archiver(const std::string& name)
{
    // The mark lands in whatever directory the script runs in, and the exit code 0 makes the run
    // count as a success.
    write_file(name, "#!/bin/sh\ntouch RAN-" + name + "\nexit 0\n");
    fs::permissions(name, fs::perms::owner_all);
}

const std::string control_text = "My BBS\r\nTown\r\nPhone\r\nSysop\r\n1,MYBBS\r\n";

TEST(detect_packer_test, tells_arj_zip_and_others_apart)
{
    struct signature_case {
        uint8_t bytes[4];
        int kind;
    };
    // ARJ is told by its first two bytes, whatever follows them. Zip needs all four bytes of a
    // member header: PK 05 06, the end record with which an empty zip begins, counts as unknown.
    const signature_case cases[] = {
        {{0x60, 0xEA, 0x00, 0x00}, packer_arj},
        {{0x60, 0xEA, 0x29, 0x00}, packer_arj},
        {{0x50, 0x4B, 0x03, 0x04}, packer_zip},
        {{0x50, 0x4B, 0x05, 0x06}, 0},
        {{0x50, 0x4B, 0x03, 0x00}, 0},
        {{0x60, 0x00, 0x00, 0x00}, 0},
        {{0xEA, 0x60, 0x00, 0x00}, 0},
        {{0x00, 0x00, 0x00, 0x00}, 0},
        {{'R', 'a', 'r', '!'}, 0},
    };
    for (const signature_case& c : cases)
        EXPECT_EQ(detect_packer(c.bytes), c.kind);
}

class archiver_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        fs::create_directory("Qwk");
        fs::create_directory("src");
        // The folder on disk is "Qwk" while the setting says "QWK\", so each packet access also
        // goes through the lookup that ignores case and takes backslashes.
        run.qwk_dir = "QWK\\";
    }
    // Makes Qwk/<packet> with the tool, holding src/<member> with `content`.
    void make_packet(const std::string& tool, const std::string& packet, const std::string& member,
                     const std::string& content)
    {
        // The tool runs inside src, so the packet stores the bare member name without a folder.
        // The source is removed afterwards, leaving the packet as the only place the member can
        // come from.
        write_file("src/" + member, content);
        const std::string target = "Qwk/" + packet;
        // The "../" before the target also keeps a packet name such as -ZIPPED.QWK from being read
        // as an option by the tool.
        if (tool == "zip")
            ASSERT_EQ(sh("cd src && zip -q ../" + target + " " + member), 0);
        else
            ASSERT_EQ(sh("cd src && arj a -y ../" + target + " " + member + " >/dev/null"), 0);
        fs::remove("src/" + member);
    }
};

TEST_F(archiver_test, unknown_or_empty_packets_run_nothing)
{
    plant_marking_archiver("arj");
    plant_marking_archiver("unzip");
    // Besides an empty file and plain text, these are near misses: a zip end record, half of the
    // ARJ mark, and an ARJ mark with a wrong second byte. Lengths are given where the bytes are
    // not plain text.
    const std::vector<std::string> packets = {std::string(), "hello", std::string("PK\x05\x06", 4),
                                              std::string("\x60", 1), std::string("\x60\xEB", 2)};
    for (const std::string& bytes : packets) {
        // The reset also clears the run settings, so the folder has to be set again for each
        // packet.
        reset_test_state();
        run.qwk_dir = "QWK\\";
        run.packet_name = "P.QWK";
        write_file("Qwk/P.QWK", bytes);
        // The failure is shown in a message box; this key closes it, as a wait with no key queued
        // would throw.
        push_keys({key_enter});
        EXPECT_EQ(unpack_control_dat(), packer_unknown_result);
        EXPECT_FALSE(fs::exists("RAN-arj"));
        EXPECT_FALSE(fs::exists("RAN-unzip"));
    }
    // The stand-ins do run when the packet is recognised.
    write_file("Qwk/P.QWK", std::string("PK\x03\x04", 4));
    // Four bytes are enough to choose unzip, and the planted one in the current directory is what
    // runs. This gives the missing marks above their meaning.
    EXPECT_EQ(unpack_control_dat(), 0);
    EXPECT_TRUE(fs::exists("RAN-unzip"));
}

TEST_F(archiver_test, failure_code_is_shown)
{
    run.packet_name = "P.QWK";
    write_file("Qwk/P.QWK", "not an archive");
    // No key queued: the message box's wait stops the call with the box on screen.
    EXPECT_THROW(unpack_control_dat(), std::runtime_error);
    EXPECT_NE(whole_screen_text().find("The unpacker program returned non-zero error code : -99"),
              std::string::npos);
}

TEST_F(archiver_test, a_packet_that_cannot_be_opened_is_fatal)
{
    run.packet_name = "NOPE.QWK";
    push_keys({key_enter});
    EXPECT_THROW(unpack_control_dat(), program_ended);
    EXPECT_EQ(last_fatal_number(), 3);
    // The message shows the path in its DOS form as configured, not as resolved on disk.
    EXPECT_EQ(last_fatal_message(), "Can't open QWK file QWK\\NOPE.QWK");
}

TEST_F(archiver_test, extracts_control_dat_from_zip_and_arj_packets)
{
    if (!have_archivers())
        GTEST_SKIP() << "zip, unzip or arj is not installed";
    struct packet_case {
        std::string tool, packet, member;
    };
    // The cases vary the letter case of packet and member, use a numbered extension, and start a
    // name with a hyphen, which an archiver could take for an option.
    const std::vector<packet_case> cases = {
        {"zip", "ZIPPED.QWK", "CONTROL.DAT"},  {"zip", "lower.qwk", "control.dat"},
        {"arj", "ARJED.QWK", "CONTROL.DAT"},   {"arj", "LOWER.Q01", "control.dat"},
        {"zip", "-ZIPPED.QWK", "CONTROL.DAT"}, {"arj", "-ARJED.QWK", "control.dat"},
    };
    for (const packet_case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.packet + " " + c.member);
        reset_test_state();
        run.qwk_dir = "QWK\\";
        // A CONTROL.DAT left by the previous case, in either spelling, could otherwise be taken
        // for the result of this one.
        for (const auto& entry : fs::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            if (name == "control.dat" || name == "CONTROL.DAT")
                fs::remove(entry.path());
        }
        // The packet name is appended to the content, so the text read back shows which packet it
        // came from.
        make_packet(c.tool, c.packet, c.member, control_text + c.packet);
        print_text_at(3, 0, 0x1E, "the screen before the archiver ran");
        // Taken just before the call and compared after it: running the archiver must leave every
        // character and attribute as it was.
        const std::string before = screen_snapshot();
        run.packet_name = c.packet;
        ASSERT_EQ(unpack_control_dat(), 0);
        // Looked up in capitals even when the member was stored as control.dat.
        EXPECT_TRUE(file_exists("CONTROL.DAT"));
        EXPECT_EQ(read_file(resolve_path("CONTROL.DAT")), control_text + c.packet);
        EXPECT_EQ(screen_snapshot(), before);
    }
}

TEST_F(archiver_test, packets_without_control_dat_fail_even_with_an_old_copy_present)
{
    if (!have_archivers())
        GTEST_SKIP() << "zip, unzip or arj is not installed";
    for (const std::string tool : {"zip", "arj"}) {
        SCOPED_TRACE(tool);
        reset_test_state();
        run.qwk_dir = "QWK\\";
        const std::string packet = "NOCTL" + tool + ".QWK";
        make_packet(tool, packet, "OTHER.TXT", "nothing to see");
        // This old copy must be gone after the failure, or a later step could read it as belonging
        // to the new packet.
        write_file("control.dat", "left over from an earlier run");
        run.packet_name = packet;
        push_keys({key_enter});
        const int result = unpack_control_dat();
        EXPECT_NE(result, 0);
        EXPECT_FALSE(file_exists("CONTROL.DAT"));
    }
}

TEST_F(archiver_test, a_missing_archiver_gives_a_negative_code)
{
    if (!have_tool("zip"))
        GTEST_SKIP();
    // The packet has to be made first, while PATH still leads to zip.
    make_packet("zip", "P.QWK", "CONTROL.DAT", control_text);
    fs::create_directory("empty");
    const char* old_path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // replaces the variable.
    const std::string saved = old_path ? old_path : "";
    setenv("PATH", (dir + "empty").c_str(), 1);
    run.packet_name = "P.QWK";
    push_keys({key_enter});
    const int result = unpack_control_dat();
    // PATH belongs to the whole process, so it is put back before the checks and before other
    // tests run.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_LT(result, 0);
    // The code must tell "archiver did not start" apart from "packet not recognised", though both
    // are failures.
    EXPECT_NE(result, packer_unknown_result);
}

class replies_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        fs::create_directory("Rep");
        fs::create_directory("Rep/unpacked");
        run.rep_dir = "REP\\";
        run.bbs_id = "MYBBS";
        run.rep_path = "REP\\MYBBS.REP";
        // Unlike the DOS-style settings above, this is a real path, and it ends in a slash.
        unpacked = dir + "Rep/unpacked/";
    }
    std::string unpacked;
};

TEST_F(replies_test, round_trip_keeps_the_kind_of_the_rep_packet)
{
    if (!have_archivers())
        GTEST_SKIP() << "zip, unzip or arj is not installed";
    for (const std::string tool : {"zip", "arj"}) {
        SCOPED_TRACE(tool);
        reset_test_state();
        run.rep_dir = "REP\\";
        run.rep_path = "REP\\MYBBS.REP";
        fs::remove("Rep/MYBBS.REP");
        // The text names the tool and the round, so a file left from an earlier step cannot pass
        // for the expected one.
        write_file("Rep/MYBBS.MSG", "first " + tool);
        if (tool == "zip")
            ASSERT_EQ(sh("cd Rep && zip -q MYBBS.REP MYBBS.MSG"), 0);
        else
            ASSERT_EQ(sh("cd Rep && arj a -y MYBBS.REP MYBBS.MSG >/dev/null"), 0);
        fs::remove("Rep/MYBBS.MSG");
        run.packer = tool == "zip" ? packer_arj : packer_zip;  // the packet's own kind must win

        EXPECT_EQ(unpack_replies(run.rep_path, unpacked), 0);
        // Unpacking sets the packer from the packet's first bytes, and the packing below relies on
        // that to keep the same kind.
        EXPECT_EQ(run.packer, tool == "zip" ? packer_zip : packer_arj);
        EXPECT_EQ(read_file("Rep/unpacked/MYBBS.MSG"), "first " + tool);

        // Changed content is packed over the existing packet, then the loose file is deleted, so
        // the second unpacking can only find it in the new packet.
        write_file("Rep/unpacked/MYBBS.MSG", "second " + tool);
        EXPECT_EQ(pack_replies(run.rep_path, "REP\\unpacked\\MYBBS.MSG"), 0);
        fs::remove("Rep/unpacked/MYBBS.MSG");
        EXPECT_EQ(unpack_replies(run.rep_path, unpacked), 0);
        EXPECT_EQ(read_file("Rep/unpacked/MYBBS.MSG"), "second " + tool);
        // The signature is checked on the file itself, since run.packer only tells what was
        // intended.
        uint8_t head[4] = {};
        const std::string rep = read_file("Rep/MYBBS.REP");
        ASSERT_GE(rep.size(), 4u);
        for (int i = 0; i < 4; ++i)
            head[i] = static_cast<uint8_t>(rep[i]);
        EXPECT_EQ(detect_packer(head), tool == "zip" ? packer_zip : packer_arj);
        if (tool == "zip") {
            // The -Z1 option lists bare member names, one to a line: exactly one member, stored
            // without its folder.
            EXPECT_EQ(shell_output("unzip -Z1 Rep/MYBBS.REP"), "MYBBS.MSG\n");
        }
        // The archiver worked in a private folder that is gone again.
        EXPECT_EQ(shell_output("ls -A Rep"), "MYBBS.REP\nunpacked\n");
    }
}

TEST_F(replies_test, without_a_rep_packet_nothing_runs_and_packing_uses_zip)
{
    if (!have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP();
    plant_marking_archiver("arj");
    plant_marking_archiver("unzip");
    // No packet means no replies yet, which counts as success, and the packer becomes zip for the
    // packing that follows.
    EXPECT_EQ(unpack_replies(run.rep_path, unpacked), 0);
    EXPECT_FALSE(fs::exists("RAN-arj"));
    EXPECT_FALSE(fs::exists("RAN-unzip"));
    EXPECT_EQ(run.packer, packer_zip);
    // Without this the planted script could run in place of the installed unzip.
    fs::remove("unzip");
    write_file("Rep/unpacked/MYBBS.MSG", "new");
    EXPECT_EQ(pack_replies(run.rep_path, "REP\\unpacked\\MYBBS.MSG"), 0);
    EXPECT_EQ(shell_output("unzip -Z1 Rep/MYBBS.REP"), "MYBBS.MSG\n");
}

TEST_F(replies_test, an_unrecognised_or_encrypted_rep_packet_fails_with_its_code_and_its_meaning)
{
    if (!have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP();
    write_file("Rep/MYBBS.MSG", "secret");
    // The password is given on the command line, so zip does not stop to ask for one.
    ASSERT_EQ(sh("cd Rep && zip -q -P pw ENCRYPTED.REP MYBBS.MSG"), 0);
    fs::remove("Rep/MYBBS.MSG");
    write_file("Rep/MYBBS.REP", "garbage, not an archive");
    struct packet_case {
        const char* packet;
        const char* cause;
    };
    const packet_case cases[] = {
        {"REP\\MYBBS.REP", "the packet is not a zip archive"},
        {"REP\\ENCRYPTED.REP", "the packet is encrypted (no terminal to ask for the password)"},
    };
    for (const packet_case& c : cases) {
        SCOPED_TRACE(c.packet);
        reset_test_state();
        // The garbage packet's first bytes name no kind, so the packer set here stays in force and
        // the cause is worded for zip.
        run.packer = packer_zip;
        // Standard input is /dev/null and there is no terminal to ask on: unzip
        // gives up instead of waiting for a password.
        const int result = unpack_replies(c.packet, unpacked);
        EXPECT_NE(result, 0);
        EXPECT_EQ(archiver_failure_cause(rep_unpacker(), result), c.cause);
        EXPECT_EQ(run.packer, packer_zip);
        // A failed unpacking must not leave a message file, which could be taken for the user's
        // replies.
        EXPECT_FALSE(fs::exists("Rep/unpacked/MYBBS.MSG"));
    }
}

TEST_F(replies_test, a_missing_archiver_is_named_with_the_way_to_install_it)
{
    // Two bytes are enough here: the file counts as ARJ although it is shorter than the four bytes
    // a zip header needs.
    write_file("Rep/MYBBS.REP", std::string("\x60\xEA", 2));
    fs::create_directory("empty");
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + "empty").c_str(), 1);
    const int result = unpack_replies(run.rep_path, unpacked);
    const std::string cause = archiver_failure_cause("arj", result);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_LT(result, 0);
    EXPECT_EQ(cause, "arj was not found; install it with apt-get install arj");
    // Exit codes are told in words, a code of no known meaning as itself.
    EXPECT_EQ(archiver_failure_cause("zip", 14), "the disk is full (zip could not write)");
    // The same number can mean different things to different programs, so the cause depends on the
    // name as well as the code.
    EXPECT_EQ(archiver_failure_cause("unzip", 50), "the disk is full");
    EXPECT_EQ(archiver_failure_cause("arj", 9), "the packet is not an ARJ archive");
    EXPECT_EQ(archiver_failure_cause("zip", 77), "zip failed with exit code 77");
    // This is a result of the packing step itself, not an exit code of zip, and has its own text.
    EXPECT_EQ(archiver_failure_cause("zip", packer_wrote_nothing),
              "the packer wrote nothing: the new packet lacks the message file");
}

}  // namespace

TEST_F(replies_test, a_packet_whose_name_unzip_would_take_as_a_wildcard_is_the_one_unpacked)
{
    if (!have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP();
    // unzip reads "X[a].REP" as a pattern that "Xa.REP" matches.
    write_file("Rep/X[a].MSG", "bracket");
    // The decoy is what would come out if the brackets were treated as a pattern: "X[a].REP" then
    // matches Xa.REP but not its own literal name.
    write_file("Rep/XA.MSG", "decoy");
    // The quotes keep the shell from expanding the brackets, and the loose message files are
    // deleted so that only the two packets remain.
    ASSERT_EQ(sh("cd Rep && zip -q 'X[a].REP' 'X[a].MSG' && zip -q Xa.REP XA.MSG && rm 'X[a].MSG' XA.MSG"), 0);
    run.packer = packer_zip;
    EXPECT_EQ(unpack_replies("REP\\X[a].REP", unpacked), 0);
    EXPECT_EQ(read_file("Rep/unpacked/X[a].MSG"), "bracket");
    EXPECT_FALSE(fs::exists("Rep/unpacked/XA.MSG"));
}
