// The stand-in for the services a DOS program gets from its machine: the
// 80x25 text screen, the BIOS keyboard, files and directories, child
// programs and the clock.  Everything that touches ncurses or POSIX lives
// behind this header, in platform/ only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------- screen

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;

// One character cell: a code page 437 character and a PC text attribute
// (foreground bits 0-3, background bits 4-6, blink bit 7).
struct screen_cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

enum class term_backend { curses, memory };

// Opens the display on the real terminal (ncursesw) or as an in-memory model for tests.
void term_open(term_backend backend);
// Whether the last term_open(curses) failed because the terminal type (TERM)
// is unknown, not installed, or cannot move the cursor or clear the screen,
// though both ends are terminals; gives TERM's value.
bool term_type_refused(std::string& type);
// Puts the terminal back as it was (cursor shown, modes reset); safe to call any number of times.
void term_restore();
// Whether the display has been opened and not yet restored.
bool term_is_open();
// Which backend is open (memory when none is).
term_backend term_current_backend();
// Reads one cell of the 80x25 model; positions outside it give a blank cell.
screen_cell term_get_cell(int row, int col);
// Writes one cell of the model (and of the terminal); positions outside it are ignored.
void term_set_cell(int row, int col, uint8_t ch, uint8_t attr);
// Blanks the whole model: spaces in attribute 0x07.
void term_clear();
// Sends what changed in the model to the terminal.
void term_flush();
// Sends what changed at most every few tens of milliseconds (for busy loops that draw).
void term_flush_if_due();
// Shows or hides the hardware cursor.
void term_show_cursor(bool visible);
// Whether the hardware cursor is currently meant to be shown.
bool term_cursor_shown();
// Sounds the terminal bell.
void term_beep();
// Number of bells sounded so far (tests check refusals by it).
int term_beep_count();
// The Unicode character shown for a code page 437 byte.
char32_t cp437_to_unicode(uint8_t ch);
// The code page 437 byte for a Unicode character, or 0 when it has none.
uint8_t unicode_to_cp437(char32_t cp);
// Whether the locale of the environment writes text as UTF-8.
bool locale_is_utf8();
// Whether standard output is a terminal.
bool stdout_is_terminal();

// -------------------------------------------------------------- keyboard

// A keystroke as the PC BIOS reports it.
struct key_press {
    uint8_t scan = 0;
    uint8_t ch = 0;
};

// True when a key is waiting; waits a few milliseconds for one, so polling loops never spin.
bool key_waiting();
// True when a key is waiting; waits at most `wait_ms` milliseconds (-1: without limit) for one.
bool wait_for_key(int wait_ms);
// Waits for a key and removes it from the input.
key_press read_key_press();
// The key waits above throw hangup_received (see "the end") once a held
// hangup has come; from then on nothing reaches the terminal, the screen
// lives in memory only and every key wait gives Escape at once.

// Memory backend: queues one key for the program to read.
void term_push_key(key_press key);
// Memory backend: the hangup `sig` comes once the keys queued before it have been read.
void term_push_hangup(int sig);
// Memory backend: Q is pressed at the size notice once the keys queued before it have been read.
void term_push_quit();
// Memory backend: queues each character of a text as the key that types it.
void term_push_text(std::string_view text);
// Memory backend: number of keys still queued.
size_t term_pending_keys();

// The PC key for one typed ASCII character (US layout scan code).
key_press key_for_char(uint8_t ch);

// Decodes the front of a run of raw terminal bytes into one key.  Returns
// the number of bytes used, or 0 when the bytes may be the start of a longer
// sequence and `input_idle` is false (wait for more).  `utf8` tells whether
// bytes above 127 are UTF-8.  Bytes that make no key are consumed with
// `out` set to {0, 0}.
size_t decode_key(std::string_view bytes, bool input_idle, bool utf8, key_press& out);

// ---------------------------------------------------------------- files

// The Linux path for a DOS-style path: "\" and "/" both separate, "C:" maps
// to $TARVEK_DRIVE_C (else the root), and each component is found in its
// directory regardless of letter case (an exact match first).  Components
// that do not exist are kept as written.
std::string resolve_path(std::string_view dos_path);

// A directory entry as the DOS directory search gives it.
struct dir_entry {
    std::string name;     // file name as stored on disk
    uint32_t size = 0;    // bytes (clamped to 32 bits)
    uint16_t dos_date = 0;
    uint16_t dos_time = 0;
};

// Ordinary files matching a DOS wildcard pattern such as "C:\QWK\*.Q*"
// (letter case ignored; no directories, no dot-files), sorted by name.
std::vector<dir_entry> find_files(std::string_view dos_pattern);
// Whether a file name matches a DOS wildcard pattern ("*.Q*"): name and
// extension matched apart, letter case ignored.
bool dos_name_matches(std::string_view pattern, std::string_view name);
// The DOS date and time words of a modification time (seconds since the epoch, local time).
void dos_date_time(long long unix_seconds, uint16_t& dos_date, uint16_t& dos_time);

// Whether an ordinary file exists at the path.
bool file_exists(std::string_view dos_path);
// Deletes a file; false when it was not there or could not be removed.
bool delete_file(std::string_view dos_path);
// Renames a file over another, replacing it; false on failure.
bool rename_file(std::string_view from, std::string_view to);
// The current directory, as an absolute Linux path ending in "/".
std::string current_dir();
// Makes a directory current; false on failure.
bool change_dir(std::string_view dos_path);
// Whether files can be created in a directory.
bool dir_is_writable(std::string_view dos_path);
// Makes a directory and its parents when missing; false on failure.
bool make_dirs(const std::string& linux_path, unsigned mode = 0777);
// Whether anything (a file, a folder) exists at the path.
bool path_exists(std::string_view dos_path);
// The user's home folder ($HOME, else the password database's entry), or "" when unknown.
std::string home_dir();
// The running program's own file, links followed (/proc/self/exe; argv[0],
// found along PATH when it names no folder, where /proc is missing).
std::string running_program_file(std::string_view argv0);
// The per-user folder of the program's files: $XDG_DATA_HOME/tarvek/, else
// ~/.local/share/tarvek/ (not made here).
std::string user_data_dir();
// The directory the program's own files live in, for the program's file:
// the folder of that file (links followed), or the per-user data folder
// (made when missing) when that folder is a shared "bin" folder or cannot
// be written.  Ends with "/".
std::string locate_program_dir(std::string_view program_file);
// A file name made safe as a program argument: one starting with "-" gets "./" in front.
std::string file_arg(const std::string& path);
// The last component of a path: what follows its last "/" or "\\" (the whole path when it has none).
std::string base_name(std::string_view path);

// An open file, closed when it goes out of scope.  Move-only.
struct data_file {
    FILE* fp = nullptr;
    std::string path;   // the Linux path it was opened under

    data_file() = default;
    data_file(FILE* f, std::string p) : fp(f), path(std::move(p)) {}
    data_file(const data_file&) = delete;
    data_file& operator=(const data_file&) = delete;
    data_file(data_file&& other) noexcept;
    data_file& operator=(data_file&& other) noexcept;
    ~data_file();

    explicit operator bool() const { return fp != nullptr; }
};

// Opens a file by its DOS-style path with an fopen mode ("rb", "wb", "a+b", ...).
data_file open_file(std::string_view dos_path, const char* mode);
// What opening a file from outside (an unpacked member) found.
enum class outside_check { regular, missing, not_regular, too_large };
// Opens a file that came from outside for reading: never through a link, never
// waiting on a FIFO or a device, and only when it is a regular file of at
// most `limit` bytes (`out` is then the open file, else empty).
outside_check open_outside_file(std::string_view dos_path, uint64_t limit, data_file& out);
// Whether a file from outside would open (as open_outside_file), closing it again.
outside_check check_outside_file(std::string_view dos_path, uint64_t limit);
// Makes a new file for writing that nobody else made and that no link
// redirects: an entry already of that name is removed (a link itself, not
// what it points to), and the file is made afresh (O_EXCL, O_NOFOLLOW) with
// mode 0600; empty on failure.
data_file create_private_file(std::string_view dos_path);
// Closes a file; false when the close failed (data not written).
bool close_file(data_file& file);
// Reads up to `size` bytes from byte `offset` of an open file without moving
// its position, so several threads may read one file at once; the bytes read,
// fewer only at the file's end or on a read error.
size_t read_at(const data_file& file, uint64_t offset, uint8_t* out, size_t size);
// The length of an open file in bytes; 0 when it cannot be told.
uint64_t file_length(const data_file& file);

// While one lives, the thread that made it takes no signals; threads it starts
// meanwhile keep that for good, so signals reach only the program's own thread.
struct signals_held {
    alignas(8) unsigned char saved[128];   // the thread's signal mask before
    signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
    ~signals_held();
};

// ------------------------------------------------------------ safe writing
//
// Every file of the user's is replaced whole: the new file is written under
// a temporary name private to this running copy, flushed to the disk, and
// renamed over the old one.  Temporaries are named ".tarvek-PID-START-TAG",
// where PID and START (the process's start time) say which running copy owns
// them, so that those of a copy that died can be told apart and removed.

// Flushes an open file's buffered data and the file itself to the disk; false on failure.
bool sync_file(data_file& file);
// Flushes a directory's entries (new names, renames) to the disk; false on failure.
bool sync_dir(std::string_view dos_dir);
// A temporary name in the directory `dos_dir` ("" the current one)
// private to this running copy, for the purpose `tag` (letters, digits, dots).
std::string private_temp_name(std::string_view dos_dir, std::string_view tag);
// Puts a complete new file with `bytes` in place of `dos_path`: written under a
// private temporary name (for `tag`) in the same directory, flushed, closed and
// renamed over the old file; on any failure the temporary is removed and the
// old file stands as it was.  The directory itself is left for the caller to sync_dir.
bool replace_file(std::string_view dos_path, std::string_view bytes, std::string_view tag);
// Copies a file whole and flushes the copy to the disk; false when anything
// failed (a partial copy is then left for the caller to remove).
bool copy_whole_file(std::string_view source, std::string_view destination);
// Makes a new private temporary folder in `dos_dir`; its Linux path ending in "/", or "" on failure.
std::string make_private_temp_dir(std::string_view dos_dir, std::string_view tag);
// Removes a folder and everything in it (or a file), walking beneath the open
// folder: links are never followed and only the user's own entries are
// touched; false when something stayed.
bool remove_tree(const std::string& linux_path);
// Removes from a directory the temporaries (files and folders) of copies of
// the program no longer running: only the user's own entries whose names
// parse exactly as temporaries, links not followed.
void remove_stale_temps(std::string_view dos_dir);
// Reads a temporary's name ".tarvek-PID-START-TAG" (decimal numbers without
// leading zeros, PID 1 to 2^31-1, a tag of letters, digits and ".-_$"); false for any other name.
bool parse_temp_name(std::string_view name, long& pid, unsigned long long& start);
// Whether a name is a temporary of a copy of the program that has ended
// (its process is gone, or its number now belongs to a process started later).
bool owner_has_ended(std::string_view name);
// Gives `path` the permissions of the file `model`, or those of a new file when `model` is missing; false on failure.
bool match_file_mode(std::string_view model, std::string_view path);

// A lock held by this running copy on a lock file (flock), released when it goes out of scope.  Move-only.
struct file_lock {
    int fd = -1;

    file_lock() = default;
    explicit file_lock(int f) : fd(f) {}
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    file_lock(file_lock&& other) noexcept : fd(other.fd) { other.fd = -1; }
    file_lock& operator=(file_lock&& other) noexcept;
    ~file_lock();

    explicit operator bool() const { return fd >= 0; }
};

// Takes the lock named `name` (".tarvek-NAME.lock" in `dos_dir`) without
// waiting; an empty lock when another running copy holds it or the file cannot be made.
file_lock try_lock(std::string_view dos_dir, std::string_view name);

// A lock that many running copies may hold at once (shared), or one alone
// (exclusive), on a lock file as try_lock names it.  As SQLite does it with
// a database: each copy that reads holds it shared, the one that writes holds
// it exclusively.  It belongs to the open file (so both threads of a copy share
// it, and a second handle of the copy's own, see dup_lock, is the same lock).
enum class lock_mode { shared, exclusive };
// What became of asking for a lock.
enum class lock_outcome {
    taken,             // held in the mode asked for
    held_shared,       // refused: another running copy holds it shared
    held_exclusive,    // refused: another running copy holds it exclusively
    no_lock_file,      // no lock file can be made or opened (a folder that cannot be written)
};
// Takes the lock named `name` in `dos_dir` in `mode` without waiting; an
// empty lock unless `outcome` is taken.  Where the lock file cannot be made
// a shared lock is still taken on one that exists.
file_lock try_mode_lock(std::string_view dos_dir, std::string_view name, lock_mode mode, lock_outcome& outcome);
// Changes a held lock's mode without waiting; from exclusive to shared there
// is no moment in which another copy could take it exclusively.
lock_outcome change_lock_mode(const file_lock& lock, lock_mode mode);
// A second handle on the same lock (an empty one when none can be had):
// closing it gives nothing up while the first stays open.
file_lock dup_lock(const file_lock& lock);

// Writes all the bytes with write(2), past stdio (whose buffer must hold
// nothing of the file); false when any part could not be written.
bool write_whole(data_file& file, const void* bytes, size_t size);
// The same at byte `offset` of the file (pwrite(2), the file position untouched); -1: at the position.
bool write_whole_at(data_file& file, int64_t offset, const void* bytes, size_t size);
// What tells one state of a file from another: device, inode, size and modification time.
struct file_identity {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const file_identity&) const = default;
};
// The identity of the file at a path as it is now (links not followed); exists is false when there is none.
file_identity identify_file(std::string_view dos_path);
// How swapping the names of two files ended.
enum class swap_result { done, missing, unsupported, failed };
// Swaps the names of two files in one step; missing when either is gone,
// unsupported where the file system cannot.
swap_result swap_files(std::string_view a, std::string_view b);
// Gives a file a second name (a hard link); false on failure.
bool link_file(std::string_view from, std::string_view to);
// The names in a directory ("" the current one) beginning with `prefix`, hidden ones included, sorted.
std::vector<std::string> names_starting_with(std::string_view dos_dir, std::string_view prefix);

// A block of memory starting at a page boundary (the kernel copies file data
// into such blocks several times faster), zero-filled; freed with the block.  Move-only.
struct page_block {
    uint8_t* data = nullptr;
    size_t size = 0;

    page_block() = default;
    explicit page_block(size_t bytes);
    page_block(const page_block&) = delete;
    page_block& operator=(const page_block&) = delete;
    page_block(page_block&& other) noexcept : data(other.data), size(other.size) { other.data = nullptr; other.size = 0; }
    page_block& operator=(page_block&& other) noexcept;
    ~page_block();
};

// Reads a text file line by line as DOS text mode does: carriage returns are
// dropped, a Ctrl-Z byte ends the file, a last line without a line feed is
// still a line, and a line longer than the limit is cut there with the rest
// of it discarded; a NUL byte ends the line's text likewise.  Reads in large blocks.
// Bytes of the first block the reader reads (later blocks grow to 1 MiB).
constexpr size_t text_first_block_size = 64 * 1024;

// The DOS text rules for the bytes of one line, taken a piece at a time:
// the one set the line reader and the import's chunk cutter follow alike.
// A carriage return counts for nothing; a Ctrl-Z ends the file where it
// stands; a LF ends the line; a NUL ends the line's text unless NULs are
// kept; after `limit` characters the rest of the line is dropped.  Any byte
// but a CR makes a line, so a last line without LF is still one, and CRs
// alone after the last LF are none.
constexpr char dos_ctrl_z = 0x1A;

struct dos_line {
    size_t limit = 79;
    bool keep_nul = false;
    bool taking = true;     // characters still go into the line
    bool got_any = false;   // the bytes so far make a line
};

enum class dos_stop { more, line_end, file_end };

// Takes the line's characters from [p, p + n) onto `into` until the line or
// the file ends; `used` the bytes gone through, a LF counted, a Ctrl-Z not.
dos_stop take_dos_line(dos_line& line, const char* p, size_t n, std::string& into, size_t& used);

struct text_reader {
    data_file file;
    page_block buffer;            // the block read (page-aligned)
    bool direct = false;          // read with read(), past stdio
    const char* data = nullptr;   // the bytes at hand (the block's)
    size_t pos = 0;
    size_t end = 0;
    bool eof = false;             // the file (or a Ctrl-Z) has ended
    bool keep_nul = false;        // a NUL is a character of its line (else it ends the line's text)
    size_t scan = 0;              // end of the last 64-byte block scanned for line ends
    uint64_t lf_bits = 0;         // that block's LFs at or after pos (bit i: byte scan - 64 + i)
    uint64_t odd_bits = 0;        // its bytes at or after pos that need the careful path
    std::string spill;            // a line built byte by byte (one crossing a block, or with odd bytes)
};

// Whether the first line of a reader that has read nothing yet can start with
// `prefix` under the text rules, told from as few of the file's bytes as that
// takes (read apart, so the reader still starts at the first line): false
// once a byte differs or the line ends short of it, true when it matches.
bool first_line_may_start_with(const text_reader& reader, std::string_view prefix);
// Opens a text file for line reading; the reader's file is empty when it cannot be opened.
text_reader open_text_reader(std::string_view dos_path);
// Takes over an open file for line reading.
text_reader make_text_reader(data_file file);
// Reads the file's bytes after the reader's block into `into`, as far as the
// file goes (up to `size`), for a caller reading on by itself from where the
// reader stands; 0 at the end (or after a Ctrl-Z).
size_t read_text_on(text_reader& reader, char* into, size_t size);
// Reads the next line (without its line feed) into `line`, at most `limit`
// characters; false when there is no line left.
bool read_text_line(text_reader& reader, std::string& line, size_t limit = 79);
// Reads the next line as read_text_line does, without copying it: `line` points
// into the reader and stays valid until the reader's next read.
inline bool read_text_view(text_reader& reader, std::string_view& line, size_t limit = 79);
// The general case of read_text_view: lines holding a NUL, a Ctrl-Z or a CR
// not before their LF, and lines crossing the end of the bytes at hand.
bool read_text_view_careful(text_reader& reader, std::string_view& line, size_t limit);
// Scans the next 64 bytes at hand for line ends (used by read_text_view).
inline void scan_text_block(text_reader& reader);
// How many bytes from the start of a line just read can be looked at (the
// line, then whatever follows it in the reader); 0 when the line was built apart.
inline size_t text_view_room(const text_reader& reader, std::string_view line);

// Scans the 64 bytes at the reader's scan position and moves it past them:
// marks each LF and each byte that sends its line the careful way (a NUL, a
// Ctrl-Z, a CR not directly before a LF).
inline void scan_text_block(text_reader& r)
{
    const char* p = r.data + r.scan;
    uint64_t lf = 0, doubtful = 0;
#if defined(__SSE2__)
    auto bits = [](__m128i m) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))); };
    for (int i = 0; i < 4; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        lf |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << (16 * i);
        __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1a'))),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        doubtful |= bits(odd) << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
        char c = p[i];
        lf |= static_cast<uint64_t>(c == '\n') << i;
        doubtful |= static_cast<uint64_t>(c == '\0' || c == '\x1a' || c == '\r') << i;
    }
#endif
    // A NUL, Ctrl-Z or CR right before a LF is left to read_text_view, which
    // looks at that byte anyway; the block's last byte counts as before a LF
    // when the byte after the block is one.
    doubtful &= ~(lf >> 1);
    if ((doubtful >> 63) != 0 && r.end - r.scan > 64 && p[64] == '\n') doubtful &= ~(uint64_t{1} << 63);
    r.lf_bits = lf;
    r.odd_bits = doubtful;
    r.scan += 64;
}

// Most lines are plain: no NUL, no Ctrl-Z, a CR only right before the LF.
// Those are found from the marks of the scanned blocks (each byte is looked
// at once) and handed out as views; every other line goes the careful way,
// and so do the last bytes at hand, too few for a whole block.
[[gnu::always_inline]] inline bool read_text_view(text_reader& r, std::string_view& line, size_t limit)
{
    for (;;) {
        if ((r.lf_bits | r.odd_bits) != 0) {
            uint64_t first_lf = r.lf_bits & (0 - r.lf_bits);
            // An odd byte before the first LF, or no LF at all in the block.
            if ((r.odd_bits & (first_lf - 1)) != 0) return read_text_view_careful(r, line, limit);
            const char* start = r.data + r.pos;
            const char* lf = r.data + (r.scan - 64) + static_cast<size_t>(__builtin_ctzll(r.lf_bits));
            size_t n = static_cast<size_t>(lf - start);
            if (n > 0 && static_cast<unsigned char>(start[n - 1]) <= 0x1A) {
                char before = start[n - 1];
                if (before == '\0' || before == '\x1a') return read_text_view_careful(r, line, limit);
                if (before == '\r') {
                    r.lf_bits &= r.lf_bits - 1;
                    r.pos += n + 1;
                    line = std::string_view(start, n - 1 < limit ? n - 1 : limit);
                    return true;
                }
            }
            r.lf_bits &= r.lf_bits - 1;
            r.pos += n + 1;
            line = std::string_view(start, n < limit ? n : limit);
            return true;
        }
        if (r.end - r.scan < 64) return read_text_view_careful(r, line, limit);
        scan_text_block(r);
    }
}

inline size_t text_view_room(const text_reader& r, std::string_view line)
{
    // Compared as addresses: a line built apart lies in another object.
    auto at = reinterpret_cast<uintptr_t>(line.data());
    auto first = reinterpret_cast<uintptr_t>(r.data);
    if (r.data == nullptr || at < first || at > first + r.end) return 0;
    return first + r.end - at;
}

// ------------------------------------------------------- child programs

// Runs a program with its argument list (argv[0] is the program name),
// looked for in the current directory first and then along PATH, never
// through a shell; its output goes to TARVEK.LOG in the current directory.
// Returns the exit code, or a negative number when it cannot be started.
int run_program(const std::vector<std::string>& argv);
// Runs a program as run_program does, its standard output going to a new file
// `output_path` (made owner-only, never through a link; it must not exist).
int run_program_output(const std::vector<std::string>& argv, const std::string& output_path);
// Whether run_program would find a program of that name.
bool program_found(const std::string& name);

// ---------------------------------------------------------------- clock

struct local_time {
    int year = 1980;   // four digits
    int month = 1;     // 1-12
    int day = 1;       // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The local date and time now.
local_time clock_now();

// ------------------------------------------------------------ the end

enum class exit_mode { process, exception };

// Thrown instead of ending the process when tests have chosen exit_mode::exception.
struct program_ended {
    int code;
};

// Chooses whether end_process ends the process (normal) or throws program_ended (tests).
void set_exit_mode(exit_mode mode);
// The exit mode in force.
exit_mode current_exit_mode();
// Restores the terminal and ends the program with the exit code.
[[noreturn]] void end_process(int code);
// Ends the program by the signal's default action, so the parent sees how it
// ended (the terminal restored first); tests get program_ended with 128 + sig.
[[noreturn]] void end_by_signal(int sig);
// Makes a write past the file-size limit or into a closed pipe fail (SIGXFSZ, SIGPIPE ignored).
void ignore_write_signals();
// Installs the handlers that put the terminal back before any signal ends the
// program (a fault still ends it as it would without them), and ignores SIGXFSZ and SIGPIPE.
void install_signal_handlers();

// Thrown out of a key wait when Q was pressed at the notice that the terminal
// is too small for the screen (the terminal is still open, the notice up).
struct quit_received {};
// While that notice is up, asks `question` on it and gives the answer: 'y',
// 'n' or 27 (Escape); 0 when the notice is not up (ask on the screen instead).
int term_ask_on_size_notice(std::string_view question);

// Thrown out of a key wait when SIGHUP or SIGTERM has come while hangups are
// held; the terminal has already been put back.
struct hangup_received {
    int signal;
};
// From now on SIGHUP and SIGTERM do not end the program at once: they are
// acted on at the next key wait (hangup_received), the work in progress
// finishing first.  Further hangups after the first are ignored.
void hold_hangups();
// Whether the program goes on quietly after a hangup (screen in memory only, keys give Escape).
bool hangup_in_progress();
