// Putting a BBS's newly written database in place of the old one as a whole:
// a kill at any instant leaves the old three files or the new three, never a mix.
#pragma once

#include <array>
#include <string>

// The three database files in the order the import opens them.
enum database_part { part_data, part_index, part_area, part_count };

// Where the three new files of one BBS are written and where they go.
struct staged_database {
    std::string id;                                   // upper-cased, as in the lock's and temporaries' names
    std::array<std::string, part_count> targets;      // id.DAT, id.IDX, id.ARX
    std::array<std::string, part_count> temps;        // the names the new files are written under
};

enum class commit_result { done, cannot_open, write_failed };

// The names for the new database of `bbs_id`.
staged_database stage_database(const std::string& bbs_id);
// The name of the lock held while the database of `bbs_id` is written ("ID.db", the id upper-cased).
std::string database_lock_name(const std::string& bbs_id);
// Puts the complete, flushed and closed new files in place of the old ones;
// on cannot_open, `failed` is the part whose name cannot take its file.
// Nothing of the old database is touched unless it returns done.
commit_result commit_database(const staged_database& db, int& failed);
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
