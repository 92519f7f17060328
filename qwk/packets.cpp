// The QWK packet list: every packet of the QWK directory with its size and
// date, sorted by name, beside a tip that says why a packet is wanted.
#include "qwk/packets.h"

#include <algorithm>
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

// The characters of a packet's name its list line shows; a longer name is cut and marked.
constexpr size_t packet_name_max = 12;
constexpr size_t sort_key_length = 20;   // as the pick list sorts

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

std::string shown_packet_name(const std::string& name)
{
    if (name.size() <= packet_name_max)
        return name;
    return name.substr(0, packet_name_max - 1) + "~";
}

std::string listed_packet_name(const std::string& line, int index)
{
    std::string shown = line.substr(0, packet_name_max);
    trim_right(shown);
    if (index >= 0 && static_cast<size_t>(index) < run.packet_files.size() &&
        shown_packet_name(run.packet_files[static_cast<size_t>(index)]) == shown)
        return run.packet_files[static_cast<size_t>(index)];
    return shown;
}

void list_qwk_packets()
{
    const int slot = pick_list_create(4, 7, 19, 45, "QWK Packets", "");
    run.packet_list = slot;

    // The lines are put in the list's order here, so that each packet's whole name stays beside its line.
    struct listed {
        std::string line;
        std::string name;
    };
    std::vector<listed> packets;
    for (const dir_entry& entry : find_files(run.qwk_dir + "*.Q*")) {
        if (entry.name.empty())
            continue;
        packets.push_back({format_text("%-12s %4sk  %s", shown_packet_name(entry.name).c_str(),
                                       packet_size_text(entry.size).c_str(),
                                       packet_date_text(entry.dos_date, entry.dos_time).c_str()),
                           entry.name});
    }
    std::stable_sort(packets.begin(), packets.end(), [](const listed& a, const listed& b) {
        return a.line.compare(0, sort_key_length, b.line, 0, sort_key_length) < 0;
    });
    run.packet_files.clear();
    for (const listed& packet : packets) {
        if (list_at(slot).count >= max_list_items)
            break;
        pick_list_add_text(slot, packet.line);
        run.packet_files.push_back(packet.name);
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
    const std::string folder = searched_folder();
    const std::string source = run.qwk_dir_source.empty() ? std::string() : " (" + run.qwk_dir_source + ")";
    std::string text = path_exists(folder) ? "No QWK packets were found in " + folder + source + "."
                                           : "No QWK packets were found: the folder " + folder + source + " does not exist.";
    // The console keeps the whole text for after the end, beside the box.
    std::printf("%s\n", text.c_str());
    show_message("%s", text.c_str());
    return true;
}
