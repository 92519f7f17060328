// Shared fixtures: a fresh program state on the memory screen, and a
// scratch directory made current for the length of a test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "filedb/records.h"
#include "filedb/xrf.h"
#include "platform/platform.h"

// Puts run_state, the lists, the spinner and the screen back to their start;
// opens the memory backend and makes end_process throw program_ended.
void reset_test_state();

// The text on a screen row from `col`, `len` cells long (code page 437 bytes).
std::string screen_text(int row, int col = 0, int len = screen_cols);
// The attribute of one cell.
uint8_t screen_attr(int row, int col);
// The items of a pick list, trailing blanks removed.
std::vector<std::string> list_lines(int slot);
// Queues keys for the program: each {scan, ch}.
void push_keys(std::initializer_list<key_press> keys);

// Writes a file with the given bytes (path relative to the current directory).
void write_file(const std::string& path, std::string_view bytes);
// The whole content of a file (empty when missing).
std::string read_file(const std::string& path);

// Whether a command is found along PATH.
bool have_tool(const char* name);
// The folder temporary files go in: $TMPDIR, else /tmp.
std::string temp_root();
// A new folder of the caller's own under temp_root(), named "tarvek-TAG-XXXXXX";
// its path ending in "/", or "" when none could be made.
std::string make_temp_dir(std::string_view tag);
// Sets a file's modification time to a local date and time.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute);
// Imports a file list body (after its "File listing date:" line) into the
// database TESTBBS of the current directory, and clears the screen.
void import_test_list(const std::string& body);

// A file of a test database and the area its index entry names.
struct test_file {
    int16_t area = 1;
    file_record rec;
};
// Writes the database `id` (.ARX, .DAT, .IDX) into `dir`, the files in index order.
void write_test_database(const std::string& dir, const std::string& id, const std::vector<area_record>& areas,
                         const std::vector<test_file>& files);
// Writes TARVEK.XRF into `dir` holding the one record.
void write_test_xrf(const std::string& dir, const xrf_record& rec);
// Writes the database DEMO (area 1 "Utilities" with PKZ204G.EXE and ARJ241.EXE)
// into `dir` and records it in TARVEK.XRF for the caller Jane Caller, conference 5.
void write_demo_request_database(const std::string& dir);
// The path of the file `name` in `dir` whatever the letter case of its name; "" when there is none.
std::string file_in_any_case(const std::string& dir, const std::string& name);

// A test whose body runs in a fresh scratch directory with a fresh program state.
class scratch_dir_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;       // the scratch directory, ending with "/"
    std::string old_dir;
};

// Common keys.
inline constexpr key_press key_esc{1, 27};
inline constexpr key_press key_enter{28, 13};
inline constexpr key_press key_tab{15, 9};
inline constexpr key_press key_space{57, 32};
inline constexpr key_press key_up{72, 0};
inline constexpr key_press key_down{80, 0};
inline constexpr key_press key_left{75, 0};
inline constexpr key_press key_right{77, 0};
inline constexpr key_press key_pgup{73, 0};
inline constexpr key_press key_pgdn{81, 0};
inline constexpr key_press key_home{71, 0};
inline constexpr key_press key_end{79, 0};
inline constexpr key_press key_del{83, 0};
inline constexpr key_press key_ins{82, 0};
inline constexpr key_press key_backspace{14, 8};
inline constexpr key_press key_f1{59, 0};
inline constexpr key_press key_f2{60, 0};
inline constexpr key_press key_f6{64, 0};
inline constexpr key_press key_f7{65, 0};
inline constexpr key_press key_f8{66, 0};
inline constexpr key_press key_f10{68, 0};
inline constexpr key_press key_alt_e{18, 0};
inline constexpr key_press key_alt_s{31, 0};
inline constexpr key_press key_alt_c{46, 0};
inline constexpr key_press key_alt_r{19, 0};
