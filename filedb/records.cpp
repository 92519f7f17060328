// The three database files: field-by-field packing of their fixed records
// and the readers that take them back in large blocks.
#include "filedb/records.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace record_layout;

uint64_t round_up(uint64_t n, uint64_t unit)
{
    // A multiple of the unit stays as it is and anything else goes up to the next one: with unit
    // 4096, 5000 gives 9095 / 4096 = 2 units, so 8192. The unit must not be 0.
    return (n + unit - 1) / unit * unit;
}

// Reads a whole file's records of one kind from its current position.
template <typename record, typename unpacker>
std::vector<record> read_all(data_file& file, size_t record_size, uint64_t max_records, unpacker unpack)
{
    std::vector<record> out;
    // Reading begins wherever the file stands now, so callers seek first. A file already at its
    // end gives an empty list.
    record_block_reader reader = make_block_reader(file, record_size, max_records);
    const uint8_t* data = nullptr;
    size_t count = 0;
    while (read_block(reader, data, count)) {
        // Each record is unpacked into strings of its own at once, because the block's bytes may
        // be overwritten by the next read_block.
        for (size_t i = 0; i < count; ++i) out.push_back(unpack(data + i * record_size));
    }
    return out;
}

}  // namespace

void put_text(uint8_t* p, size_t width, std::string_view text)
{
    // With width 0 there is no room even for the NUL, and width - 1 below would wrap to a huge
    // number.
    if (width == 0) return;
    // A text stops at its own NUL, as a C string would.
    size_t n = std::min({text.size(), width - 1, text.find('\0')});
    std::memcpy(p, text.data(), n);
    // n is at most width - 1, so at least one zero is written, and no old bytes of the buffer are
    // left in the record: "AB" in a field of 7 is followed by five zeros.
    std::memset(p + n, 0, width - n);
}

std::string get_text(const uint8_t* p, size_t width)
{
    // A damaged field without its NUL gives its first width - 1 bytes, so a
    // text is never longer than the field's stated maximum.
    if (width == 0) return {};
    // The last byte need not be searched, since a NUL found there would give the same length:
    // "050194" in a field of 7 has none in its first 6 bytes, so n is 6.
    const void* nul = std::memchr(p, 0, width - 1);
    size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : width - 1;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void pack_area(const area_record& rec, uint8_t* out)
{
    // The cast keeps the sign's bits, so -1 is stored as FF FF and unpack_area turns it back into
    // -1.
    put_le16(out + area_number_at, static_cast<uint16_t>(rec.area_number));
    put_text(out + area_name_at, area_name_width, rec.area_name);
    put_le32(out + area_first_offset_at, static_cast<uint32_t>(rec.first_file_offset));
    put_le16(out + area_file_count_at, rec.file_count);
}

area_record unpack_area(const uint8_t* in)
{
    area_record rec;
    rec.area_number = static_cast<int16_t>(get_le16(in + area_number_at));
    rec.area_name = get_text(in + area_name_at, area_name_width);
    rec.first_file_offset = static_cast<int32_t>(get_le32(in + area_first_offset_at));
    rec.file_count = get_le16(in + area_file_count_at);
    return rec;
}

void pack_file(const file_record& rec, uint8_t* out)
{
    put_text(out + file_name_at, file_name_width, rec.file_name);
    put_le32(out + file_size_at, static_cast<uint32_t>(rec.file_size));
    put_text(out + file_date_at, date_width, rec.file_date);
    put_text(out + last_dl_date_at, date_width, rec.last_dl_date);
    put_le16(out + downloads_at, static_cast<uint16_t>(rec.downloads));
    put_text(out + desc_line1_at, desc_width, rec.desc_line1);
    // No field covers the two reserved bytes, so they are set here; otherwise the record would
    // keep whatever the buffer held. unpack_file skips them.
    out[reserved1_at] = 0;
    put_text(out + desc_line2_at, desc_width, rec.desc_line2);
    out[reserved2_at] = 0;
}

file_record unpack_file(const uint8_t* in)
{
    file_record rec;
    rec.file_name = get_text(in + file_name_at, file_name_width);
    rec.file_size = static_cast<int32_t>(get_le32(in + file_size_at));
    rec.file_date = get_text(in + file_date_at, date_width);
    rec.last_dl_date = get_text(in + last_dl_date_at, date_width);
    rec.downloads = static_cast<int16_t>(get_le16(in + downloads_at));
    rec.desc_line1 = get_text(in + desc_line1_at, desc_width);
    rec.desc_line2 = get_text(in + desc_line2_at, desc_width);
    return rec;
}

void pack_index(const index_entry& rec, uint8_t* out)
{
    put_le16(out + index_area_at, static_cast<uint16_t>(rec.area_number));
    put_text(out + index_name_at, file_name_width, rec.file_name);
    // The offset must match where the file record really lies in the data file, as readers go by
    // it alone: the third record is at 242.
    put_le32(out + index_offset_at, static_cast<uint32_t>(rec.data_offset));
}

index_entry unpack_index(const uint8_t* in)
{
    index_entry rec;
    rec.area_number = static_cast<int16_t>(get_le16(in + index_area_at));
    rec.file_name = get_text(in + index_name_at, file_name_width);
    rec.data_offset = static_cast<int32_t>(get_le32(in + index_offset_at));
    return rec;
}

std::string area_file_name(std::string_view id)
{
    return std::string(id) + ".ARX";
}

std::string data_file_name(std::string_view id)
{
    return std::string(id) + ".DAT";
}

std::string index_file_name(std::string_view id)
{
    return std::string(id) + ".IDX";
}

std::string previous_index_file_name(std::string_view id)
{
    return std::string(id) + ".PRV";
}

uint32_t size_k(int32_t file_size)
{
    // Taken as unsigned, a stored size with its top bit set shows as 2 GiB or more instead of as a
    // negative number.
    uint32_t k = static_cast<uint32_t>(file_size) / 1024;
    return k == 0 ? 1 : k;
}

std::string date_text(std::string_view stored)
{
    static const char* const months[12] = {"-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-",
                                           "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"};
    // Cuts at a NUL or after six characters, whichever comes first; find gives npos without a NUL,
    // so min then picks 6.
    stored = stored.substr(0, std::min(stored.find('\0'), size_t{6}));
    // The length is tested first because substr throws when its start lies beyond the text's end.
    std::string_view month_chars = stored.size() > 2 ? stored.substr(2, 2) : std::string_view{};
    size_t i = 0;
    while (i < month_chars.size() && month_chars[i] == ' ') ++i;
    int month = 0;
    // At most two digits are read, so month stays below 100. Reading stops at the first other
    // character: " 1" and "1 " both give 1, "xx" gives 0.
    for (; i < month_chars.size() && month_chars[i] >= '0' && month_chars[i] <= '9'; ++i)
        month = month * 10 + (month_chars[i] - '0');

    std::string out(stored.substr(0, 2));
    // A month outside 1 to 12 is left out with its dashes, so 051394 shows as 0594.
    if (month >= 1 && month <= 12) out += months[month - 1];
    if (stored.size() > 4) out += stored.substr(4, 2);
    return out;
}

record_block_reader make_block_reader(data_file& file, size_t record_size, uint64_t max_records,
                                      size_t block_records)
{
    const long at = file ? std::ftell(file.fp) : -1;
    if (at < 0) {
        // A reader that is done from the start makes read_block return false at once, so a failed
        // ftell looks like an empty file to the caller.
        record_block_reader reader;
        reader.done = true;
        return reader;
    }
    return make_block_reader_at(file, static_cast<uint64_t>(at), record_size, max_records, block_records);
}

record_block_reader make_block_reader_at(const data_file& file, uint64_t offset, size_t record_size,
                                         uint64_t max_records, size_t block_records)
{
    record_block_reader reader;
    // Only a pointer is kept, so the file must outlive the reader and stay at the same address.
    reader.file = &file;
    reader.record_size = record_size;
    // A block of 0 records would make read_block return true with count 0 again and again, without
    // moving on.
    reader.block_records = std::max<size_t>(block_records, 1);
    const uint64_t length = file ? file_length(file) : 0;
    if (!file || record_size == 0 || max_records == 0 || offset >= length) {
        reader.done = true;
        return reader;
    }
    // One read holds a block of records, but no more than the records wanted
    // that the file can hold from `offset`, rounded out to whole units.
    const uint64_t wanted = std::min<uint64_t>(max_records, (length - offset) / record_size + 1);
    // For 8192 records of 121 bytes this is 991232 bytes, exactly 242 units. Starting 100 bytes
    // into a unit makes the read 243 units, so the block still fits after the skipped bytes.
    const uint64_t block_bytes = std::min<uint64_t>(reader.block_records, wanted) * record_size;
    reader.read_size = static_cast<size_t>(round_up(offset % read_unit + block_bytes, read_unit));
    // What is carried over between reads is always less than one record, so this much room before
    // the read area is enough.
    reader.headroom = static_cast<size_t>(round_up(record_size, read_unit));
    reader.buffer = page_block(reader.headroom + reader.read_size);
    restart_block_reader(reader, offset, max_records);
    return reader;
}

void restart_block_reader(record_block_reader& reader, uint64_t offset, uint64_t max_records)
{
    reader.remaining = max_records;
    // Reads start on a unit's boundary, and skip drops what lies before the wanted byte: offset
    // 121000 reads from 118784 and skips 2216 bytes.
    reader.next_read = offset - offset % read_unit;
    reader.skip = static_cast<size_t>(offset % read_unit);
    // Start and end meet, so the buffer counts as empty and nothing from the former place is given
    // out.
    reader.start = reader.end = reader.headroom;
    reader.file_ended = false;
    // Worked out anew, so a reader that had finished can be used again, unless it was made without
    // a buffer.
    reader.done = reader.file == nullptr || !*reader.file || reader.record_size == 0 || max_records == 0 ||
                  reader.buffer.data == nullptr;
}

bool read_block(record_block_reader& reader, const uint8_t*& data, size_t& count)
{
    data = nullptr;
    count = 0;
    const size_t size = reader.record_size;
    while (!reader.done) {
        const size_t held = reader.end - reader.start;
        if (held >= size) {
            // Whole records only. The bytes stay in the buffer, so the caller must be done with
            // them before the next read_block or restart on this reader.
            count = static_cast<size_t>(std::min<uint64_t>({held / size, reader.remaining, reader.block_records}));
            data = reader.buffer.data + reader.start;
            reader.start += count * size;
            reader.remaining -= count;
            // Set along with the last block, so the next call returns false without another read.
            reader.done = reader.remaining == 0;
            return true;
        }
        if (reader.file_ended) {
            reader.done = true;   // a partial record at the end is never given
            break;
        }
        // The start of a record cut by the previous read goes just before the
        // read area, where the next read continues it.
        uint8_t* const area = reader.buffer.data + reader.headroom;
        if (held > 0)
            std::memmove(area - held, reader.buffer.data + reader.start, held);
        // Reached only with less than one record held. With 121-byte records, a first read of 4096
        // bytes gives 33 records and leaves 103 bytes; this read brings the other 18.
        const size_t got = read_at(*reader.file, reader.next_read, area, reader.read_size);
        // A short read counts as the end, but the bytes it did bring are still given out as far as
        // they make whole records.
        reader.file_ended = got < reader.read_size;
        reader.next_read += got;
        const size_t dropped = std::min(reader.skip, got);
        reader.skip -= dropped;
        // Carried bytes and skipped bytes never meet: skip applies to the first read after a
        // restart, when nothing is held.
        reader.start = reader.headroom - held + dropped;
        reader.end = reader.headroom + got;
    }
    return false;
}

bool seek_to(data_file& file, int64_t offset)
{
    if (!file || offset < 0) return false;
    return std::fseek(file.fp, static_cast<long>(offset), SEEK_SET) == 0;
}

std::vector<area_record> read_areas(data_file& file)
{
    // read_all starts at the file's current position, so an earlier read or seek would otherwise
    // make it miss the first areas.
    if (!seek_to(file, 0)) return {};
    return read_all<area_record>(file, area_record_size, UINT64_MAX, unpack_area);
}

std::vector<file_record> read_file_records(data_file& file, int32_t offset, uint32_t count)
{
    // A negative offset fails in seek_to and gives an empty list too. The list may be shorter than
    // count when the file ends early.
    if (count == 0 || !seek_to(file, offset)) return {};
    return read_all<file_record>(file, file_record_size, count, unpack_file);
}

bool read_file_record_at(data_file& file, int32_t offset, file_record& out)
{
    // Only a record wholly inside the file is read.
    uint8_t buf[file_record_size];
    // The sign is tested before the cast, which would turn -1 into a huge offset. On failure `out`
    // is left as it was.
    if (offset < 0 || read_at(file, static_cast<uint64_t>(offset), buf, sizeof buf) != sizeof buf) return false;
    out = unpack_file(buf);
    return true;
}

std::vector<index_entry> read_index(data_file& file)
{
    if (!seek_to(file, 0)) return {};
    return read_all<index_entry>(file, index_entry_size, UINT64_MAX, unpack_index);
}
