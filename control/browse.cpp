#include "control/browse.h"

#include <cstdint>
#include <string>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/areas.h"
#include "filedb/details.h"
#include "filedb/import.h"
#include "filedb/search.h"
#include "rep/rep.h"
#include "requests/requests.h"
#include "screen/help.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

// Scan codes of the keys the controllers know.
constexpr uint8_t scan_esc = 1;
constexpr uint8_t scan_tab = 15;
constexpr uint8_t scan_alt_e = 18;
constexpr uint8_t scan_alt_s = 31;
constexpr uint8_t scan_f1 = 59;
constexpr uint8_t scan_f2 = 60;
constexpr uint8_t scan_f6 = 64;
constexpr uint8_t scan_f7 = 65;
constexpr uint8_t scan_f8 = 66;
constexpr uint8_t scan_f10 = 68;
constexpr uint8_t scan_home = 71;
constexpr uint8_t scan_up = 72;
constexpr uint8_t scan_pgup = 73;
constexpr uint8_t scan_end = 79;
constexpr uint8_t scan_down = 80;
constexpr uint8_t scan_pgdn = 81;
constexpr uint8_t scan_del = 83;

constexpr uint8_t char_enter = 13;
constexpr uint8_t char_space = 32;

// A controller's own result when the key did not end it.
constexpr int keep_going = -1;

struct key {
    uint8_t scan = 0;
    uint8_t ch = 0;
};

bool is_esc(key k) { return k.scan == scan_esc && k.ch == 27; }
bool is_tab(key k) { return k.scan == scan_tab && k.ch == 9; }
bool is_extended(key k, uint8_t scan) { return k.ch == 0 && k.scan == scan; }
bool is_jump_char(key k) { return k.ch >= 33 && k.ch <= 122; }

// Before each key the controller's own list is made the active one again, in
// case the last operation (tagging, a search, a file list) gave another list the focus.
key next_key(int own)
{
    if (active_list != own)
        pick_list_show(own);
    // The database just imported is put in place while the user reads it; a
    // failure there is reported at once, or at the key that ends the wait.
    check_database_build();
    key k;
    read_key(k.scan, k.ch);
    check_database_build();
    return k;
}

bool list_is_empty(int slot)
{
    return list_at(slot).count == 0;
}

// The moves every list shares: Up, Down, PgUp, PgDn, Home, End.  True when the key was one.
bool move_bar(key k)
{
    if (k.ch != 0)
        return false;
    switch (k.scan) {
    case scan_down:
        pick_list_line_down(active_list);
        return true;
    case scan_up:
        pick_list_line_up(active_list);
        return true;
    case scan_pgdn:
        pick_list_page_down(active_list);
        return true;
    case scan_pgup:
        pick_list_page_up(active_list);
        return true;
    case scan_home:
        pick_list_home();
        return true;
    case scan_end:
        pick_list_end();
        return true;
    default:
        return false;
    }
}

// F1 and F2, which every list answers with its own help and the About box.
bool help_keys(key k, help_screen screen)
{
    if (is_extended(k, scan_f1)) {
        show_context_help(screen);
        return true;
    }
    if (is_extended(k, scan_f2)) {
        show_about();
        return true;
    }
    return false;
}

// Alt-E: a request typed by hand, then the controller's own list again.
void type_request(int own)
{
    enter_request();
    pick_list_show(own);
}

// Enter on a file of an area or of the search results: tag it and move on to the next line.
void tag_line(int own, const std::string& text)
{
    if (tag_file(text) != 0)
        return;
    pick_list& list = list_at(own);
    debug_message("current is %d option is %d", list.current, list.count);
    if (list.current < list.count - 1)
        pick_list_line_down(own);
    pick_list_show(own);
}

// The keys of the three main-screen lists that end them with a browse code.
int main_list_key(key k, int own, help_screen screen)
{
    if (is_esc(k))
        return browse_leave;
    if (is_tab(k))
        return browse_cycle;
    if (move_bar(k) || help_keys(k, screen))
        return keep_going;
    if (is_extended(k, scan_f10)) {
        generate_rep();
        return keep_going;
    }
    if (is_extended(k, scan_alt_e)) {
        type_request(own);
        return keep_going;
    }
    return keep_going;
}

}  // namespace

int run_area_list()
{
    const int own = active_list;
    show_status_line();
    int code = keep_going;
    while (code == keep_going) {
        const key k = next_key(own);
        code = main_list_key(k, own, help_screen::file_areas);
        if (code != keep_going)
            break;
        if (is_extended(k, scan_alt_s)) {
            search_files();
        } else if (is_extended(k, scan_f7)) {
            code = browse_tagged;
        } else if (is_extended(k, scan_f8)) {
            code = browse_magic;
        } else if (is_jump_char(k)) {
            pick_list_jump(active_list, k.ch, 4, 2);
        } else if (k.ch == char_enter && !list_is_empty(own)) {
            show_area_files(pick_list_current_text());
            show_status_line();
        }
    }
    debug_message("Files monitor end");
    return code;
}

int run_tagged_list()
{
    const int own = active_list;
    show_status_line();
    int code = keep_going;
    while (code == keep_going) {
        const key k = next_key(own);
        code = main_list_key(k, own, help_screen::tagged_files);
        if (code != keep_going)
            break;
        if (is_extended(k, scan_f6)) {
            code = browse_areas;
        } else if (is_extended(k, scan_f8)) {
            code = browse_magic;
        } else if (is_extended(k, scan_del)) {
            if (!list_is_empty(own))
                delete_request(pick_list_current_text());
        } else if (is_jump_char(k)) {
            pick_list_jump(active_list, k.ch, 0, 2);
        }
    }
    return code;
}

int run_magic_list()
{
    const int own = active_list;
    show_status_line();
    int code = keep_going;
    while (code == keep_going) {
        const key k = next_key(own);
        code = main_list_key(k, own, help_screen::magic_requests);
        if (code != keep_going)
            break;
        if (is_extended(k, scan_f6)) {
            code = browse_areas;
        } else if (is_extended(k, scan_f7)) {
            code = browse_tagged;
        } else if (is_jump_char(k)) {
            pick_list_jump(active_list, k.ch, 0, 2);
        } else if (k.ch == char_enter && !list_is_empty(own)) {
            add_magic_request();
        }
    }
    return code;
}

void run_file_list()
{
    const int own = active_list;
    show_status_line();
    for (;;) {
        const key k = next_key(own);
        if (is_esc(k))
            return;
        if (move_bar(k) || help_keys(k, help_screen::area_files))
            continue;
        if (is_extended(k, scan_f10)) {
            generate_rep();
        } else if (is_extended(k, scan_alt_e)) {
            type_request(own);
        } else if (is_jump_char(k)) {
            pick_list_jump(active_list, k.ch, 1, 1);
        } else if (k.ch == char_space) {
            if (!list_is_empty(own)) {
                show_file_details(pick_list_current_text());
                pick_list_show(own);
            }
        } else if (k.ch == char_enter && !list_is_empty(own)) {
            tag_line(own, pick_list_current_text());
        }
    }
}

void run_search_results()
{
    const int own = active_list;
    show_status_line();
    for (;;) {
        const key k = next_key(own);
        if (is_esc(k))
            return;
        if (move_bar(k) || help_keys(k, help_screen::search_results))
            continue;
        if (is_jump_char(k)) {
            pick_list_jump(active_list, k.ch, 5, 2);
        } else if (k.ch == char_space) {
            if (!list_is_empty(own)) {
                show_found_file_details(pick_list_current_text());
                pick_list_show(own);
            }
        } else if (k.ch == char_enter && !list_is_empty(own)) {
            const std::string text = pick_list_current_text();
            tag_line(own, text.size() > 4 ? text.substr(4) : std::string());
        }
    }
}

void run_packet_list()
{
    const int own = active_list;
    show_status_line();
    for (;;) {
        const key k = next_key(own);
        if (is_esc(k))
            return;
        if (move_bar(k) || help_keys(k, help_screen::qwk_packets))
            continue;
        if (is_jump_char(k)) {
            pick_list_jump(active_list, k.ch, 0, 2);
        } else if (k.ch == char_enter && !list_is_empty(own)) {
            std::string name = pick_list_current_text().substr(0, 12);
            trim_right(name);
            run.packet_name = name;
            return;
        }
    }
}

void run_conference_list()
{
    const int own = active_list;
    show_status_line();
    for (;;) {
        const key k = next_key(own);
        if (is_esc(k))
            return;
        if (move_bar(k) || help_keys(k, help_screen::conferences))
            continue;
        if (is_jump_char(k)) {
            pick_list_jump_after_number(active_list, k.ch, 2);
        } else if (k.ch == char_enter && !list_is_empty(own)) {
            // The line " %3d  %-10s" shows every digit of the number, so all of them are read.
            const long number = decimal_value(pick_list_current_text());
            if (number >= INT16_MIN && number <= INT16_MAX)
                run.chosen_conf = static_cast<int16_t>(number);
            return;
        }
    }
}

void run_database_list()
{
    const int own = active_list;
    show_status_line();
    for (;;) {
        const key k = next_key(own);
        if (is_esc(k))
            return;
        if (move_bar(k) || help_keys(k, help_screen::databases))
            continue;
        if (is_jump_char(k)) {
            pick_list_jump(active_list, k.ch, 1, 2);
        } else if (k.ch == char_enter && !list_is_empty(own)) {
            const std::string text = pick_list_current_text();
            std::string id = text.size() > 1 ? text.substr(1, 8) : std::string();
            trim_right(id);
            run.database_id = id;
            return;
        }
    }
}

void browse_lists()
{
    int code = browse_cycle;
    while (code != browse_leave) {
        if (code == browse_cycle || code == browse_areas) {
            pick_list_show(run.area_list);
            code = run_area_list();
        }
        if (code == browse_cycle || code == browse_tagged) {
            pick_list_show(run.tagged_list);
            code = run_tagged_list();
        }
        if (code == browse_cycle || code == browse_magic) {
            pick_list_show(run.magic_list);
            code = run_magic_list();
        }
    }
}
