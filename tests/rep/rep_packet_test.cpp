// The REP packet around the message file, with the real zip, unzip and arj:
// which packet is used, what of it reaches the REP folder, a stale message
// file, the lock between two running copies, failed or missing archivers,
// and a full disk.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "control/errors.h"
#include "control/run_state.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "rep/rep.h"
#include "rep/rep_fixture.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

int sh(const std::string& command)
{
    return std::system(command.c_str());
}

// The text of the message box, its two rows joined without the box's frame and fill.
std::string shown_message()
{
    auto inside = [](std::string row) {
        auto is_text = [](char ch) { return ch > ' ' && ch < 127; };
        while (!row.empty() && !is_text(row.back()))
            row.pop_back();
        while (!row.empty() && !is_text(row.front()))
            row.erase(0, 1);
        return row;
    };
    const std::string first = inside(screen_text(12)), second = inside(screen_text(13));
    return second.empty() ? first : first + " " + second;
}

const std::string reply = message("SYSOP", "A reply", 2, 'a');
const std::string old_messages = packet_header + reply + message("FILE REQUEST", "OLD.ZIP", 1);

class rep_packet_test : public rep_fixture {
protected:
    void SetUp() override
    {
        if (!have_tool("zip") || !have_tool("unzip") || !have_tool("arj"))
            GTEST_SKIP() << "zip, unzip or arj is not installed";
        rep_fixture::SetUp();
        fs::create_directory("src");
    }
    // Makes rep/<name> with the tool from members (name, bytes).
    void make_rep(const std::string& tool, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& members)
    {
        std::string list;
        for (const auto& [member, bytes] : members) {
            write_file("src/" + member, bytes);
            list += " '" + member + "'";
        }
        const std::string target = "../rep/" + name;
        if (tool == "zip")
            ASSERT_EQ(sh("cd src && zip -q " + target + list), 0);
        else
            ASSERT_EQ(sh("cd src && arj a -y " + target + list + " >/dev/null"), 0);
        fs::remove_all("src");
        fs::create_directory("src");
    }
    // A member of a packet, extracted by the archiver of its kind.
    std::string member_of(const std::string& rep, const std::string& member)
    {
        if (read_file(rep).substr(0, 2) == "PK")
            return shell_output("unzip -p '" + rep + "' '" + member + "'");
        fs::create_directory("peek");
        sh("arj e -y '" + rep + "' peek/ >/dev/null 2>&1");
        const std::string bytes = read_file("peek/" + member);
        fs::remove_all("peek");
        return bytes;
    }
    // The names in the REP folder, sorted, temporaries and the working folder left out.
    std::vector<std::string> rep_folder()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator("rep"))
            if (e.path().filename().string().rfind(".tarvek-", 0) != 0)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(rep_packet_test, a_packet_is_read_and_written_again_in_its_own_kind)
{
    for (const std::string tool : {"zip", "arj"}) {
        SCOPED_TRACE(tool);
        new_run();
        fs::remove("rep/MYBBS.REP");
        make_rep(tool, "MYBBS.REP", {{"MYBBS.MSG", old_messages}, {"ATTACH.TXT", "an attachment"}});
        run.packer = tool == "zip" ? packer_arj : packer_zip;   // the packet's own kind must win
        read_existing_rep();
        EXPECT_EQ(run.packer, tool == "zip" ? packer_zip : packer_arj);
        EXPECT_EQ(run.request_list, std::vector<std::string>{"OLD.ZIP"});
        EXPECT_EQ(run.rep_path, "rep\\MYBBS.REP");

        fs::permissions("rep/MYBBS.REP", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        run.request_list = {"NEW.ZIP "};
        EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
        EXPECT_EQ(run.rep_requests, std::vector<std::string>{"NEW.ZIP"});
        // The new packet keeps the old one's permissions.
        EXPECT_EQ(fs::status("rep/MYBBS.REP").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const std::string msg = member_of("rep/MYBBS.REP", "MYBBS.MSG");
        EXPECT_EQ(subjects_of(msg), (std::vector<std::string>{"A reply", "NEW.ZIP"}));
        EXPECT_EQ(msg.substr(128, reply.size()), reply);
        EXPECT_EQ(member_of("rep/MYBBS.REP", "ATTACH.TXT"), "an attachment");
        // Nothing of the packet and none of the archivers' temporaries reach the REP folder.
        EXPECT_EQ(rep_folder(), std::vector<std::string>{"MYBBS.REP"});
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

TEST_F(rep_packet_test, the_packet_is_found_in_any_case_and_a_new_one_is_lower_case)
{
    struct name_case {
        std::vector<std::string> present;
        std::string used;
    };
    const name_case cases[] = {
        {{}, "mybbs.rep"},
        {{"MYBBS.REP"}, "MYBBS.REP"},
        {{"MyBbs.Rep"}, "MyBbs.Rep"},
        {{"MYBBS.REP", "mybbs.rep"}, "mybbs.rep"},
        {{"MYBBS.REP", "MyBbs.rep", "mybbs.rep"}, "mybbs.rep"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.used);
        new_run();
        fs::remove_all("rep");
        fs::create_directory("rep");
        for (const std::string& name : c.present)
            make_rep("zip", name, {{"MYBBS.MSG", packet_header + message("X", name, 0)}});
        read_existing_rep();
        EXPECT_EQ(run.rep_path, "rep\\" + c.used);
        run.request_list = {"NEW.ZIP "};
        EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
        // The packet used holds the new request; the others are left as they were.
        for (const std::string& name : c.present) {
            const std::string msg = member_of("rep/" + name, "MYBBS.MSG");
            EXPECT_EQ(subject_of(messages_of(msg).front()), name);
            EXPECT_EQ(messages_of(msg).size(), name == c.used ? 2u : 1u) << name;
        }
        if (c.present.empty()) {
            EXPECT_EQ(subjects_of(member_of("rep/mybbs.rep", "MYBBS.MSG")), std::vector<std::string>{"NEW.ZIP"});
            // A new packet gets the permissions of any new file, not the private folder's.
            write_file("plain", "");
            EXPECT_EQ(fs::status("rep/mybbs.rep").permissions(), fs::status("plain").permissions());
        }
    }
}

TEST_F(rep_packet_test, only_the_message_file_is_taken_from_the_packet)
{
    // An old message file in the REP folder and another BBS's packet, which
    // the packet also holds a member of that name for.
    write_file("rep/MYBBS.MSG", packet_header + message("FILE REQUEST", "STALE.ZIP", 1));
    write_file("rep/OTHERBBS.REP", "the other BBS's packet");
    make_rep("zip", "MYBBS.REP",
             {{"mybbs.msg", old_messages}, {"OTHERBBS.REP", "overwritten?"}, {"CONTROL.DAT", "x"}});
    read_existing_rep();
    EXPECT_EQ(run.request_list, std::vector<std::string>{"OLD.ZIP"});
    EXPECT_EQ(read_file("rep/OTHERBBS.REP"), "the other BBS's packet");
    EXPECT_EQ(rep_folder(), (std::vector<std::string>{"MYBBS.MSG", "MYBBS.REP", "OTHERBBS.REP"}));

    // The message file keeps its name in the packet: it is replaced, not doubled.
    run.request_list.push_back("NEW.ZIP ");
    EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
    EXPECT_EQ(shell_output("unzip -Z1 rep/MYBBS.REP | sort"), "CONTROL.DAT\nOTHERBBS.REP\nmybbs.msg\n");
    EXPECT_EQ(subjects_of(member_of("rep/MYBBS.REP", "mybbs.msg")),
              (std::vector<std::string>{"A reply", "OLD.ZIP", "NEW.ZIP"}));

    // Without a packet the stale message file is not read, and stays.
    new_run();
    fs::remove("rep/MYBBS.REP");
    read_existing_rep();
    EXPECT_TRUE(run.request_list.empty());
    run.request_list = {"NEW.ZIP "};
    EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
    EXPECT_EQ(subjects_of(member_of("rep/mybbs.rep", "MYBBS.MSG")), std::vector<std::string>{"NEW.ZIP"});
    EXPECT_EQ(subjects_of(read_file("rep/MYBBS.MSG")), std::vector<std::string>{"STALE.ZIP"});
}

TEST_F(rep_packet_test, f10_works_on_the_packet_as_it_is_now)
{
    for (const std::string tool : {"zip", "arj"}) {
        SCOPED_TRACE(tool);
        new_run();
        fs::remove_all("rep");
        fs::create_directory("rep");
        make_rep(tool, "MYBBS.REP", {{"MYBBS.MSG", old_messages}});
        read_existing_rep();
        run.request_list.push_back("MINE.ZIP ");
        // Meanwhile the mail reader adds a reply and the other copy a request.
        const std::string later = message("SYSOP", "Written later", 1, 'w');
        fs::remove("rep/MYBBS.REP");
        make_rep(tool, "MYBBS.REP",
                 {{"MYBBS.MSG", old_messages + later + message("FILE REQUEST", "THEIRS.ZIP", 1)}});
        EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
        const std::string msg = member_of("rep/MYBBS.REP", "MYBBS.MSG");
        EXPECT_EQ(subjects_of(msg), (std::vector<std::string>{"A reply", "OLD.ZIP", "Written later", "THEIRS.ZIP",
                                                              "MINE.ZIP"}));
        EXPECT_NE(msg.find(later), std::string::npos);
        // The other copy's request shows now.
        EXPECT_EQ(run.request_list, (std::vector<std::string>{"OLD.ZIP", "THEIRS.ZIP", "MINE.ZIP"}));
        EXPECT_EQ(run.rep_requests, run.request_list);
        EXPECT_EQ(list_lines(run.tagged_list), (std::vector<std::string>{"OLD.ZIP", "THEIRS.ZIP", "MINE.ZIP"}));

        // Uploaded and removed: only what is new goes, nothing sent comes back.
        fs::remove("rep/MYBBS.REP");
        run.request_list.push_back("NEW.ZIP");
        EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
        EXPECT_EQ(subjects_of(member_of("rep/" + shell_output("ls rep | tr -d '\\n'"), "MYBBS.MSG")),
                  std::vector<std::string>{"NEW.ZIP"});
        EXPECT_EQ(run.request_list, std::vector<std::string>{"NEW.ZIP"});
    }
}

TEST_F(rep_packet_test, a_packet_the_mail_reader_replaces_or_removes_during_f10_is_written_again)
{
    const std::string real_zip = shell_output("command -v zip | tr -d '\\n'");
    const std::string later = message("SYSOP", "Written during F10", 1, 'w');
    write_file("src/MYBBS.MSG", old_messages + later);
    ASSERT_EQ(sh("cd src && zip -q ../later.rep MYBBS.MSG"), 0);
    struct during_case {
        const char* what;
        const char* mail_reader;                 // what the mail reader does to rep/MYBBS.REP meanwhile
        std::vector<std::string> subjects;       // of the packet written
    };
    const during_case cases[] = {
        {"replaced with a reply added", "cp later.rep rep/.new && mv rep/.new rep/MYBBS.REP",
         {"A reply", "OLD.ZIP", "Written during F10", "NEW.ZIP"}},
        {"uploaded", "rm rep/MYBBS.REP", {"NEW.ZIP"}},
    };
    for (const during_case& c : cases) {
        SCOPED_TRACE(c.what);
        new_run();
        fs::remove_all("rep");
        fs::create_directory("rep");
        make_rep("zip", "MYBBS.REP", {{"MYBBS.MSG", old_messages}});
        read_existing_rep();
        run.request_list.push_back("NEW.ZIP ");
        // The mail reader acts while the first packing runs.
        write_file("zip", std::string("#!/bin/sh\n[ -e acted ] || { touch acted; ") + c.mail_reader + "; }\nexec " +
                              real_zip + " \"$@\"\n");
        fs::permissions("zip", fs::perms::owner_all);
        fs::remove("acted");
        EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
        fs::remove("zip");
        ASSERT_TRUE(fs::exists("acted"));
        const std::string rep = fs::exists("rep/MYBBS.REP") ? "rep/MYBBS.REP" : "rep/mybbs.rep";
        EXPECT_EQ(subjects_of(member_of(rep, "MYBBS.MSG")), c.subjects);
        EXPECT_EQ(shell_output("ls -A rep | wc -l"), "1\n");
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

TEST_F(rep_packet_test, temporaries_of_a_copy_that_died_are_removed_at_start)
{
    // A process id that no running program has.
    const std::string dead = "rep/.tarvek-999999999-1-";
    fs::create_directory(dead + "rep-abcdef");
    write_file(dead + "rep-abcdef/MYBBS.MSG", "left by a kill");
    write_file(dead + "msg", "half a message file");
    read_existing_rep();
    EXPECT_FALSE(fs::exists(dead + "rep-abcdef"));
    EXPECT_FALSE(fs::exists(dead + "msg"));
}

TEST_F(rep_packet_test, a_second_copy_writing_the_packet_is_told_and_loses_nothing)
{
    make_rep("zip", "MYBBS.REP", {{"MYBBS.MSG", old_messages}});
    const std::string before = read_file("rep/MYBBS.REP");
    read_existing_rep();
    run.request_list.push_back("NEW.ZIP ");
    {
        const file_lock other = try_lock("", "MYBBS.rep");
        ASSERT_TRUE(other);
        const rep_write_result refused = write_rep_requests(jan_5_1994);
        EXPECT_FALSE(refused.written);
        EXPECT_EQ(refused.reason.substr(0, 65), "Tarvek is already writing the REP packet of MYBBS; try again when");
        EXPECT_EQ(read_file("rep/MYBBS.REP"), before);
        EXPECT_EQ(run.rep_requests, std::vector<std::string>{"OLD.ZIP"});
    }
    EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
    EXPECT_EQ(run.rep_requests, (std::vector<std::string>{"OLD.ZIP", "NEW.ZIP"}));
}

TEST_F(rep_packet_test, a_failed_writing_is_a_refusal_that_keeps_the_requests)
{
    struct failure_case {
        const char* what;
        std::string packer;    // a stand-in packer script's body, "" for none
        bool no_path;          // PATH without the archivers
        std::string reason, cause;
    };
    const std::string empty_packet = "eval \"archive=\\${$(($# - 1))}\"\n: > \"$archive\"\n";
    const failure_case cases[] = {
        {"failing", "exit 12", false, "The packer program returned non-zero error code : 12",
         "zip found nothing to do"},
        {"disk full", "exit 14", false, "The packer program returned non-zero error code : 14",
         "the disk is full (zip could not write)"},
        {"missing", "", true, "The unpacker program returned non-zero error code : -1",
         "unzip was not found; install it with apt-get install unzip"},
        {"exit 0, packet unchanged", "exit 0", false, "The packer program returned non-zero error code : -96",
         "the packer wrote nothing: the new packet lacks the message file"},
        {"exit 0, packet emptied", empty_packet + "exit 0", false,
         "The packer program returned non-zero error code : -96",
         "the packer wrote nothing: the new packet lacks the message file"},
    };
    const std::string saved_path = std::getenv("PATH");
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        new_run();
        fs::remove("rep/MYBBS.REP");
        make_rep("zip", "MYBBS.REP", {{"MYBBS.MSG", old_messages}});
        const std::string before = read_file("rep/MYBBS.REP");
        read_existing_rep();
        run.request_list.push_back("NEW.ZIP ");
        if (!c.packer.empty()) {
            write_file("zip", "#!/bin/sh\n" + c.packer + "\n");
            fs::permissions("zip", fs::perms::owner_all);
        }
        if (c.no_path)
            setenv("PATH", (dir + "src").c_str(), 1);
        const rep_write_result refused = write_rep_requests(jan_5_1994);
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove("zip");
        EXPECT_FALSE(refused.written);
        EXPECT_EQ(refused.reason, c.reason);
        EXPECT_EQ(refused.cause, c.cause);
        EXPECT_EQ(read_file("rep/MYBBS.REP"), before);
        // Not written: the exit check asks again.
        EXPECT_EQ(run.request_list, (std::vector<std::string>{"OLD.ZIP", "NEW.ZIP "}));
        EXPECT_EQ(run.rep_requests, std::vector<std::string>{"OLD.ZIP"});
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        // With the packer back, the next F10 writes them.
        EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
        EXPECT_EQ(subjects_of(member_of("rep/MYBBS.REP", "MYBBS.MSG")),
                  (std::vector<std::string>{"A reply", "OLD.ZIP", "NEW.ZIP"}));
    }
}

TEST_F(rep_packet_test, a_rep_folder_missing_or_read_only_is_a_refusal)
{
    // Missing: nothing to read at start, and F10 says why it cannot write.
    run.rep_dir = "gone\\";
    read_existing_rep();
    EXPECT_TRUE(run.request_list.empty());
    EXPECT_EQ(run.rep_path, "gone\\mybbs.rep");
    run.request_list = {"FOO.ZIP "};
    rep_write_result refused = write_rep_requests(jan_5_1994);
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.reason, "Cannot open temporary file gone\\.tarvek-*-rep");
    EXPECT_EQ(refused.cause, "the folder gone does not exist");

    // Read-only with a packet: the packet is read through a folder elsewhere, F10 is refused.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    new_run();
    make_rep("arj", "MYBBS.REP", {{"MYBBS.MSG", old_messages}});
    const std::string before = read_file("rep/MYBBS.REP");
    fs::permissions("rep", fs::perms::owner_read | fs::perms::owner_exec);
    read_existing_rep();
    EXPECT_EQ(run.request_list, std::vector<std::string>{"OLD.ZIP"});
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    run.request_list.push_back("NEW.ZIP ");
    refused = write_rep_requests(jan_5_1994);
    fs::permissions("rep", fs::perms::owner_all);
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.cause, "the folder rep cannot be written");
    EXPECT_EQ(read_file("rep/MYBBS.REP"), before);
    EXPECT_EQ(run.rep_requests, std::vector<std::string>{"OLD.ZIP"});
}

}  // namespace

namespace {

// Bytes that do not compress.
std::string noise(size_t size)
{
    std::string out(size, '\0');
    uint32_t x = 12345;
    for (char& ch : out) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 24);
    }
    return out;
}

// A disk that fills up: no file of this process or its children grows past
// `bytes`, and the write that would is refused (SIGXFSZ ignored) as on a full disk.
struct file_size_limit {
    rlimit old{};
    explicit file_size_limit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_DFL);
    }
};

}  // namespace

TEST_F(rep_packet_test, a_full_disk_is_a_refusal_that_leaves_the_old_packet_and_no_temporaries)
{
    const std::string attachment = noise(20000);
    struct disk_case {
        const char* what;
        size_t requests;     // new requests to write
        long room;           // the limit, past the old packet's size
        const char* reason;
    };
    const disk_case cases[] = {
        {"unpacking", 1, -10000, "The unpacker program returned non-zero error code : 50"},
        {"writing the message file", 200, 0, "Unsuccesful write to disk. Please check!"},
        {"packing", 40, 20, "The packer program returned non-zero error code : "},
    };
    for (const disk_case& c : cases) {
        SCOPED_TRACE(c.what);
        new_run();
        fs::remove("rep/MYBBS.REP");
        make_rep("zip", "MYBBS.REP", {{"MYBBS.MSG", old_messages}, {"ATTACH.BIN", attachment}});
        const std::string before = read_file("rep/MYBBS.REP");
        read_existing_rep();
        for (size_t i = 0; i < c.requests; ++i)
            run.request_list.push_back("NEW" + std::to_string(i) + ".ZIP ");
        rep_write_result refused;
        {
            const file_size_limit full(static_cast<rlim_t>(static_cast<long>(before.size()) + c.room));
            refused = write_rep_requests(jan_5_1994);
        }
        EXPECT_FALSE(refused.written);
        EXPECT_EQ(refused.reason.substr(0, std::string(c.reason).size()), c.reason);
        EXPECT_NE(refused.cause, "");
        EXPECT_EQ(run.rep_requests, std::vector<std::string>{"OLD.ZIP"});
        EXPECT_EQ(read_file("rep/MYBBS.REP"), before);
        EXPECT_EQ(rep_folder(), std::vector<std::string>{"MYBBS.REP"});
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        EXPECT_EQ(shell_output("ls -A rep"), "MYBBS.REP\n");
    }
}

TEST_F(rep_packet_test, a_packet_that_could_not_be_unpacked_is_read_again_on_f10)
{
    make_rep("arj", "MYBBS.REP", {{"MYBBS.MSG", old_messages}});
    const std::string saved_path = std::getenv("PATH");
    setenv("PATH", (dir + "src").c_str(), 1);
    EXPECT_THROW(read_existing_rep(), std::runtime_error);
    setenv("PATH", saved_path.c_str(), 1);
    // The cause on the second row, and no word of F10 at start.
    EXPECT_EQ(shown_message(), "The unpacker program returned non-zero error code : -1 arj was not found; install it "
                               "with apt-get install arj");
    EXPECT_TRUE(run.request_list.empty());

    // With arj back the packet is read first: the reply and the old request,
    // never shown, are kept as they were.
    run.request_list = {"NEW.ZIP "};
    EXPECT_TRUE(write_rep_requests(jan_5_1994).written);
    const std::string msg = member_of("rep/MYBBS.REP", "MYBBS.MSG");
    EXPECT_EQ(subjects_of(msg), (std::vector<std::string>{"A reply", "OLD.ZIP", "NEW.ZIP"}));
    EXPECT_EQ(msg.substr(0, old_messages.size()), old_messages);
    EXPECT_EQ(run.request_list, (std::vector<std::string>{"OLD.ZIP", "NEW.ZIP"}));
}
