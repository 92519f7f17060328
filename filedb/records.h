// The three database files of a BBS: areas (id.ARX), file records (id.DAT)
// and the index (id.IDX), packed and unpacked field by field, and their readers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

inline constexpr size_t area_record_size = 43;
inline constexpr size_t file_record_size = 121;
inline constexpr size_t index_entry_size = 19;

// Byte offsets and widths of the fields of the three records.
namespace record_layout {

// area_record layout.
constexpr size_t area_number_at = 0;
constexpr size_t area_name_at = 2;
constexpr size_t area_name_width = 35;
constexpr size_t area_first_offset_at = 37;
constexpr size_t area_file_count_at = 41;
static_assert(area_file_count_at + 2 == area_record_size);
static_assert(area_name_at + area_name_width == area_first_offset_at);

// file_record layout.
constexpr size_t file_name_at = 0;
constexpr size_t file_name_width = 13;
constexpr size_t file_size_at = 13;
constexpr size_t file_date_at = 17;
constexpr size_t date_width = 7;
constexpr size_t last_dl_date_at = 24;
constexpr size_t downloads_at = 31;
constexpr size_t desc_line1_at = 33;
constexpr size_t desc_width = 43;
constexpr size_t reserved1_at = 76;
constexpr size_t desc_line2_at = 77;
constexpr size_t reserved2_at = 120;
static_assert(file_name_at + file_name_width == file_size_at);
static_assert(file_size_at + 4 == file_date_at);
static_assert(file_date_at + date_width == last_dl_date_at);
static_assert(last_dl_date_at + date_width == downloads_at);
static_assert(downloads_at + 2 == desc_line1_at);
static_assert(desc_line1_at + desc_width == reserved1_at);
static_assert(reserved1_at + 1 == desc_line2_at);
static_assert(desc_line2_at + desc_width == reserved2_at);
static_assert(reserved2_at + 1 == file_record_size);

// index_entry layout.
constexpr size_t index_area_at = 0;
constexpr size_t index_name_at = 2;
constexpr size_t index_offset_at = 15;
static_assert(index_name_at + file_name_width == index_offset_at);
static_assert(index_offset_at + 4 == index_entry_size);

}  // namespace record_layout

struct area_record {
    int16_t area_number = 0;
    std::string area_name;          // at most 34 characters
    int32_t first_file_offset = 0;  // byte offset in the data file
    uint16_t file_count = 0;        // stored as int16, read as unsigned
};

struct file_record {
    std::string file_name;          // 12 characters as listed (blank-padded)
    int32_t file_size = 0;
    std::string file_date;          // 6 characters ddmmyy, or fewer
    std::string last_dl_date;       // 6 characters ddmmyy, or fewer
    int16_t downloads = 0;
    std::string desc_line1;         // at most 42 characters
    std::string desc_line2;         // at most 42 characters
};

struct index_entry {
    int16_t area_number = 0;
    std::string file_name;          // the same 12 characters as the record's
    int32_t data_offset = 0;        // 121 times the record's position
};

// Little-endian field helpers (inline: the import packs millions of fields),
// written out byte by byte, no loop, so that the compiler makes each one a
// single load or store on a little-endian processor.
inline void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t get_le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t get_le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint64_t get_le64(const uint8_t* p)
{
    return uint64_t{get_le32(p)} | uint64_t{get_le32(p + 4)} << 32;
}
// Writes a text into a fixed field: at most width - 1 bytes, then NUL, zero-filled.
void put_text(uint8_t* p, size_t width, std::string_view text);
// Reads a NUL-terminated text from a fixed field (never past its width).
std::string get_text(const uint8_t* p, size_t width);

// Packs and unpacks one record of each file.
void pack_area(const area_record& rec, uint8_t* out);
area_record unpack_area(const uint8_t* in);
void pack_file(const file_record& rec, uint8_t* out);
file_record unpack_file(const uint8_t* in);
void pack_index(const index_entry& rec, uint8_t* out);
index_entry unpack_index(const uint8_t* in);

// The database's file names: id + ".ARX", ".DAT", ".IDX".
std::string area_file_name(std::string_view id);
std::string data_file_name(std::string_view id);
std::string index_file_name(std::string_view id);
// The index file the last import replaced, kept beside the database: id + ".PRV".
std::string previous_index_file_name(std::string_view id);

// A file's size as shown: bytes / 1024 rounded down, at least 1.
uint32_t size_k(int32_t file_size);
// A stored six-character date as shown, 050194 -> 05-Jan-94.
std::string date_text(std::string_view stored);

// Reads every area record of an open area file from its start; stops at a short read.
std::vector<area_record> read_areas(data_file& file);
// Reads up to `count` file records from `offset` of an open data file; stops at a short read.
std::vector<file_record> read_file_records(data_file& file, int32_t offset, uint32_t count);
// Reads the one file record at `offset`; false when it is not wholly there.
bool read_file_record_at(data_file& file, int32_t offset, file_record& out);
// Reads every index entry of an open index file from its start; stops at a short read.
std::vector<index_entry> read_index(data_file& file);

// Reads the fixed-size records of an open file in large blocks, for scans over
// many records: each block is a run of whole records as raw bytes, to be
// unpacked with unpack_area / unpack_file / unpack_index.  A partial record at
// the end of the file (a damaged file) is never given.  The file is read at
// offsets and in sizes that are multiples of 4 KiB, into a page-aligned block
// whose first page keeps the start of a record cut by the previous read; the
// file's own position is neither used nor moved, so several readers (in
// several threads) may read one file.
struct record_block_reader {
    const data_file* file = nullptr;
    size_t record_size = 0;
    uint64_t remaining = 0;         // records still wanted
    size_t block_records = 0;       // most records one block gives
    page_block buffer;              // `headroom` bytes, then the bytes of one read
    size_t headroom = 0;            // a multiple of 4 KiB, at least one record
    size_t read_size = 0;           // a multiple of 4 KiB
    uint64_t next_read = 0;         // file offset of the next read (a multiple of 4 KiB)
    size_t start = 0;               // the next record's first byte in `buffer`
    size_t end = 0;                 // the end of the bytes read in `buffer`
    size_t skip = 0;                // bytes of the next read that come before the first record
    bool file_ended = false;        // a read has come back short
    bool done = false;              // the file has ended or the wanted records were given
};

// Records per block by default (121-byte records make about 1 MiB).
inline constexpr size_t block_reader_records = 8192;
// The unit of every read: offsets and sizes are multiples of it.
inline constexpr size_t read_unit = 4096;

// Starts reading records of `record_size` bytes from the file's current position,
// at most `max_records` of them, `block_records` per block.
record_block_reader make_block_reader(data_file& file, size_t record_size,
                                      uint64_t max_records = UINT64_MAX,
                                      size_t block_records = block_reader_records);
// Starts reading records of `record_size` bytes from byte `offset` of the file.
record_block_reader make_block_reader_at(const data_file& file, uint64_t offset, size_t record_size,
                                         uint64_t max_records = UINT64_MAX,
                                         size_t block_records = block_reader_records);
// Moves a reader to byte `offset` for at most `max_records` more records, keeping its block.
void restart_block_reader(record_block_reader& reader, uint64_t offset, uint64_t max_records);
// Gives the next block: `data` points at `count` whole records; false when none is left.
bool read_block(record_block_reader& reader, const uint8_t*& data, size_t& count);
// Moves an open file to a byte offset for reading; false when the offset is negative or the seek fails.
bool seek_to(data_file& file, int64_t offset);
