// The request list of this run: files tagged in the lists, names typed by
// hand, and their removal, with the Tagged Files list kept in step.
#include "requests/requests.h"

#include <algorithm>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "screen/dialogs.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

// Whether an entry begins with the name, compared over the name's length.
bool entry_begins_with(const std::string& entry, const std::string& name)
{
    return entry.compare(0, name.size(), name) == 0;
}

// The duplicate and limit tests shared by tagging and typing; true when the
// name may be added, otherwise the user has been told why.
bool may_add(const std::string& name)
{
    const std::string refusal = request_refusal(name);
    if (refusal.empty())
        return true;
    beep();
    show_message("%s", refusal.c_str());
    return false;
}

// Appends the entry "NAME PASSWORD" and its line in the Tagged Files list.
void append_file_request(std::string name, std::string password)
{
    if (name.size() > request_name_length)
        name.resize(request_name_length);
    if (password.size() > request_password_length)
        password.resize(request_password_length);
    run.request_list.push_back(name + " " + password);
    add_tagged_line(name, password);
}

// The name part of a request text: its first 12 characters, cut at the first blank.
std::string name_of(const std::string& text)
{
    std::string name = text.substr(0, request_name_length);
    keep_before(name, ' ');
    return name;
}

}  // namespace

std::string request_refusal(const std::string& name)
{
    for (const std::string& entry : run.request_list)
        if (entry_begins_with(entry, name))
            return "This file has already been requested!";
    if (run.request_list.size() >= max_user_requests)
        return format_text("You have reached the maximum request limit of %d requests!",
                           static_cast<int>(max_user_requests));
    return {};
}

std::string mask_password(std::string_view password)
{
    return std::string(password.size(), '*');
}

void add_tagged_line(const std::string& name, const std::string& password)
{
    pick_list_add(run.tagged_list, "%-12s %14s", name.c_str(), mask_password(password).c_str());
}

std::string ask_password(const std::string& name)
{
    std::string password;
    if (ask_yes_no("Enter a password for the selected file ?", answer_no) == answer_yes)
        ask_file_password(password, name);
    return password;
}

int tag_file(const std::string& line)
{
    std::string name = line.size() > 1 ? line.substr(1, request_name_length) : std::string();
    trim_right(name);
    if (!may_add(name))
        return 1;
    const std::string password = ask_password(name);
    append_file_request(name, password);
    pick_list_redraw(run.tagged_list);
    active_list = run.tagged_list;
    return 0;
}

void enter_request()
{
    std::string name;
    // Escape leaves the box without a request, whatever was typed.
    if (prompt_box(name, "", "Please Enter Requested Filename : ", 10, 44,
                   static_cast<int>(request_name_length), false) == edit_escape)
        return;
    trim_right(name);
    upper_ascii(name);
    if (name.empty())
        return;
    if (!may_add(name))
        return;
    const std::string password = ask_password(name);
    append_file_request(name, password);
    pick_list_show(run.tagged_list);
}

void delete_request(const std::string& line)
{
    if (run.request_list.empty() || run.tagged_list < 0)
        return;
    std::string text = line;
    trim_right(text);
    const std::string line_name = name_of(text);

    std::vector<std::string> kept;
    for (const std::string& entry : run.request_list) {
        const std::string entry_name = name_of(entry);
        if (entry_begins_with(line_name, entry_name))
            continue;
        kept.push_back(entry.substr(0, request_text_length));
    }
    run.request_list = std::move(kept);
    rebuild_tagged_list();
    pick_list_show(run.tagged_list);
}

void rebuild_tagged_list()
{
    if (run.tagged_list < 0)
        return;
    pick_list& old_list = list_at(run.tagged_list);
    const int old_top = old_list.top_index;
    const int old_current = old_list.current;

    // The list is made again in its own slot, where it was and as it was titled.
    const int top = old_list.top_row, left = old_list.left_col;
    const int bottom = old_list.bottom_row, right = old_list.right_col;
    const std::string title = old_list.title, hot_key = old_list.hot_key;
    const int slot = run.tagged_list;
    pick_list_destroy(slot);
    const int saved_next = next_list_slot;
    next_list_slot = slot;
    run.tagged_list = pick_list_create(top, left, bottom, right, title, hot_key);
    next_list_slot = saved_next;
    for (const std::string& entry : run.request_list) {
        std::string password = entry;
        keep_after(password, ' ');
        add_tagged_line(name_of(entry), password);
    }

    pick_list& list = list_at(run.tagged_list);
    const int count = list.count;
    int current = old_current < count ? old_current : std::max(count - 1, 0);
    int top_index = old_top;
    if (old_top >= count)
        top_index = current;
    list.top_index = static_cast<int16_t>(top_index);
    list.current = static_cast<int16_t>(current);
}
