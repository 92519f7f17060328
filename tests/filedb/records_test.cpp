/*
 * Pins down the byte layout of the file, area and index records, then the readers that fetch those
 * records from disk. The packing tests write a record into a prefilled buffer, compare raw bytes
 * at fixed offsets and unpack it again, so an error made alike in both directions still shows. The
 * reader tests use the same pack functions to build small database files, most with a torn record
 * at the end, and expect just the whole records back. Numbers stored in each record serve as its
 * identity, which exposes skipped, repeated or misordered records.
 */
#include <cstring>

#include "filedb/records.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

std::string bytes_at(const uint8_t* p, size_t n)
{
    // The explicit length keeps NUL bytes in the string; without it a comparison would end at the
    // first zero and miss the padding behind it.
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The number k goes into the name, size, download count and both descriptions, so a record read
// from the wrong place is recognisable. For k = 2 the name is "FILE2.ZIP" padded with three blanks
// to 12 characters.
file_record sample_file(int k)
{
    file_record rec;
    rec.file_name = "FILE" + std::to_string(k) + ".ZIP";
    pad_right(rec.file_name, 12);
    rec.file_size = 1000 + k;
    rec.file_date = "050194";
    rec.last_dl_date = "311299";
    rec.downloads = static_cast<int16_t>(k);
    rec.desc_line1 = "first " + std::to_string(k);
    rec.desc_line2 = "second " + std::to_string(k);
    return rec;
}

}  // namespace

TEST(records, file_record_packs_every_field_at_its_offset)
{
    file_record rec;
    rec.file_name = "TARVEK10.ZIP";
    rec.file_size = 0x01020304;
    rec.file_date = "050194";
    rec.last_dl_date = "1112";
    rec.downloads = -2;
    rec.desc_line1 = std::string(50, 'a');   // longer than the field: cut to 42
    rec.desc_line2 = "two";
    uint8_t out[file_record_size];
    // Filling with a nonzero byte first makes any byte that packing leaves unwritten show up,
    // including the single zero bytes expected at 76 and 120.
    std::memset(out, 0xAA, sizeof out);
    pack_file(rec, out);

    EXPECT_EQ(bytes_at(out, 13), std::string("TARVEK10.ZIP\0", 13));
    // Numbers are stored low byte first, so 0x01020304 becomes 04 03 02 01, and -2 in the 16-bit
    // download count becomes FE FF.
    EXPECT_EQ(bytes_at(out + 13, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes_at(out + 17, 7), std::string("050194\0", 7));
    EXPECT_EQ(bytes_at(out + 24, 7), std::string("1112\0\0\0", 7));
    EXPECT_EQ(bytes_at(out + 31, 2), std::string("\xFE\xFF", 2));
    EXPECT_EQ(bytes_at(out + 33, 43), std::string(42, 'a') + std::string(1, '\0'));
    EXPECT_EQ(out[76], 0);
    EXPECT_EQ(bytes_at(out + 77, 43), std::string("two") + std::string(40, '\0'));
    EXPECT_EQ(out[120], 0);

    file_record back = unpack_file(out);
    EXPECT_EQ(back.file_name, rec.file_name);
    EXPECT_EQ(back.file_size, rec.file_size);
    EXPECT_EQ(back.file_date, "050194");
    EXPECT_EQ(back.last_dl_date, "1112");
    EXPECT_EQ(back.downloads, -2);
    EXPECT_EQ(back.desc_line1, std::string(42, 'a'));
    EXPECT_EQ(back.desc_line2, "two");
}

TEST(records, area_and_index_pack_at_their_offsets)
{
    area_record area;
    area.area_number = 258;
    area.area_name = std::string(40, 'N');  // cut to 34
    // 121 * 70000 is 8,470,000, too large for 16 bits, so the check at offset 37 covers all four
    // bytes of the stored offset.
    area.first_file_offset = 121 * 70000;
    area.file_count = 40000;                 // above int16: kept as unsigned
    uint8_t a[area_record_size];
    std::memset(a, 0xAA, sizeof a);
    pack_area(area, a);
    EXPECT_EQ(bytes_at(a, 2), std::string("\x02\x01", 2));
    EXPECT_EQ(bytes_at(a + 2, 35), std::string(34, 'N') + std::string(1, '\0'));
    EXPECT_EQ(get_le32(a + 37), 121u * 70000u);
    // 40000 is 0x9C40. Read back as a signed 16-bit number it would be -25536, so unpacking has to
    // widen it without a sign.
    EXPECT_EQ(bytes_at(a + 41, 2), std::string("\x40\x9C", 2));
    area_record aback = unpack_area(a);
    EXPECT_EQ(aback.area_number, 258);
    EXPECT_EQ(aback.area_name, std::string(34, 'N'));
    EXPECT_EQ(aback.first_file_offset, 121 * 70000);
    EXPECT_EQ(aback.file_count, 40000);

    index_entry idx;
    idx.area_number = 7;
    idx.file_name = "A.ZIP       ";
    idx.data_offset = 242;
    uint8_t x[index_entry_size];
    std::memset(x, 0xAA, sizeof x);
    pack_index(idx, x);
    // The literal is split after \x00 because a hex escape takes in every hex digit that follows,
    // and the "A" of the name is one. The 19 bytes are 2 for the area, 13 for the name with its
    // NUL and 4 for the offset, where 242 is F2.
    EXPECT_EQ(bytes_at(x, 19), std::string("\x07\x00" "A.ZIP       \0" "\xF2\x00\x00\x00", 19));
    index_entry xback = unpack_index(x);
    EXPECT_EQ(xback.area_number, 7);
    EXPECT_EQ(xback.file_name, idx.file_name);
    EXPECT_EQ(xback.data_offset, 242);
}

TEST(records, text_fields_stay_inside_their_width)
{
    // A damaged field without its NUL gives width - 1 bytes and reads no further.
    uint8_t field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(get_text(field, 5), "xxxx");
    // A text with an embedded NUL stops there, and the rest of the field is zero.
    uint8_t out[6];
    std::memset(out, 0xAA, sizeof out);
    // The view is given its length of 5 so that "cd" really is part of the input; built from the
    // bare literal it would end at the NUL and test nothing.
    put_text(out, sizeof out, std::string_view("ab\0cd", 5));
    EXPECT_EQ(bytes_at(out, 6), std::string("ab\0\0\0\0", 6));
    EXPECT_EQ(get_text(out, 6), "ab");
}

TEST(records, size_k_rounds_down_and_is_at_least_one)
{
    // The division by 1024 drops the fraction: 1536 gives 1, and 3000000000 gives 2929687 from
    // 2929687.5. Sizes below 1024, zero included, are raised to 1.
    struct { int32_t bytes; uint32_t k; } cases[] = {
        {0, 1}, {300, 1}, {1023, 1}, {1024, 1}, {1536, 1}, {2048, 2},
        {2147483647, 2097151}, {static_cast<int32_t>(3000000000u), 2929687}, {-1, 4194303},  // read as unsigned
    };
    for (auto c : cases) EXPECT_EQ(size_k(c.bytes), c.k) << c.bytes;
}

TEST(records, date_text_shows_month_text_only_for_1_to_12)
{
    // The stored form is day, month, year, two characters each. A month that gives no number from
    // 1 to 12 is left out along with the dashes, so "011394" shows as "0194", day and year only.
    // Leading digits decide: "1a" counts as month 1 and " 2" as month 2, while "a1" counts as
    // none. Missing parts stay empty, as in "05-Jan-".
    struct { const char* stored; const char* shown; } cases[] = {
        {"050194", "05-Jan-94"}, {"311299", "31-Dec-99"}, {"01 294", "01-Feb-94"},
        {"010094", "0194"},      {"011394", "0194"},      {"01  94", "0194"},
        {"011a94", "01-Jan-94"}, {"01a194", "0194"},      {"  06  ", "  -Jun-  "},
        {"0501", "05-Jan-"},     {"05", "05"},            {"", ""},
    };
    for (auto c : cases) EXPECT_EQ(date_text(c.stored), c.shown) << c.stored;
}

TEST(records, file_names_follow_the_id)
{
    EXPECT_EQ(area_file_name("MYBBS"), "MYBBS.ARX");
    EXPECT_EQ(data_file_name("MYBBS"), "MYBBS.DAT");
    EXPECT_EQ(index_file_name("MYBBS"), "MYBBS.IDX");
}

class record_readers : public scratch_dir_test {};

TEST_F(record_readers, truncated_files_end_at_the_last_whole_record)
{
    std::string data, index, areas;
    for (int k = 0; k < 3; ++k) {
        uint8_t f[file_record_size], x[index_entry_size], a[area_record_size];
        pack_file(sample_file(k), f);
        // Data records are 121 bytes long, so 121 * k is where record k starts in the data file.
        pack_index({static_cast<int16_t>(k + 1), "N", 121 * k}, x);
        pack_area({static_cast<int16_t>(k + 1), "Area", 0, 1}, a);
        data += bytes_at(f, sizeof f);
        index += bytes_at(x, sizeof x);
        areas += bytes_at(a, sizeof a);
    }
    // Half a record more at the end of each file.
    write_file("T.DAT", data + data.substr(0, 60));
    write_file("T.IDX", index + index.substr(0, 10));
    write_file("T.ARX", areas + areas.substr(0, 20));

    data_file d = open_file("T.DAT", "rb");
    data_file x = open_file("T.IDX", "rb");
    data_file a = open_file("T.ARX", "rb");
    ASSERT_TRUE(d && x && a);

    std::vector<index_entry> idx = read_index(x);
    ASSERT_EQ(idx.size(), 3u);
    EXPECT_EQ(idx[2].area_number, 3);
    EXPECT_EQ(idx[2].data_offset, 242);
    ASSERT_EQ(read_areas(a).size(), 3u);

    // Offset 121 is the start of record 1. Ten records are asked for, but only records 1 and 2 are
    // whole; the 60 bytes from 363 on are not returned.
    std::vector<file_record> recs = read_file_records(d, 121, 10);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].desc_line1, "first 1");
    EXPECT_EQ(recs[1].desc_line2, "second 2");
    EXPECT_EQ(read_file_records(d, 0, 2).size(), 2u);
    // A start beyond the 423 bytes of the file, or before its beginning, gives an empty list.
    EXPECT_TRUE(read_file_records(d, 121 * 5, 3).empty());
    EXPECT_TRUE(read_file_records(d, -121, 3).empty());

    file_record one;
    ASSERT_TRUE(read_file_record_at(d, 242, one));
    EXPECT_EQ(one.file_name, sample_file(2).file_name);
    EXPECT_FALSE(read_file_record_at(d, 363, one));   // only 60 bytes there
    EXPECT_FALSE(read_file_record_at(d, -1, one));
}

TEST_F(record_readers, block_reader_gives_every_record_in_order_across_blocks)
{
    std::string index;
    for (int k = 0; k < 10; ++k) {
        uint8_t x[index_entry_size];
        pack_index({static_cast<int16_t>(k), "N", 121 * k}, x);
        index += bytes_at(x, sizeof x);
    }
    // The four extra bytes are less than one 19-byte entry, so they must not be counted as an
    // eleventh.
    write_file("B.IDX", index + "junk");
    data_file x = open_file("B.IDX", "rb");
    ASSERT_TRUE(x);

    // The limit and the block size need not divide evenly: a limit of 7 with blocks of 3 is met by
    // 3, 3 and 1. A limit of 0 gives no block at all.
    struct { uint64_t max; size_t block; int expect; } cases[] = {
        {UINT64_MAX, 3, 10}, {UINT64_MAX, 10, 10}, {UINT64_MAX, 64, 10}, {7, 3, 7}, {0, 3, 0},
    };
    for (auto c : cases) {
        // All cases share one open file, and this reader is not told where to start, so the
        // position left by the previous case has to be reset.
        ASSERT_TRUE(seek_to(x, 0));
        record_block_reader reader = make_block_reader(x, index_entry_size, c.max, c.block);
        const uint8_t* data = nullptr;
        size_t count = 0;
        int next = 0;
        while (read_block(reader, data, count)) {
            ASSERT_LE(count, c.block);
            for (size_t i = 0; i < count; ++i, ++next)
                EXPECT_EQ(unpack_index(data + i * index_entry_size).data_offset, 121 * next);
        }
        EXPECT_EQ(next, c.expect) << "block " << c.block << " max " << c.max;
        EXPECT_FALSE(read_block(reader, data, count));
    }
}

TEST_F(record_readers, block_reader_reads_whole_units_and_joins_records_cut_between_reads)
{
    // 1,000 entries make 19,000 bytes: reads of 4 KiB cut records apart.
    std::string index;
    for (int k = 0; k < 1000; ++k) {
        uint8_t x[index_entry_size];
        // The offset field holds the plain entry number here, not a place in a data file, so each
        // entry can be checked against its position.
        pack_index({static_cast<int16_t>(k), "N", k}, x);
        index += bytes_at(x, sizeof x);
    }
    write_file("B.IDX", index + "partial");
    write_file("E.IDX", "");
    data_file x = open_file("B.IDX", "rb");
    data_file empty = open_file("E.IDX", "rb");
    ASSERT_TRUE(x && empty);

    // Entry 215 covers bytes 4085 to 4103 and so lies across the 4096 boundary, which makes it the
    // single-record case for joining two reads. Starting at entry 1000 leaves only the seven bytes
    // of "partial", and entry 5000 lies far past the end; both give nothing.
    struct { uint64_t first; uint64_t max; size_t block; int expect; } cases[] = {
        {0, UINT64_MAX, 8192, 1000}, {0, UINT64_MAX, 3, 1000}, {5, UINT64_MAX, 200, 995},
        {300, 400, 1000, 400},      // starts inside the second unit of 4 KiB
        {215, 1, 1, 1}, {999, UINT64_MAX, 64, 1}, {1000, UINT64_MAX, 64, 0}, {5000, 3, 64, 0},
    };
    for (auto c : cases) {
        record_block_reader reader =
            make_block_reader_at(x, c.first * index_entry_size, index_entry_size, c.max, c.block);
        // Both the buffer's address and the size of each read must be multiples of the read unit,
        // even when a block is just one 19-byte record.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(reader.buffer.data) % read_unit, 0u);
        EXPECT_EQ(reader.read_size % read_unit, 0u);
        const uint8_t* data = nullptr;
        size_t count = 0;
        // Counting starts at the first entry asked for, so a reader that began at the boundary of
        // its read unit instead would fail on its first record.
        int next = static_cast<int>(c.first);
        while (read_block(reader, data, count)) {
            ASSERT_LE(count, c.block);
            for (size_t i = 0; i < count; ++i, ++next)
                ASSERT_EQ(unpack_index(data + i * index_entry_size).data_offset, next) << "from " << c.first;
        }
        EXPECT_EQ(next - static_cast<int>(c.first), c.expect) << "from " << c.first << " block " << c.block;
        EXPECT_FALSE(read_block(reader, data, count));

        // Moved back to the start, the same reader gives the file again.
        restart_block_reader(reader, 0, 2);
        if (c.expect > 0) {
            ASSERT_TRUE(read_block(reader, data, count));
            // Entry 0 holds 0, so a reader still placed at entry 215 or 300 would be caught here.
            EXPECT_EQ(unpack_index(data).data_offset, 0);
        }
    }

    // An empty file and a closed one give nothing.
    const uint8_t* data = nullptr;
    size_t count = 0;
    record_block_reader reader = make_block_reader_at(empty, 0, index_entry_size);
    EXPECT_FALSE(read_block(reader, data, count));
    data_file closed;
    reader = make_block_reader_at(closed, 0, index_entry_size);
    EXPECT_FALSE(read_block(reader, data, count));
    // Neither failed read may touch the caller's pointer, which still has its initial null.
    EXPECT_EQ(data, nullptr);
}
