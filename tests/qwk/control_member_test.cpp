// CONTROL.DAT is found in a packet whatever the letter case of its member
// name, with real arj and zip archives.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/run_state.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The status of std::system comes back unchanged. The tests compare it with 0, which a shell gives
// when the last command of an && chain ended well.
int sh(const std::string& command)
{
    return std::system(command.c_str());
}

// The names in a directory that start with the prefix of the program's temporaries.
std::vector<std::string> temporaries_in(const std::string& path)
{
    std::vector<std::string> out;
    // The iterator does not go into subfolders, so a temporary inside src or Qwk would not be seen
    // here.
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test that does not scan the rest of the name.
        if (name.rfind(".tarvek-", 0) == 0)
            out.push_back(name);
    }
    return out;
}

// Files of the current directory whose name is CONTROL.DAT in some letter case.
std::vector<std::string> control_dat_copies()
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        std::string upper = name;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char above 127 may have.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The name is kept as it is spelled on disk, since the callers open and remove the file by
        // it.
        if (upper == "CONTROL.DAT")
            out.push_back(name);
    }
    return out;
}

class control_member_test : public scratch_dir_test { };

TEST_F(control_member_test, control_dat_of_any_letter_case_is_extracted)
{
    if (!have_tool("arj") || !have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP() << "zip, unzip or arj is not installed";
    struct member_case {
        std::string tool;
        std::vector<std::string> members;   // each holds its own name as text
        std::string extracted;              // the member whose text must arrive
    };
    // The path of sub/Control.Dat must be dropped, as the copy is looked for in the current
    // folder. When both spellings are packed, the one in capitals must win although it comes
    // second.
    const std::vector<member_case> cases = {
        {"arj", {"Control.Dat"}, "Control.Dat"},
        {"arj", {"control.dat"}, "control.dat"},
        {"arj", {"CONTROL.DAT"}, "CONTROL.DAT"},
        {"arj", {"cOnTrOl.DaT", "MESSAGES.DAT"}, "cOnTrOl.DaT"},
        {"arj", {"sub/Control.Dat"}, "sub/Control.Dat"},
        {"arj", {"Control.Dat", "CONTROL.DAT"}, "CONTROL.DAT"},
        {"zip", {"Control.Dat"}, "Control.Dat"},
    };
    for (const member_case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.members.front());
        reset_test_state();
        // A copy left by the case before would be counted with the new one and break the check for
        // exactly one.
        for (const std::string& name : control_dat_copies())
            fs::remove(name);
        fs::remove_all("src");
        fs::create_directories("src/sub");
        fs::create_directories("Qwk");
        std::string names;
        for (const std::string& member : c.members) {
            // The text carries the member's name, path included, so the content shows which member
            // was extracted.
            write_file("src/" + member, "1,MYBBS from " + member + "\r\n");
            names += " " + member;
        }
        // Both archivers add to an archive that exists, so members of the case before would stay
        // in the packet.
        fs::remove("Qwk/P.QWK");
        if (c.tool == "arj")
            ASSERT_EQ(sh("cd src && arj a -y ../Qwk/P.QWK" + names + " >/dev/null"), 0);
        else
            ASSERT_EQ(sh("cd src && zip -q ../Qwk/P.QWK" + names), 0);
        // The folder on disk is Qwk, so the packet is found only if the setting is matched without
        // regard to case and its backslash is taken as a separator.
        run.qwk_dir = "QWK\\";
        run.packet_name = "P.QWK";
        ASSERT_EQ(unpack_control_dat(), 0);
        const std::vector<std::string> copies = control_dat_copies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(read_file(copies.front()), "1,MYBBS from " + c.extracted + "\r\n");
        // The name in capitals must lead to the extracted file, however that file is spelled.
        EXPECT_EQ(read_file(resolve_path("CONTROL.DAT")), read_file(copies.front()));
        EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
    }
}

TEST_F(control_member_test, a_packet_with_a_similar_name_only_fails)
{
    if (!have_tool("arj"))
        GTEST_SKIP() << "arj is not installed";
    fs::create_directories("src");
    fs::create_directories("Qwk");
    // One name is a letter short and the other has a letter in front, so a match on only part of
    // the name would wrongly take one of them.
    write_file("src/CONTROL.DA", "not it");
    write_file("src/XCONTROL.DAT", "not it either");
    ASSERT_EQ(sh("cd src && arj a -y ../Qwk/P.QWK CONTROL.DA XCONTROL.DAT >/dev/null"), 0);
    run.qwk_dir = "QWK\\";
    run.packet_name = "P.QWK";
    push_keys({key_enter});
    EXPECT_GT(unpack_control_dat(), 0);
    EXPECT_EQ(control_dat_copies(), std::vector<std::string>{});
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
}

}  // namespace
