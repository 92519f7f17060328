// The request list: tagging files, typing names by hand, deleting requests;
// and the magic requests.
#pragma once

#include <string>

// Tags the file on a list line (name from its second character); 0 when added, 1 when refused.
int tag_file(const std::string& line);
// Asks for a file name typed by hand and adds it.
void enter_request();
// Removes the requests for the file on a Tagged Files line and rebuilds that list.
void delete_request(const std::string& line);
// Fills the magic table and the Magic Requests list.
void load_magic_requests();
// Adds the magic request under the Magic Requests bar.
void add_magic_request();
