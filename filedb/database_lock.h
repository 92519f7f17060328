// The lock on the database of the BBS being browsed, held the way SQLite
// holds one on its database: shared by every copy that browses the BBS, for
// the whole browse, and exclusively by the copy that imports a new list for
// it, from before anything is written until its commit has ended.
#pragma once

#include <string>

#include "platform/platform.h"

// The name of the lock file of the database of `bbs_id`: "ID.db", the id upper-cased.
std::string database_lock_name(const std::string& bbs_id);
// Takes the lock on the database of `bbs_id` (in the current folder) in
// `mode` for this run, or changes the mode of the one this run holds on it;
// a lock on another database is given up first.  taken, or why not (a
// folder where no lock file can be had still browses, unlocked: no_lock_file).
lock_outcome lock_database(const std::string& bbs_id, lock_mode mode);
// A second handle on the lock this run holds, for the commit thread: it
// makes the lock shared once the commit has ended (see change_lock_mode).
file_lock database_lock_for_commit();
// Gives the lock up (the end of a run; tests between cases).
void unlock_database();
