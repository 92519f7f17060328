// Importing a BBS's downloaded file list into its database.
#pragma once

#include <string>

// Opens file_list_name and checks its first line; leaves it open for build_database.
void check_file_list();
// Whether the file's first line begins as a BBS file list's must ("File listing date:").
bool begins_as_file_list(const std::string& path);
// Refuses an import, with a message naming the folder, when the program
// folder (the current one) cannot be written; then the program ends in order.
void check_import_folder();
// Takes the lock on bbs_id's database exclusively, before anything of the
// database is written; when another copy browses or writes it (or no lock can
// be had) says so and ends the program in order.  Held until the commit ends.
void claim_database_for_import();
// Reads the rest of the list and writes bbs_id's three database files, to
// replace the old ones as a whole once they are on the disk (see wait_for_import_commit).
void build_database();
// Run before every end of the program and before another import: waits until
// the database of the last import is on the disk and in place; ends with that
// import's error when it could not be put there.
void wait_for_import_commit();
// Run at each key while the user reads: ends with the import's error when
// putting its database in place has failed (without waiting).
void report_commit_failure_at_key();
