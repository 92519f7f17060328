// The fixed informational screens: title and status lines, the context
// help of every list screen, the About box, the no-database tip and the
// side tip panel.
#include "screen/help.h"

#include <array>
#include <span>

#include "control/run_state.h"
#include "screen/screen.h"

namespace {

// Draws the program's fixed dialogs and fixed lines through the screen layer, in the colours of
// the shared run state. The dialogs follow one path: save the rows they may cover, draw the box,
// write the texts over it, wait for a key and put the rows back. They share a single save area, so
// one must be closed before another opens. The context help picks a constant key table by screen
// and sizes its box from it. The tip panel and the title and status lines only draw; they neither
// save nor wait.
struct help_entry {
    const char* key;
    const char* description;
};

// Key texts start at column 17 and descriptions at column 27, so a key text has 10 cells. The
// longest ones, such as " ALT & E ", take 9.
constexpr std::array<help_entry, 4> qwk_packet_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Details about Tarvek"},
    {" ENTER ", "- Select QWK packet for file requests"},
    {" ESC ", "- Quit Tarvek"},
}};

constexpr std::array<help_entry, 4> conference_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Details about Tarvek"},
    {" ENTER ", "- Select Conference for file requests"},
    {" ESC ", "- Quit Tarvek"},
}};

constexpr std::array<help_entry, 4> database_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Details about Tarvek"},
    {" ENTER ", "- Select file list to browse"},
    {" ESC ", "- Quit Tarvek"},
}};

constexpr std::array<help_entry, 7> area_files_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Display details about Tarvek"},
    {" ALT & E ", "- Manually enter request filename"},
    {" F10 ", "- Generate requests REP packet"},
    {" ENTER ", "- Tag file for download"},
    {" SPACE ", "- View more file details"},
    {" ESC ", "- Return to file areas list"},
}};

constexpr std::array<help_entry, 5> search_results_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Display details about Tarvek"},
    {" ENTER ", "- Tag file for download"},
    {" SPACE ", "- View more file details"},
    {" ESC ", "- Return to file areas list"},
}};

constexpr std::array<help_entry, 9> tagged_files_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Display details about Tarvek"},
    {" F6 ", "- Move to File Areas list"},
    {" F8 ", "- Move to Magic Requests list"},
    {" TAB ", "- Move to Magic Requests list"},
    {" DEL ", "- Delete request from list"},
    {" ALT & E ", "- Manually enter request filename"},
    {" F10 ", "- Generate requests REP packet"},
    {" ESC ", "- Quit Tarvek"},
}};

constexpr std::array<help_entry, 9> magic_requests_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Display details about Tarvek"},
    {" F6 ", "- Move to File Areas list"},
    {" F7 ", "- Move to Tagged list"},
    {" TAB ", "- Move to File Areas list"},
    {" ENTER ", "- Add selected Magic Request"},
    {" ALT & E ", "- Manually enter request filename"},
    {" F10 ", "- Generate requests REP packet"},
    {" ESC ", "- Quit Tarvek"},
}};

// The longest table: 10 entries fill rows 9 to 18 and put the bottom frame on row 20. Up to 13
// entries would keep the frame within the saved rows, which end at 23.
constexpr std::array<help_entry, 10> file_areas_help{{
    {" F1 ", "- Display this help screen"},
    {" F2 ", "- Display details about Tarvek"},
    {" F7 ", "- Move to Tagged list"},
    {" F8 ", "- Move to Magic Requests list"},
    {" TAB ", "- Move to Tagged list"},
    {" ALT & E ", "- Manually enter request filename"},
    {" ALT & S ", "- Search all areas for text"},
    {" F10 ", "- Generate requests REP packet"},
    {" ENTER ", "- Select file area to view files"},
    {" ESC ", "- Quit Tarvek"},
}};

// The spans refer to constant tables that live as long as the program, so a caller may keep them.
std::span<const help_entry> help_entries(help_screen screen)
{
    switch (screen) {
    case help_screen::qwk_packets: return qwk_packet_help;
    case help_screen::conferences: return conference_help;
    case help_screen::databases: return database_help;
    case help_screen::area_files: return area_files_help;
    case help_screen::search_results: return search_results_help;
    case help_screen::tagged_files: return tagged_files_help;
    case help_screen::magic_requests: return magic_requests_help;
    case help_screen::file_areas: return file_areas_help;
    }
    // A value outside the enum gives no entries; the help box then shows its heading without key
    // rows.
    return {};
}

// The help screens, the About box and the tip cover rows 0 to 23.
void save_covered_screen()
{
    // 24 rows of 80 cells at 2 bytes each take 3840 bytes. save_screen_rect stops at the end of
    // the buffer and does not grow it, so the save area must have its full size beforehand.
    save_screen_rect(run.dialog_save_area, 0, 0, 23, 79);
}

void restore_covered_screen()
{
    // The buffer holds cells without their position, so this rectangle must match the one saved.
    restore_screen_rect(run.dialog_save_area, 0, 0, 23, 79);
}

// Takes one key from the keyboard and drops it, so the key that closes a dialog does not also act
// on the list below.
void wait_any_key()
{
    uint8_t scan = 0;
    uint8_t ch = 0;
    read_key(scan, ch);
}

constexpr std::string_view title_tail = " QWK file requests ";
static_assert(title_tail.size() == 19);

}  // namespace

void show_status_line()
{
    // With the id padded to 8 and the number to 3 places the text is exactly 80 characters long.
    // Both are minimum widths: a longer id or a conference above 999 makes the line longer.
    std::string line = format_text(
        " F1 - Help \xB3 F2 - About Tarvek \xB3 BBS Id : %8s \xB3 Request Conference : %3d   ",
        run.bbs_id.c_str(), static_cast<int>(run.request_conf));
    // An uncut line would wrap onto the next row. For conference 1000 with a short id, only one of
    // the closing blanks is lost.
    if (line.size() > 80)
        line.resize(80);
    print_text_at(23, 0, run.colours.status, line);
}

void show_context_help(help_screen screen)
{
    const colour_scheme& c = run.colours;
    std::span<const help_entry> entries = help_entries(screen);
    // Entries start at row 9 and one blank row follows them: 4 entries take rows 9 to 12 and the
    // frame closes on row 14.
    int bottom = 10 + static_cast<int>(entries.size());
    save_covered_screen();
    // The box goes first because it fills its whole inside; the two labels then overwrite parts of
    // the frame.
    draw_box(box_single, c.help, 5, 15, bottom, 65);
    print_text_at(5, 17, c.help, " Context Help ");
    print_text_at(bottom, 28, c.help, " Press ESC to exit Help ");
    print_text_at(7, 17, c.help, "The following keys are available here;");
    for (size_t i = 0; i < entries.size(); ++i) {
        int row = 9 + static_cast<int>(i);
        print_text_at(row, 17, c.help_keys, entries[i].key);
        print_text_at(row, 27, c.help, entries[i].description);
    }
    wait_any_key();
    restore_covered_screen();
}

void show_about()
{
    const colour_scheme& c = run.colours;
    save_covered_screen();
    draw_box(box_single, c.help, 5, 15, 17, 65);
    print_text_at(5, 17, c.help, " About Tarvek ");
    print_text_at(17, 28, c.help, " Press ESC to exit About ");
    print_at(7, 17, c.help, "Tarvek %s - an offline file requester for", tarvek_version);
    print_text_at(8, 17, c.help, "QWK mail readers. Tarvek is free software.");
    print_text_at(9, 17, c.help, "Support requests and comments to;              ");
    print_text_at(11, 17, c.help, "the Tarvek project's issue tracker, where");
    print_text_at(12, 17, c.help, "problems, ideas and patches are welcome.");
    print_text_at(13, 17, c.help, "Please name the version and the mail reader");
    print_text_at(14, 17, c.help, "you use when you report a problem.");
    // The date and time are those at which this source file was compiled. They bring the line to
    // 43 characters plus the version, so a version of up to 5 characters stays inside the 48
    // columns of the box.
    print_at(16, 17, c.help, "Version %s compile date: %s %s", tarvek_version, __DATE__, __TIME__);
    wait_any_key();
    restore_covered_screen();
}

void show_no_database_tip()
{
    const colour_scheme& c = run.colours;
    save_covered_screen();
    // The height is fixed for the five text lines on rows 7 to 11; a further line needs a lower
    // bottom row here and for the label.
    draw_box(box_single, c.help, 5, 15, 13, 65);
    print_text_at(5, 17, c.help, " Context Help ");
    print_text_at(13, 31, c.help, " Press ESC to exit ");
    print_text_at(7, 17, c.help, "Tarvek did not find any BBS filelist databases");
    print_text_at(8, 17, c.help, "to read. Before you can use Tarvek you will");
    print_text_at(9, 17, c.help, "need to download a filelist from a BBS so");
    print_text_at(10, 17, c.help, "Tarvek can create an indexed filelist");
    print_text_at(11, 17, c.help, "database.");
    wait_any_key();
    restore_covered_screen();
}

void tip_panel(const std::vector<std::string_view>& lines)
{
    const colour_scheme& c = run.colours;
    // Three lines take rows 8 to 10, row 11 stays blank and the frame closes on row 12.
    int bottom = 9 + static_cast<int>(lines.size());
    draw_box(box_single, c.help, 6, 48, bottom, 75);
    print_text_at(6, 50, c.help, " Tarvek Tip ! ");
    print_text_at(bottom, 53, c.help, " Press ESC to exit ");
    // Lines are not cut here: the inside runs from column 50 to 74, so a text over 25 characters
    // would overwrite the frame.
    for (size_t i = 0; i < lines.size(); ++i)
        print_text_at(8 + static_cast<int>(i), 50, c.help, lines[i]);
}

void show_title_line()
{
    // The fixed parts, the 10 blanks and the tail make 77 characters, so a version of three
    // characters fills the 80 columns and a longer one would run on into row 1.
    std::string line = format_text(" Tarvek %s  - Offline File & Information Requester", tarvek_version);
    line.append(10, ' ');
    line += title_tail;
    print_text_at(0, 0, run.colours.status, line);
}
