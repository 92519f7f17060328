#include <cstring>
#include <stdexcept>

#include "control/run_state.h"
#include "filedb/details.h"
#include "filedb/records.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

class damaged_details : public scratch_dir_test {
protected:
    // A data file of two records (B.ZIP is the second) and half of a third,
    // and an index whose second entry, B.ZIP's, points at `offset`.  The
    // index ends in half an entry naming C.ZIP.
    void write_database(int64_t offset)
    {
        std::string data(2 * file_record_size, '\0');
        for (int k = 0; k < 2; ++k) {
            file_record rec;
            rec.file_name = k == 0 ? "A.ZIP       " : "B.ZIP       ";
            rec.file_size = 5000;
            rec.file_date = "010194";
            rec.desc_line1 = "record " + std::to_string(k);
            pack_file(rec, reinterpret_cast<uint8_t*>(data.data()) + k * file_record_size);
        }
        write_file("TESTBBS.DAT", data + data.substr(0, 50));
        std::string index(3 * index_entry_size, '\0');
        uint8_t* x = reinterpret_cast<uint8_t*>(index.data());
        pack_index({1, "A.ZIP       ", 0}, x);
        pack_index({1, "B.ZIP       ", static_cast<int32_t>(offset)}, x + index_entry_size);
        pack_index({1, "C.ZIP       ", 0}, x + 2 * index_entry_size);
        write_file("TESTBBS.IDX", index.substr(0, 2 * index_entry_size + 10));
        run.database_id = "TESTBBS";
    }
};

}  // namespace

TEST_F(damaged_details, an_entry_pointing_outside_the_data_file_shows_only_the_index_name)
{
    struct offset_case {
        int64_t offset;
        const char* size_shown;   // the size cell: "4k" from a whole record, blank when none is read
    } cases[] = {
        {static_cast<int64_t>(file_record_size), "4k"},
        {2 * static_cast<int64_t>(file_record_size), "  "},   // the partial last record
        {100 * static_cast<int64_t>(file_record_size), "  "},
        {-1, "  "},
        {INT32_MIN, "  "},
        {0x7FFFFFFF, "  "},
    };
    for (const offset_case& c : cases) {
        reset_test_state();
        write_database(c.offset);
        push_keys({key_enter});   // the key that closes the box
        show_found_file_details("   1 B.ZIP             4k 01-Jan-94 record 1");
        EXPECT_EQ(term_pending_keys(), 0u);
        EXPECT_EQ(screen_text(10, 30, 12), "B.ZIP       ") << c.offset;
        EXPECT_EQ(screen_text(11, 30, 2), c.size_shown) << c.offset;
    }

    // The half entry at the end of the index is not read: C.ZIP is not
    // there.  The message waits for a key; with none queued the test stops there.
    reset_test_state();
    write_database(0);
    EXPECT_THROW(show_found_file_details("   1 C.ZIP             4k 01-Jan-94 record 0"), std::runtime_error);
    EXPECT_NE(screen_text(12).find("This file is not in the database any more."), std::string::npos);
}
