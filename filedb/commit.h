// Putting a BBS's newly written database in place of the old one as a whole:
// a kill at any instant leaves the old three files or the new three, never a
// mix; with the new three comes id.PRV, the index file they replaced.
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"

// The three database files in the order the import opens them.
enum database_part { part_data, part_index, part_area, part_count };

// Where the three new files of one BBS are written and where they go, and
// after them the index the commit replaces, kept beside as id.PRV.
struct staged_database {
    std::string id;                                   // upper-cased, as in the lock's and temporaries' names
    std::array<std::string, part_count + 1> targets;  // id.DAT, id.IDX, id.ARX, id.PRV
    std::array<std::string, part_count + 1> temps;    // the names they are written (or kept) under until the renames
    std::string dir;                                  // the folder of all of them ("" the current one)
};

enum class commit_outcome { done, cannot_open, write_failed };

// How a commit ended, and with cannot_open the part whose file could not be put in place.
struct commit_result {
    commit_outcome outcome = commit_outcome::done;
    int part = 0;
};

// The names for the new database of `bbs_id`.
staged_database stage_database(const std::string& bbs_id);
// Checks that every target name can take its file, before anything is
// replaced: the first part whose name cannot, or -1 when all can.
int unwritable_target(const staged_database& db);
// Run as an import's last step, away from the user's wait: a thread flushes
// the new files (complete, still open in `files`) to the disk, closes them and
// puts them in place of the old ones (nothing of the old database is touched
// unless that succeeds), then makes `lock` (held exclusively) shared.  Until
// the renames open_database_file gives the new files.
void start_commit_after_import(const staged_database& db, std::array<data_file, part_count> files, file_lock lock);
// Run before every end of the program and before the next import: waits for
// the thread begun by start_commit_after_import and gives its result (done
// when none is under way).  A failure before the renames removes the new
// files; one in them leaves its record for the next start to roll forward.
commit_result join_commit_thread();
// Polled while the user reads: whether the commit thread has ended in failure (without waiting).
bool commit_thread_failed();
// Opens a part of the database of `id` for reading: while a commit of it is
// under way, the new file, which stays readable through the renames.
data_file open_database_file(const std::string& id, database_part part);
// Deletes the new files of an import that is given up.
void discard_staged(const staged_database& db);
// Run before an import, under the database's lock: finishes (or, when it
// never began, clears away) a replacement of the database of `bbs_id` left
// by a copy that ended in its middle.
void recover_commit_before_import(const std::string& bbs_id);
// Run at start-up in the program folder before any database is read: finishes
// every replacement left half-done and removes the temporaries of copies that died.
void recover_commits_at_start();
