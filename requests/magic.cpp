// The magic requests: the five codes every BBS gets and the user's own from
// the BBS's .MGC file, offered in the Magic Requests list.
#include "requests/requests.h"

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "screen/dialogs.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

// Loading fills this table and the Magic Requests list together, so a row's position in the list
// is also its index here. Adding a request relies on that: it takes the list's current row, looks
// up the code at that index and appends it to the request list shared with file requests. The
// on-screen list must hold no lines when loading starts, because loading empties only the table.
std::vector<magic_request> table;

// Adds an entry to the table and its description to the list, while there is room.
void add_entry(std::string code, std::string description)
{
    // Returning before either container is touched keeps their indexes equal. With 20 places and
    // five built-in codes, at most 15 entries come from the file.
    if (table.size() >= max_magic_requests)
        return;
    if (code.size() > magic_code_length)
        code.resize(magic_code_length);
    if (description.size() > magic_description_length)
        description.resize(magic_description_length);
    pick_list_add_text(run.magic_list, description);
    table.push_back({std::move(code), std::move(description)});
}

}  // namespace

const std::vector<magic_request>& magic_table()
{
    return table;
}

void load_magic_requests()
{
    table.clear();
    add_entry("/HELP", "AutoReq Help Message.");
    add_entry("//FILELIST", "BBS File List.");
    add_entry("/SUBS", "BBS Subscription Information.");
    add_entry("/BULL", "Bulletins Available.");
    add_entry("/CONFLIST", "Message Area Conference Listing.");

    const std::string name = run.bbs_id + ".MGC";
    debug_message("Majic filename (%s)", name.c_str());
    text_reader reader = open_text_reader(name);
    // Without the file the five built-in codes still stand.
    if (!reader.file)
        return;
    std::string line;
    while (read_text_line(reader, line, 79)) {
        if (!line.empty() && line[0] == ';')
            continue;
        // On a line with no comma, find gives npos and substr takes the whole line as the code.
        const size_t comma = line.find(',');
        std::string code = upper_cased(line.substr(0, comma));
        std::string description = line;
        keep_after(description, ',');
        debug_message("mcode (%s)", code.c_str());
        debug_message("mdesc (%s)", description.c_str());
        add_entry(std::move(code), std::move(description));
    }
    close_file(reader.file);
    debug_message("Very end of majic requests");
}

void add_magic_request()
{
    if (run.magic_list < 0)
        return;
    const int index = list_at(run.magic_list).current;
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return;
    // Cut before the duplicate test, so the test and the stored entry use the same text.
    const std::string code = table[static_cast<size_t>(index)].code.substr(0, magic_request_length);

    for (const std::string& entry : run.request_list) {
        if (entry.compare(0, code.size(), code) == 0) {
            beep();
            show_message("This magic request has already been granted!");
            return;
        }
    }
    // Tagged and typed files count towards this limit too.
    if (run.request_list.size() >= max_user_requests) {
        beep();
        show_message("You have reached the maximum request limit of %d requests!",
                     static_cast<int>(max_user_requests));
        return;
    }
    // The blank ends the name, as in a file request's "NAME PASSWORD", with the password left
    // empty.
    run.request_list.push_back(code + " ");
    pick_list_add(run.tagged_list, "%-14s", code.c_str());
    pick_list_show(run.tagged_list);
    pick_list_show(run.magic_list);
}
