/*
 * Gives tests a known starting point and small tools to feed and inspect the program. The scratch
 * fixture makes a directory, enters it and then resets the global state, so relative paths used by
 * a test land in that directory. The database writers pack records into byte strings and store
 * them directly, while import_test_list goes through the program's own import steps. The screen
 * helpers read cells of the terminal that reset_test_state opens on the memory backend.
 */
#include "support/test_env.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <unistd.h>
#include <utime.h>

#include "control/run_state.h"
#include "filedb/commit.h"
#include "filedb/database_lock.h"
#include "filedb/import.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

void reset_test_state()
{
    join_commit_thread();   // an import of the test before is put in place (or dropped) first
    unlock_database();      // as a run's end gives it up
    pick_list_reset_all();
    run = run_state{};
    reserve_save_areas();
    set_exit_mode(exit_mode::exception);
    term_open(term_backend::memory);
    term_clear();
    reset_busy_spinner();
    // Keys a former test queued but never read would otherwise be taken as input by the next one.
    while (term_pending_keys() > 0)
        read_key_press();
}

std::string screen_text(int row, int col, int len)
{
    std::string out;
    // Stops at the right edge, so the text can be shorter than asked: col = screen_cols - 2 with
    // len = 5 gives two characters.
    for (int c = col; c < col + len && c < screen_cols; ++c)
        out += static_cast<char>(term_get_cell(row, c).ch);
    return out;
}

uint8_t screen_attr(int row, int col)
{
    return term_get_cell(row, col).attr;
}

std::vector<std::string> list_lines(int slot)
{
    std::vector<std::string> out;
    const pick_list& list = list_at(slot);
    for (int i = 0; i < list.count; ++i) {
        // A copy, so trimming leaves the pick list itself untouched.
        std::string line = list.items[static_cast<size_t>(i)];
        trim_right(line);
        out.push_back(line);
    }
    return out;
}

void push_keys(std::initializer_list<key_press> keys)
{
    for (const key_press& k : keys)
        term_push_key(k);
}

void write_file(const std::string& path, std::string_view bytes)
{
    // Binary mode keeps "\r\n" and other bytes exactly as given; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string temp_root()
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string root = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    // Callers add their own "/", so "/var/tmp//" becomes "/var/tmp"; the size test keeps a bare
    // "/" from becoming empty.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string make_temp_dir(std::string_view tag)
{
    std::string pattern = temp_root() + "/tarvek-" + std::string(tag) + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern then holds the real name. The template
    // must end with them, which is why the slash is added afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern + "/";
}

void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0: May 1994 is stored as 94 and 4.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // Lets mktime work out whether daylight saving applied on that date.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    const utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

void import_test_list(const std::string& body)
{
    write_file("LIST.TXT", "File listing date: 01-01-94\n" + body);
    run.file_list_name = "LIST.TXT";
    run.bbs_id = run.database_id = "TESTBBS";
    check_file_list();
    build_database();
    wait_for_import_commit();
    term_clear();
}

void write_test_database(const std::string& dir, const std::string& id, const std::vector<area_record>& areas,
                         const std::vector<test_file>& files)
{
    const std::filesystem::path base(dir);
    std::string arx(areas.size() * area_record_size, '\0');
    for (size_t i = 0; i < areas.size(); ++i)
        pack_area(areas[i], reinterpret_cast<uint8_t*>(arx.data()) + i * area_record_size);
    std::string dat(files.size() * file_record_size, '\0');
    std::string idx(files.size() * index_entry_size, '\0');
    for (size_t i = 0; i < files.size(); ++i) {
        pack_file(files[i].rec, reinterpret_cast<uint8_t*>(dat.data()) + i * file_record_size);
        // The index holds the record's byte offset in the data file, not its number: the third
        // file (i = 2) gets 2 * file_record_size. Both loops' buffers use the same i, so index and
        // data stay in step.
        const index_entry entry{files[i].area, files[i].rec.file_name, static_cast<int32_t>(i * file_record_size)};
        pack_index(entry, reinterpret_cast<uint8_t*>(idx.data()) + i * index_entry_size);
    }
    write_file((base / area_file_name(id)).string(), arx);
    write_file((base / data_file_name(id)).string(), dat);
    write_file((base / index_file_name(id)).string(), idx);
}

void write_test_xrf(const std::string& dir, const xrf_record& rec)
{
    const auto bytes = pack_xrf(rec);
    write_file((std::filesystem::path(dir) / "TARVEK.XRF").string(),
               std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void write_demo_request_database(const std::string& dir)
{
    std::vector<test_file> files;
    // Names are padded with blanks to 12 characters.
    for (const char* name : {"PKZ204G.EXE ", "ARJ241.EXE  "}) {
        file_record rec;
        rec.file_name = name;
        rec.file_size = 202574;
        rec.file_date = "050194";
        rec.last_dl_date = "170394";
        rec.desc_line1 = "An archiver";
        files.push_back({1, rec});
    }
    write_test_database(dir, "DEMO", {area_record{1, "Utilities", 0, 2}}, files);
    write_test_xrf(dir, {"DEMO.TXT", "DEMO", "Jane Caller", 5});
}

std::string file_in_any_case(const std::string& dir, const std::string& name)
{
    // With an error code, a directory that can't be opened gives an empty loop and so "", not an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string found = entry.path().filename().string();
        if (strcasecmp(found.c_str(), name.c_str()) == 0)
            return entry.path().string();
    }
    return {};
}

void scratch_dir_test::SetUp()
{
    char buf[4096];
    old_dir = getcwd(buf, sizeof buf) ? buf : "/";
    dir = make_temp_dir("test");
    ASSERT_FALSE(dir.empty()) << "no temporary folder in " << temp_root();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    reset_test_state();
    // Set after reset_test_state, which replaces the whole of run. old_dir comes from getcwd
    // without a closing slash, while dir already has one.
    run.start_dir = old_dir + "/";
    run.program_dir = dir;
}

void scratch_dir_test::TearDown()
{
    // Steps out of the scratch directory before removing it; if that fails, nothing is deleted.
    if (chdir(old_dir.c_str()) != 0)
        return;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << dir;
}
