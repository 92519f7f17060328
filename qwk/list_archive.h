// A BBS file list downloaded as a ZIP or ARJ archive (FILES.ZIP,
// ALLFILES.ARJ): unpacked by the real unzip or arj into a folder private to
// this running copy, so that the import reads the list inside it.
#pragma once

#include <string>
#include <vector>

struct dir_entry;

// When the file list is a ZIP or ARJ archive, unpacks it and points
// file_list_path at the list inside; file_list_name keeps the archive's name.
// An archive that cannot be unpacked or holds no file is fatal error 2.
void unpack_list_archive();
// Removes the folder the archive was unpacked into (nothing when there is none).
void remove_list_archive_dir();
// The member to import from the files unpacked into `folder` (a path ending
// in "/"): the one whose first line begins as a file list's; of several, the
// largest; "" when none does.
std::string pick_list_member(const std::string& folder, const std::vector<dir_entry>& files);
