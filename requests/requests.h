// The request list: tagging files, typing names by hand, deleting requests;
// and the magic requests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The most requests the user can hold: one below run.request_limit.
inline constexpr size_t max_user_requests = 49;
// Longest file name, password and whole entry of a request.
inline constexpr size_t request_name_length = 12;
inline constexpr size_t request_password_length = 14;
inline constexpr size_t request_entry_length = 27;
// Characters of an entry that reach a message, and that rep_requests keeps.
inline constexpr size_t request_text_length = 25;

// Tags the file on a list line (name from its second character); 0 when added, 1 when refused.
int tag_file(const std::string& line);
// Asks for a file name typed by hand and adds it.
void enter_request();
// Removes the requests for the file on a Tagged Files line and rebuilds that list.
void delete_request(const std::string& line);
// Makes the Tagged Files list again from the request list, its bar kept where it was (not shown).
void rebuild_tagged_list();
// Fills the magic table and the Magic Requests list.
void load_magic_requests();
// Adds the magic request under the Magic Requests bar.
void add_magic_request();

// Why a request for `name` cannot join the request list (a duplicate, or the
// limit reached), as the message says it; empty when it can.
std::string request_refusal(const std::string& name);
// A password as the Tagged Files list shows it: one "*" per character.
std::string mask_password(std::string_view password);
// Adds the "%-12s %14s" line of a file request (password masked) to the Tagged Files list.
void add_tagged_line(const std::string& name, const std::string& password);
// Asks whether the file gets a password and, on Yes, asks for it; empty otherwise.
std::string ask_password(const std::string& name);

// One magic request: the code requested and the description shown.
struct magic_request {
    std::string code;          // at most 25 characters
    std::string description;
};

// The most entries of the magic table, built-in ones included.
inline constexpr size_t max_magic_requests = 20;
// Longest code kept in the table, code requested, and description shown.
inline constexpr size_t magic_code_length = 25;
inline constexpr size_t magic_request_length = 14;
inline constexpr size_t magic_description_length = 35;

// The magic table, index for index the lines of the Magic Requests list.
const std::vector<magic_request>& magic_table();
