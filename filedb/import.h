// Importing a BBS's downloaded file list into its database.
#pragma once

// Opens file_list_name and checks its first line; leaves it open for build_database.
void check_file_list();
// Reads the rest of the list and writes bbs_id's three database files, replacing the old ones only when complete.
void build_database();
