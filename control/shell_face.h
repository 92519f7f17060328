// The lines the shell commands print: fields in aligned columns for reading
// (a header line above them when standard output is a terminal) or
// tab-separated for scripts, text in the locale's encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One column: its title and the width it is padded to (right-aligned when `right`).
struct shell_column {
    std::string_view title;
    size_t width = 0;
    bool right = false;
};

// The lines being written, kept until flushed to standard output.
struct shell_table {
    std::vector<shell_column> columns;
    bool tsv = false;      // tab-separated fields, no header
    bool utf8 = false;     // code page 437 written as UTF-8 (else the bytes as stored)
    std::string out;       // lines not yet written
    bool failed = false;   // a write to standard output failed
    bool pipe_closed = false;   // ... because the reader has gone away
};

// A table with these columns; its header line goes first when `header` (never with `tsv`).
shell_table make_shell_table(std::vector<shell_column> columns, bool tsv, bool utf8, bool header);
// Adds one line of fields, each in code page 437, one per column.
void add_shell_row(shell_table& table, const std::vector<std::string_view>& fields);
// Writes the lines held to standard output once enough of them are there (all when `all`); false on failure.
bool flush_shell_table(shell_table& table, bool all = false);
// A code page 437 text in the output's encoding.
void append_shell_text(std::string& out, std::string_view cp437, bool utf8);
// A text of the locale's encoding (UTF-8 when `utf8`) as code page 437; false
// when it holds a character code page 437 lacks.
bool shell_text_to_cp437(std::string_view text, bool utf8, std::string& cp437);
