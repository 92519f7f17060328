// Putting a BBS's newly written database in place of the old one as a whole:
// a kill at any instant leaves the old three files or the new three, never a mix.
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"

// The three database files in the order the import opens them.
enum database_part { part_data, part_index, part_area, part_count };

// Where the three new files of one BBS are written and where they go.
struct staged_database {
    std::string id;                                   // upper-cased, as in the lock's and temporaries' names
    std::array<std::string, part_count> targets;      // id.DAT, id.IDX, id.ARX
    std::array<std::string, part_count> temps;        // the names the new files are written under
    std::string dir;                                  // the folder of all of them ("" the current one)
};

enum class commit_result { done, cannot_open, write_failed };

// The names for the new database of `bbs_id`.
staged_database stage_database(const std::string& bbs_id);
// The name of the lock held while the database of `bbs_id` is written ("ID.db", the id upper-cased).
std::string database_lock_name(const std::string& bbs_id);
// Checks that every target name can take its file, before anything is replaced;
// false with `failed` the first part whose name cannot.
bool targets_writable(const staged_database& db, int& failed);
// Puts the new files (complete and written, still open in `files`) in place
// away from the user's wait: a thread flushes them to the disk, closes them
// and puts them in place of the old ones (nothing of the old database is
// touched unless that succeeds), holding `lock` until it is done.
// Until then open_database_file gives the new files.
void commit_database_later(const staged_database& db, std::array<data_file, part_count> files, file_lock lock);
// Waits for the commit begun by commit_database_later and gives its result
// (done when none is under way), the part that failed in `failed` if given;
// a failure before the renames removes the new files, one in them leaves its
// record for the next start to roll forward.
commit_result settle_database_commit(int* failed = nullptr);
// Whether a commit begun by commit_database_later has ended in failure (without waiting).
bool database_commit_failed();
// Opens a part of the database of `id` for reading: while a commit of it is
// under way, the new file, which stays readable through the renames.
data_file open_database_file(const std::string& id, database_part part);
// Deletes the new files of an import that is given up.
void discard_staged(const staged_database& db);
// Finishes (or, when it never began, clears away) a replacement of the
// database of `bbs_id` left by a copy that ended in its middle; the caller holds its lock.
void finish_database_commit(const std::string& bbs_id);
// Run at start-up in the program folder before any database is read: finishes
// every replacement left half-done and removes the temporaries of copies that died.
void finish_database_commits();
// Waits (at most `seconds`) until the old files replaced by commits are deleted; false on time-out.
bool wait_old_files_freed(int seconds);
