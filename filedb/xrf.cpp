// TARVEK.XRF: one 50-byte record per imported file list, naming the BBS it
// was applied to, the caller's name there and the request conference.  It
// is only ever appended to.  Also the "Database File Lists" choice.
#include "filedb/xrf.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/startup.h"
#include "control/text_helpers.h"
#include "filedb/records.h"
#include "platform/platform.h"
#include "qwk/packets.h"
#include "screen/dialogs.h"
#include "screen/help.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

constexpr const char* xrf_name = "TARVEK.XRF";

constexpr size_t file_id_offset = 0;
constexpr size_t file_id_width = 13;
constexpr size_t bbs_id_offset = 13;
constexpr size_t bbs_id_width = 9;
constexpr size_t user_name_offset = 22;
constexpr size_t user_name_width = 26;
constexpr size_t request_conf_offset = 48;
static_assert(file_id_offset + file_id_width == bbs_id_offset);
static_assert(bbs_id_offset + bbs_id_width == user_name_offset);
static_assert(user_name_offset + user_name_width == request_conf_offset);
static_assert(request_conf_offset + 2 == xrf_record_size);

constexpr size_t file_id_max = 12;

// How long another running copy's hold on TARVEK.XRF is waited for: 100 times 20 ms.
constexpr int lock_attempts = 100;
constexpr std::chrono::milliseconds lock_retry_pause{20};
constexpr size_t database_id_max = 8;

// Two texts equal when letter case is ignored (ASCII letters).
bool same_text_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The list's name as recorded: after the last "\" or "/", upper case, at most 12 characters.
std::string file_id_of(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    std::string id = upper_cased(cut == std::string::npos ? path : path.substr(cut + 1));
    if (id.size() > file_id_max)
        id.resize(file_id_max);
    return id;
}

// Reads TARVEK.XRF (made empty when missing): true when the list was applied
// to this BBS before.  Otherwise `whole_records` holds the file's whole
// records; one cut short at the end (a full disk, a kill) is left out, so a
// new record follows the last whole one.
bool applied_before(const std::string& file_id, std::string& whole_records)
{
    data_file xrf = open_file(xrf_name, "a+b");
    if (!xrf)
        fatal_error(9, "Cannot open TARVEK.XRF for read/write");
    std::fseek(xrf.fp, 0, SEEK_SET);
    whole_records.clear();
    uint8_t bytes[xrf_record_size];
    while (std::fread(bytes, 1, xrf_record_size, xrf.fp) == xrf_record_size) {
        const xrf_record rec = unpack_xrf(bytes);
        // A list counts as applied before only when it was applied to this BBS.
        if (rec.file_id == file_id && same_text_ignoring_case(rec.bbs_id, run.bbs_id)) {
            close_file(xrf);
            return true;
        }
        whole_records.append(reinterpret_cast<const char*>(bytes), xrf_record_size);
    }
    const bool read_whole = std::ferror(xrf.fp) == 0;
    close_file(xrf);
    if (!read_whole)
        fatal_error(9, "Cannot open TARVEK.XRF for read/write");
    return false;
}

// The lock that keeps two running copies from replacing TARVEK.XRF at once;
// a copy that holds it does so for a few milliseconds, so it is waited for.
file_lock lock_xrf()
{
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        file_lock lock = try_lock("", "XRF");
        if (lock)
            return lock;
        std::this_thread::sleep_for(lock_retry_pause);
    }
    fatal_error(9, "Cannot open TARVEK.XRF for read/write");
}

// Puts a complete new TARVEK.XRF in place: written under a name private to
// this running copy, flushed, then renamed over the old file.  When any step
// fails the temporary is removed, the old file stands as it was, and the
// failure is fatal error 10.
void replace_xrf(const std::string& bytes)
{
    if (!replace_file(xrf_name, bytes, "XRF"))
        fatal_error(10, "%s", write_failed_message);
    sync_dir("");
}

}  // namespace

std::array<uint8_t, xrf_record_size> pack_xrf(const xrf_record& rec)
{
    std::array<uint8_t, xrf_record_size> bytes{};
    put_text(bytes.data() + file_id_offset, file_id_width, rec.file_id);
    put_text(bytes.data() + bbs_id_offset, bbs_id_width, rec.bbs_id);
    put_text(bytes.data() + user_name_offset, user_name_width, rec.user_name);
    put_le16(bytes.data() + request_conf_offset, rec.request_conf);
    return bytes;
}

xrf_record unpack_xrf(const uint8_t* bytes)
{
    xrf_record rec;
    rec.file_id = get_text(bytes + file_id_offset, file_id_width);
    rec.bbs_id = get_text(bytes + bbs_id_offset, bbs_id_width);
    rec.user_name = get_text(bytes + user_name_offset, user_name_width);
    rec.request_conf = get_le16(bytes + request_conf_offset);
    return rec;
}

void apply_file_list()
{
    const std::string file_id = file_id_of(run.file_list_name);
    debug_message("File ID is (%s)", file_id.c_str());

    std::string whole_records;
    if (applied_before(file_id, whole_records))
        return;

    show_message("%s has not been applied before.", file_id.c_str());
    show_message("The filelist %s will be applied to BBS %s", file_id.c_str(), run.bbs_id.c_str());

    // Another running copy may have added records while the boxes waited:
    // the file is read again, and kept from it until the new one is in place.
    const file_lock lock = lock_xrf();
    if (applied_before(file_id, whole_records))
        return;
    xrf_record rec;
    rec.file_id = file_id;
    rec.bbs_id = run.bbs_id;
    rec.user_name = run.user_name;
    rec.request_conf = run.request_conf;
    const auto record = pack_xrf(rec);
    whole_records.append(reinterpret_cast<const char*>(record.data()), xrf_record_size);
    replace_xrf(whole_records);
}

bool find_xrf_record(const std::string& id, xrf_record& out, bool last, bool* opened)
{
    data_file xrf = open_file(xrf_name, "rb");
    if (opened)
        *opened = static_cast<bool>(xrf);
    if (!xrf)
        return false;
    bool found = false;
    uint8_t bytes[xrf_record_size];
    while (std::fread(bytes, 1, xrf_record_size, xrf.fp) == xrf_record_size) {
        xrf_record rec = unpack_xrf(bytes);
        if (same_text_ignoring_case(rec.bbs_id, id)) {
            out = std::move(rec);
            found = true;
            if (!last)
                break;
        }
    }
    close_file(xrf);
    return found;
}

std::vector<database_entry> database_entries()
{
    // A name that cannot be a BBS id could not be chosen back from its line.
    std::vector<database_entry> found;
    for (const dir_entry& entry : find_files("*.ARX")) {
        const std::string id = entry.name.substr(0, entry.name.find('.'));
        if (id.empty() || id.size() > database_id_max)
            continue;
        found.push_back({id, entry});
    }
    return found;
}

void lookup_xrf()
{
    xrf_record match;
    bool opened = false;
    const bool found = find_xrf_record(run.database_id, match, false, &opened);
    if (!opened)
        fatal_error(9, "Can't open TARVEK.XRF for read");
    if (found)
        debug_message("Found xrf record");

    // Another BBS's caller name must never sign this BBS's requests.
    if (!found) {
        show_message("No caller name is known for BBS %s. Import one of its file lists again.",
                     run.database_id.c_str());
        orderly_exit();
    }
    run.user_name = match.user_name.substr(0, 25);
    if (!run.conf_forced)
        run.request_conf = match.request_conf;
}

void choose_database()
{
    const int slot = pick_list_create(4, 7, 19, 33, "Database File Lists", "");
    run.database_list = slot;

    std::vector<std::string> lines;
    for (const database_entry& db : database_entries())
        lines.push_back(format_text(" %-8s %s", db.id.c_str(),
                                    packet_date_text(db.area_file.dos_date, db.area_file.dos_time).c_str()));
    if (lines.empty()) {
        show_no_database_tip();
        run.dialog_save_area.clear();
        run.dialog_save_area.shrink_to_fit();
        run.debug_save_area.clear();
        run.debug_save_area.shrink_to_fit();
        delete_file("CONTROL.DAT");
        const int changed = change_dir(run.start_dir) ? 0 : -1;
        debug_message("chd ret is %d ch to %s", changed, run.start_dir.c_str());
        clear_screen();
        show_cursor(true);
        end_process(0);
    }
    for (const std::string& line : lines)
        pick_list_add_text(slot, line);
    pick_list_show(slot);
    term_flush();
}
