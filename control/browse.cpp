#include "control/browse.h"

#include <cstdint>
#include <span>
#include <string>

#include "control/errors.h"
#include "control/exit_check.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/areas.h"
#include "filedb/details.h"
#include "filedb/import.h"
#include "filedb/search.h"
#include "platform/scan_codes.h"
#include "qwk/packets.h"
#include "rep/rep.h"
#include "requests/requests.h"
#include "screen/help.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

// A controller's own result when the key did not end it.
constexpr int keep_going = -1;

struct key {
    uint8_t scan = 0;
    uint8_t ch = 0;
};

// The keys the list screens tell apart; every other key is ignored.
enum class key_name {
    other, esc, tab, enter, space, letter,
    f1, f2, f6, f7, f8, f10, alt_e, alt_s, del,
    up, down, page_up, page_down, home, end,
};

// Which of the named keys a keystroke is.  Esc and Tab need both codes, the
// extended keys character 0, Enter, Space and the letters only their character.
key_name name_of(key k)
{
    if (k.scan == scan_esc && k.ch == char_esc)
        return key_name::esc;
    if (k.scan == scan_tab && k.ch == char_tab)
        return key_name::tab;
    if (k.ch == char_enter)
        return key_name::enter;
    if (k.ch == char_space)
        return key_name::space;
    if (k.ch >= 33 && k.ch <= 122)
        return key_name::letter;
    if (k.ch != 0)
        return key_name::other;
    switch (k.scan) {
    case scan_f1: return key_name::f1;
    case scan_f2: return key_name::f2;
    case scan_f6: return key_name::f6;
    case scan_f7: return key_name::f7;
    case scan_f8: return key_name::f8;
    case scan_f10: return key_name::f10;
    case scan_alt_e: return key_name::alt_e;
    case scan_alt_s: return key_name::alt_s;
    case scan_del: return key_name::del;
    case scan_up: return key_name::up;
    case scan_down: return key_name::down;
    case scan_pgup: return key_name::page_up;
    case scan_pgdn: return key_name::page_down;
    case scan_home: return key_name::home;
    case scan_end: return key_name::end;
    default: return key_name::other;
    }
}

// What a key does on a list screen.  The actions from open_area on work on
// the item under the bar and do nothing while the list is empty.
enum class action {
    ignore,
    leave, cycle, to_areas, to_tagged, to_magic,
    line_down, line_up, page_down, page_up, home, end,
    help, about, write_rep, type_request, search, jump, jump_after_number,
    open_area, delete_request, add_magic, file_details, found_details, tag_file, tag_found_file,
    choose_packet, choose_conference, choose_database,
};

struct key_action {
    key_name key;
    action what;
};

// The keys every list screen answers alike, after its own.
constexpr key_action every_list_keys[] = {
    {key_name::down, action::line_down}, {key_name::up, action::line_up},
    {key_name::page_down, action::page_down}, {key_name::page_up, action::page_up},
    {key_name::home, action::home}, {key_name::end, action::end},
    {key_name::f1, action::help}, {key_name::f2, action::about},
};

constexpr key_action area_list_keys[] = {
    {key_name::esc, action::leave}, {key_name::tab, action::cycle},
    {key_name::f10, action::write_rep}, {key_name::alt_e, action::type_request},
    {key_name::alt_s, action::search}, {key_name::f7, action::to_tagged}, {key_name::f8, action::to_magic},
    {key_name::letter, action::jump}, {key_name::enter, action::open_area},
};

constexpr key_action tagged_list_keys[] = {
    {key_name::esc, action::leave}, {key_name::tab, action::cycle},
    {key_name::f10, action::write_rep}, {key_name::alt_e, action::type_request},
    {key_name::f6, action::to_areas}, {key_name::f8, action::to_magic},
    {key_name::del, action::delete_request}, {key_name::letter, action::jump},
};

constexpr key_action magic_list_keys[] = {
    {key_name::esc, action::leave}, {key_name::tab, action::cycle},
    {key_name::f10, action::write_rep}, {key_name::alt_e, action::type_request},
    {key_name::f6, action::to_areas}, {key_name::f7, action::to_tagged},
    {key_name::letter, action::jump}, {key_name::enter, action::add_magic},
};

constexpr key_action file_list_keys[] = {
    {key_name::esc, action::leave},
    {key_name::f10, action::write_rep}, {key_name::alt_e, action::type_request},
    {key_name::letter, action::jump},
    {key_name::space, action::file_details}, {key_name::enter, action::tag_file},
};

constexpr key_action search_results_keys[] = {
    {key_name::esc, action::leave}, {key_name::letter, action::jump},
    {key_name::space, action::found_details}, {key_name::enter, action::tag_found_file},
};

constexpr key_action packet_list_keys[] = {
    {key_name::esc, action::leave}, {key_name::letter, action::jump},
    {key_name::enter, action::choose_packet},
};

constexpr key_action conference_list_keys[] = {
    {key_name::esc, action::leave}, {key_name::letter, action::jump_after_number},
    {key_name::enter, action::choose_conference},
};

constexpr key_action database_list_keys[] = {
    {key_name::esc, action::leave}, {key_name::letter, action::jump},
    {key_name::enter, action::choose_database},
};

// One list screen: its own keys, its help page, and where its first-letter jump looks.
struct list_screen {
    std::span<const key_action> keys;
    help_screen help;
    int jump_column;
    jump_from jump_start;
};

action action_for(const list_screen& screen, key_name name)
{
    for (const key_action& binding : screen.keys)
        if (binding.key == name)
            return binding.what;
    for (const key_action& binding : every_list_keys)
        if (binding.key == name)
            return binding.what;
    return action::ignore;
}

// Before each key the controller's own list is made the active one again, in
// case the last operation (tagging, a search, a file list) gave another list the focus.
key next_key(int own)
{
    if (active_list != own)
        pick_list_show(own);
    // The database just imported is put in place while the user reads it; a
    // failure there is reported at once, or at the key that ends the wait.
    report_commit_failure_at_key();
    key k;
    read_key(k.scan, k.ch);
    report_commit_failure_at_key();
    return k;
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

// The actions on the item under the bar of a list that is not empty.
int act_on_current(action what, int own)
{
    const std::string text = pick_list_current_text();
    switch (what) {
    case action::open_area:
        show_area_files(text);
        show_status_line();
        break;
    case action::delete_request:
        delete_request(text);
        break;
    case action::add_magic:
        add_magic_request();
        break;
    case action::file_details:
        show_file_details(text);
        pick_list_show(own);
        break;
    case action::found_details:
        show_found_file_details(text);
        pick_list_show(own);
        break;
    case action::tag_file:
        tag_line(own, text);
        break;
    case action::tag_found_file:
        // A result line holds the area number before the file name.
        tag_line(own, text.size() > 4 ? text.substr(4) : std::string());
        break;
    case action::choose_packet:
        run.packet_name = listed_packet_name(text, list_at(own).current);
        return browse_leave;
    case action::choose_conference: {
        // The line " %3d  %-10s" shows every digit of the number, so all of them are read.
        const long number = decimal_value(text);
        if (number >= 0 && number <= UINT16_MAX)
            run.chosen_conf = static_cast<uint16_t>(number);
        return browse_leave;
    }
    case action::choose_database: {
        std::string id = text.size() > 1 ? text.substr(1, 8) : std::string();
        trim_right(id);
        run.database_id = id;
        return browse_leave;
    }
    default:
        break;
    }
    return keep_going;
}

// Does what one key asks of a list screen: the browse code that ends it, or keep_going.
int act(action what, key k, int own, const list_screen& screen)
{
    switch (what) {
    case action::ignore: return keep_going;
    case action::leave: return browse_leave;
    case action::cycle: return browse_cycle;
    case action::to_areas: return browse_areas;
    case action::to_tagged: return browse_tagged;
    case action::to_magic: return browse_magic;
    case action::line_down: pick_list_line_down(active_list); break;
    case action::line_up: pick_list_line_up(active_list); break;
    case action::page_down: pick_list_page_down(active_list); break;
    case action::page_up: pick_list_page_up(active_list); break;
    case action::home: pick_list_home(); break;
    case action::end: pick_list_end(); break;
    case action::help: show_context_help(screen.help); break;
    case action::about: show_about(); break;
    case action::write_rep: generate_rep(); break;
    case action::type_request:
        enter_request();
        pick_list_show(own);
        break;
    case action::search: search_files(); break;
    case action::jump: pick_list_jump(active_list, k.ch, screen.jump_column, screen.jump_start); break;
    case action::jump_after_number: pick_list_jump_after_number(active_list, k.ch, screen.jump_start); break;
    default:
        if (list_at(own).count == 0)
            return keep_going;
        return act_on_current(what, own);
    }
    return keep_going;
}

// The loop of every list screen: keys are read and acted on until one ends it.
int run_list(const list_screen& screen)
{
    const int own = active_list;
    show_status_line();
    for (;;) {
        const key k = next_key(own);
        const int code = act(action_for(screen, name_of(k)), k, own, screen);
        if (code != keep_going)
            return code;
    }
}

}  // namespace

int run_area_list()
{
    const int code = run_list({area_list_keys, help_screen::file_areas, 4, jump_from::after_bar});
    debug_message("Files monitor end");
    return code;
}

int run_tagged_list()
{
    return run_list({tagged_list_keys, help_screen::tagged_files, 0, jump_from::after_bar});
}

int run_magic_list()
{
    return run_list({magic_list_keys, help_screen::magic_requests, 0, jump_from::after_bar});
}

void run_file_list()
{
    run_list({file_list_keys, help_screen::area_files, 1, jump_from::first_item});
}

void run_search_results()
{
    run_list({search_results_keys, help_screen::search_results, 5, jump_from::after_bar});
}

void run_packet_list()
{
    run_list({packet_list_keys, help_screen::qwk_packets, 0, jump_from::after_bar});
}

void run_conference_list()
{
    // The jump looks at the first letter after the number, however wide the number is.
    run_list({conference_list_keys, help_screen::conferences, 0, jump_from::after_bar});
}

void run_database_list()
{
    run_list({database_list_keys, help_screen::databases, 1, jump_from::after_bar});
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
