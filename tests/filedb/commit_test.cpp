// The start-up's finishing of a database replacement that a copy of the
// program left half-done when it was killed: every state such a copy can
// leave ends as the whole old database or the whole new one.
#include <sys/stat.h>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "filedb/commit.h"
#include "filedb/database_lock.h"
#include "support/test_env.h"

namespace {

const std::string old_dat(121, 'D'), old_idx(19, 'I'), old_arx(43, 'A'), old_prv(57, 'P');
const std::string new_dat(242, 'd'), new_idx(38, 'i'), new_arx(86, 'a');

const char* const record =
    "tarvek database commit\n"
    ".tarvek-db-MYBBS.DAT\nMYBBS.DAT\n"
    ".tarvek-db-MYBBS.IDX\nMYBBS.IDX\n"
    ".tarvek-db-MYBBS.ARX\nMYBBS.ARX\n"
    "end\n";
// The record of a re-import: the index it replaces becomes MYBBS.PRV.
const std::string record_keeping_index = std::string(record, std::strlen(record) - 4) +
                                         ".tarvek-db-MYBBS.PRV\nMYBBS.PRV\nend\n";
// The record of an import of the id as written in lower case, as it names the targets.
const std::string record_in_lower_case =
    "tarvek database commit\n"
    ".tarvek-db-MYBBS.DAT\nmybbs.DAT\n"
    ".tarvek-db-MYBBS.IDX\nmybbs.IDX\n"
    ".tarvek-db-MYBBS.ARX\nmybbs.ARX\n"
    "end\n";

struct left_state {
    const char* what;
    std::vector<const char*> renamed;   // parts already renamed over the old files
    bool staged;                        // the new files are there under their own names
    std::string record;                 // the commit record's text ("" none)
    bool becomes_new;
    bool index_kept = false;            // the index to be replaced has its second name
};

// A pid that names no running process.
long ended_pid()
{
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

class commit_test : public scratch_dir_test {
protected:
    void leave(const left_state& s)
    {
        write_file("MYBBS.DAT", old_dat);
        write_file("MYBBS.IDX", old_idx);
        write_file("MYBBS.ARX", old_arx);
        write_file("MYBBS.PRV", old_prv);
        if (s.index_kept) {
            ASSERT_TRUE(link_file("MYBBS.IDX", ".tarvek-db-MYBBS.PRV"));
        }
        if (s.staged) {
            write_file(".tarvek-db-MYBBS.DAT", new_dat);
            write_file(".tarvek-db-MYBBS.IDX", new_idx);
            write_file(".tarvek-db-MYBBS.ARX", new_arx);
        }
        for (const char* ext : s.renamed)
            ASSERT_EQ(std::rename((std::string(".tarvek-db-MYBBS") + ext).c_str(), (std::string("MYBBS") + ext).c_str()), 0);
        if (!s.record.empty()) write_file(".tarvek-db-MYBBS.commit", s.record);
    }

    std::vector<std::string> hidden_names()
    {
        std::vector<std::string> names;
        for (const std::string& name : names_starting_with("", ".tarvek-"))
            if (!name.ends_with(".lock")) names.push_back(name);
        return names;
    }

    void expect_database(bool is_new)
    {
        EXPECT_EQ(read_file("MYBBS.DAT"), is_new ? new_dat : old_dat);
        EXPECT_EQ(read_file("MYBBS.IDX"), is_new ? new_idx : old_idx);
        EXPECT_EQ(read_file("MYBBS.ARX"), is_new ? new_arx : old_arx);
    }
};

}  // namespace

TEST_F(commit_test, a_start_finishes_or_clears_what_a_killed_copy_left)
{
    const left_state states[] = {
        {"killed while writing the new files", {}, true, "", false},
        {"killed while writing the record", {}, true, "tarvek database commit\n.tarvek-db-MYBBS.DAT\n", false},
        {"record in place, nothing renamed", {}, true, record, true},
        {"the data file renamed", {".DAT"}, true, record, true},
        {"two renamed", {".DAT", ".IDX"}, true, record, true},
        {"all renamed, the record not yet removed", {".DAT", ".IDX", ".ARX"}, true, record, true},
        {"the index kept, no record yet", {}, true, "", false, true},
        {"the index kept, the record in place", {}, true, record_keeping_index, true, true},
        {"the index kept, all three renamed", {".DAT", ".IDX", ".ARX"}, true, record_keeping_index, true, true},
        {"the id in lower case in the record, the data file renamed", {".DAT"}, true, record_in_lower_case, true},
        {"a record naming files outside the folder", {}, true,
         "tarvek database commit\n.tarvek-db-MYBBS.DAT\n../MYBBS.DAT\n.tarvek-db-MYBBS.IDX\nMYBBS.IDX\n"
         ".tarvek-db-MYBBS.ARX\nMYBBS.ARX\nend\n",
         false},
    };
    for (const left_state& s : states) {
        SCOPED_TRACE(s.what);
        leave(s);
        recover_commits_at_start();
        expect_database(s.becomes_new);
        // With the new set the replaced index is MYBBS.PRV, with the old set the old MYBBS.PRV stays.
        EXPECT_EQ(read_file("MYBBS.PRV"), s.becomes_new && s.index_kept ? old_idx : old_prv);
        EXPECT_EQ(hidden_names(), std::vector<std::string>{});
    }
}

TEST_F(commit_test, a_record_naming_another_database_s_files_is_not_applied)
{
    write_file("OTHER.DAT", old_dat);
    write_file(".tarvek-db-OTHER.DAT", new_dat);
    std::string other_record = record;
    for (size_t at; (at = other_record.find("MYBBS")) != std::string::npos;) other_record.replace(at, 5, "OTHER");
    write_file(".tarvek-db-MYBBS.commit", other_record);
    recover_commits_at_start();
    EXPECT_EQ(read_file("OTHER.DAT"), old_dat);
    EXPECT_EQ(hidden_names(), std::vector<std::string>{});
}

TEST_F(commit_test, what_a_running_copy_is_writing_or_browsing_is_left_alone)
{
    for (lock_mode mode : {lock_mode::exclusive, lock_mode::shared}) {
        SCOPED_TRACE(mode == lock_mode::exclusive ? "writing" : "browsing");
        leave({"", {".DAT"}, true, record, true});
        const std::string dead_aside = ".tarvek-" + std::to_string(ended_pid()) + "-1-old1";
        write_file(dead_aside, old_dat);
        {
            lock_outcome outcome = lock_outcome::no_lock_file;
            file_lock other_copy = try_mode_lock("", database_lock_name("mybbs"), mode, outcome);
            ASSERT_TRUE(other_copy);
            recover_commits_at_start();
            EXPECT_EQ(read_file("MYBBS.IDX"), old_idx);
            EXPECT_EQ(hidden_names(), (std::vector<std::string>{".tarvek-db-MYBBS.ARX", ".tarvek-db-MYBBS.IDX",
                                                                ".tarvek-db-MYBBS.commit"}));
        }
        // Once that copy has gone, the next start finishes its work.
        recover_commits_at_start();
        expect_database(true);
        EXPECT_EQ(hidden_names(), std::vector<std::string>{});
    }
}
