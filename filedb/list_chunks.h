// Cutting a file list into chunks for the parse workers.  A chunk ends right
// after a line feed, and wherever it can right after a line that leaves the
// next line free (an area header, or no file line): the line after a file
// line is its second line, whatever it holds, so only there may the next
// chunk be parsed without knowing how this one ended.
#pragma once

#include <string_view>

#include "filedb/parse_workers.h"
#include "platform/platform.h"

// The list being cut: read on from where a line reader stands.
struct list_source {
    text_reader* reader = nullptr;
    bool at_end = false;          // the reader has nothing more (or a Ctrl-Z has ended the list)
    bool dropping = false;        // the rest of a line cut at its limit counts for nothing up to its LF
    std::string_view held;        // the reader's block not yet read as lines
    std::string_view carried;     // the tail of the chunk before, after its cut (read before `held`)
    bool follows_on = false;      // that cut came after a line that may be a file line
};

// Takes over the reading of the list after the lines the reader has handed out (it has no read-ahead).
list_source list_source_after(text_reader& reader);
// Fills a prepared chunk (see prepare_chunk) with the list's next lines; false when nothing is left.
bool fill_chunk(list_source& source, list_chunk& chunk);
