// CONTROL.DAT of a QWK packet gives the BBS id (line 5, after the comma),
// the caller's name (line 7) and the conferences (count on line 11, then a
// number line and a name line per conference).  The conferences go into the
// conference list file bbs_id + ".CNF", from which the user then picks the
// conference the request messages are posted in.
#include "qwk/controldat.h"
#include "qwk/members.h"

#include <cstdio>
#include <string>
#include <vector>

#include "control/browse.h"
#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/records.h"
#include "platform/platform.h"
#include "screen/help.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

constexpr size_t conf_number_offset = 0;
constexpr size_t conf_name_offset = 2;
constexpr size_t conf_name_width = 11;
constexpr size_t conf_name_max = 10;
static_assert(conf_name_offset + conf_name_width == conference_record_size);

constexpr size_t bbs_id_max = 8;
constexpr size_t user_name_max = 25;

// Reads the next line; false at the end of the file (the line is then empty).
bool next_line(text_reader& reader, std::string& line)
{
    if (read_text_line(reader, line))
        return true;
    line.clear();
    return false;
}

// Skips `count` lines; false when the file ends first.
bool skip_lines(text_reader& reader, int count)
{
    std::string line;
    for (int i = 0; i < count; ++i)
        if (!next_line(reader, line))
            return false;
    return true;
}

// The conference list file's name for the BBS.
std::string conference_file_name()
{
    return run.bbs_id + ".CNF";
}

}  // namespace

std::array<uint8_t, conference_record_size> pack_conference(const conference_record& rec)
{
    std::array<uint8_t, conference_record_size> bytes{};
    put_le16(bytes.data() + conf_number_offset, rec.conf_number);
    put_text(bytes.data() + conf_name_offset, conf_name_width, rec.conf_name.substr(0, conf_name_max));
    return bytes;
}

conference_record unpack_conference(const uint8_t* bytes)
{
    conference_record rec;
    rec.conf_number = get_le16(bytes + conf_number_offset);
    rec.conf_name = get_text(bytes + conf_name_offset, conf_name_width);
    return rec;
}

bool valid_bbs_id(std::string_view id)
{
    if (id.empty() || id.size() > bbs_id_max)
        return false;
    for (unsigned char c : id) {
        if (c < 32 || c == 127 || c == ' ')
            return false;
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '.':
        case '*':
        case '?':
            return false;
        default:
            break;
        }
    }
    return true;
}

void get_controldat()
{
    debug_message("In get_controldat");
    // Unpacked from the packet: a link, a device or a file over its limit is refused, and removed.
    data_file unpacked;
    const outside_check check = open_outside_file("CONTROL.DAT", control_dat_size_limit, unpacked);
    if (check == outside_check::not_regular || check == outside_check::too_large) {
        delete_file("CONTROL.DAT");
        fatal_error(2, "%s",
                    member_refusal("CONTROL.DAT", run.packet_name, check == outside_check::too_large,
                                   control_dat_size_limit)
                        .c_str());
    }
    text_reader control = make_text_reader(std::move(unpacked));
    if (!control.file)
        fatal_error(2, "Cannot open CONTROL.DAT from your QWK packet!");

    // Line 5: "registration number,BBS id".
    std::string line;
    skip_lines(control, 4);
    next_line(control, line);
    keep_after(line, ',');
    if (line.size() > bbs_id_max)
        line.resize(bbs_id_max);
    trim_right(line);
    if (!valid_bbs_id(line)) {
        close_file(control.file);
        fatal_error(2, "Invalid BBS id in CONTROL.DAT");
    }
    run.bbs_id = line;

    const std::string cnf_name = conference_file_name();
    data_file cnf = open_file(cnf_name, "wb");
    if (!cnf) {
        close_file(control.file);
        fatal_error(2, "Cannot open %s to write!", cnf_name.c_str());
    }

    // Line 7: the caller's name.
    skip_lines(control, 1);
    next_line(control, line);
    if (line.size() > user_name_max)
        line.resize(user_name_max);
    run.user_name = line;

    // Line 11: the number of conferences minus one.
    skip_lines(control, 3);
    next_line(control, line);
    debug_message("No of confs is (%s)", line.c_str());
    const long last = decimal_value(line);

    // The pairs are read until the count is reached or the file ends, so a
    // wrong count never makes more records than the file has pairs.
    for (long i = 0; i <= last; ++i) {
        std::string number_line, name_line;
        if (!next_line(control, number_line))
            break;
        if (!next_line(control, name_line))
            break;
        conference_record rec;
        rec.conf_number = static_cast<uint16_t>(decimal_value(number_line));
        rec.conf_name = name_line.substr(0, conf_name_max);
        debug_message("Conf %3d is (%s)", rec.conf_number, rec.conf_name.c_str());
        const auto bytes = pack_conference(rec);
        write_all(bytes.data(), conference_record_size, 1, cnf);
    }

    close_file(control.file);
    if (!close_file(cnf))
        fatal_error(10, "%s", write_failed_message);
}

void choose_conference()
{
    if (run.packet_list >= 0) {
        pick_list_destroy(run.packet_list);
        run.packet_list = -1;
    }
    clear_screen();
    show_title_line();

    const int slot = pick_list_create(4, 24, 19, 43, "Conferences", "");
    run.conference_list = slot;
    // The packet list that had the focus is gone.
    if (active_list < 0 || active_list >= list_slot_count || !list_slots[active_list])
        active_list = slot;

    const std::string cnf_name = conference_file_name();
    {
        data_file cnf = open_file(cnf_name, "rb");
        if (!cnf)
            fatal_error(2, "Error opening %s for read", cnf_name.c_str());
        uint8_t bytes[conference_record_size];
        while (std::fread(bytes, 1, conference_record_size, cnf.fp) == conference_record_size) {
            const conference_record rec = unpack_conference(bytes);
            pick_list_add(slot, " %3d  %-10s", rec.conf_number, rec.conf_name.c_str());
        }
        close_file(cnf);
    }

    static const std::vector<std::string_view> tip = {
        "Tarvek now knows about  ", "this BBS. You are now   ", "requested to select a   ",
        "conference which Tarvek ", "will use when creating  ", "requests. Check with the",
        "SysOp of this BBS if you", "aren't sure which one to", "select. ",
    };
    tip_panel(tip);

    pick_list_show(slot);
    run_conference_list();
    pick_list_destroy(slot);
    run.conference_list = -1;

    if (run.chosen_conf.has_value() && !run.conf_forced)
        run.request_conf = *run.chosen_conf;
}
