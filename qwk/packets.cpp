// The QWK packet list: every packet of the QWK directory with its size and
// date, sorted by name, beside a tip that says why a packet is wanted.
#include "qwk/packets.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "control/run_state.h"
#include "platform/platform.h"
#include "screen/dialogs.h"
#include "screen/help.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

// A packet name longer than this cannot be chosen (the list takes 12 characters back).
constexpr size_t packet_name_max = 12;

// The packet size in kilobytes as shown: rounded down, 1 when that gives 0.
std::string packet_size_text(uint32_t bytes)
{
    uint32_t k = bytes / 1024;
    if (k == 0)
        k = 1;
    return std::to_string(k);
}

// The folder searched for packets, as an absolute Linux path without its last "/".
std::string searched_folder()
{
    std::string dir = resolve_path(run.qwk_dir.empty() ? std::string_view(".") : std::string_view(run.qwk_dir));
    if (dir.empty() || dir[0] != '/')
        dir = current_dir() + (dir == "." ? std::string() : dir);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

}  // namespace

std::string packet_date_text(uint16_t dos_date, uint16_t dos_time)
{
    const unsigned day = dos_date & 0x1F;
    const unsigned month = (dos_date >> 5) & 0x0F;
    const unsigned year = (((dos_date >> 9) & 0x7F) + 80) % 100;
    const unsigned hour = (dos_time >> 11) & 0x1F;
    const unsigned minute = (dos_time >> 5) & 0x3F;
    return format_text("%02u/%02u/%02u %02u:%02u", day, month, year, hour, minute);
}

void list_qwk_packets()
{
    const int slot = pick_list_create(4, 7, 19, 45, "QWK Packets", "");
    run.packet_list = slot;

    for (const dir_entry& entry : find_files(run.qwk_dir + "*.Q*")) {
        if (entry.name.empty() || entry.name.size() > packet_name_max)
            continue;
        pick_list_add(slot, "%-12s %4sk  %s", entry.name.c_str(), packet_size_text(entry.size).c_str(),
                      packet_date_text(entry.dos_date, entry.dos_time).c_str());
    }

    // The sort works on the list with the focus; give it to this list for the sort.
    const int focus = active_list;
    active_list = slot;
    pick_list_sort();
    if (focus >= 0 && focus < list_slot_count && list_slots[focus])
        active_list = focus;
    pick_list_show(slot);

    static const std::vector<std::string_view> tip = {
        "Tarvek is adding a new  ", "BBS File List to its own", "Database. In order to do",
        "this is requires certain", "information about the   ", "BBS the File List came  ",
        "from. This information  ", "is obtained from a QWK  ", "packet. Select a Packet ",
        "from the BBS that this  ", "File List came from.    ",
    };
    tip_panel(tip);
    term_flush();
}

bool no_packets_found()
{
    if (run.packet_list >= 0 && list_slots[run.packet_list] && list_at(run.packet_list).count > 0)
        return false;
    std::string text = "No QWK packets were found in " + searched_folder();
    if (!run.qwk_dir_source.empty())
        text += " (" + run.qwk_dir_source + ")";
    text += ".";
    // The box may have to cut a long path; the console keeps the whole text for after the end.
    std::printf("%s\n", text.c_str());
    show_message("%s", text.c_str());
    return true;
}
