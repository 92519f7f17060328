#include <string>
#include <vector>

#include "filedb/records.h"
#include "filedb/scan_workers.h"
#include "filedb/text_scan.h"
#include "support/test_env.h"

namespace {

constexpr size_t files = 40000;   // more chunks than slots for any number of threads

class scan_workers_test : public scratch_dir_test {
protected:
    // Every seventh file's name and every eleventh file's description hold
    // "HIT"; every thirteenth entry points at record 3 instead of its own.
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        std::string dat(files * file_record_size, '\0');
        std::string idx(files * index_entry_size, '\0');
        for (size_t k = 0; k < files; ++k) {
            file_record rec;
            rec.file_name = (k % 7 == 0 ? "HIT" : "F") + std::to_string(k);
            rec.desc_line2 = k % 11 == 0 ? "a hit" : "nothing";
            pack_file(rec, reinterpret_cast<uint8_t*>(dat.data()) + k * file_record_size);
            const int32_t offset = static_cast<int32_t>((k % 13 == 0 ? 3 : k) * file_record_size);
            pack_index({static_cast<int16_t>(k % 5), rec.file_name, offset},
                       reinterpret_cast<uint8_t*>(idx.data()) + k * index_entry_size);
        }
        write_file("W.DAT", dat);
        write_file("W.IDX", idx);
        data = open_file("W.DAT", "rb");
        index = open_file("W.IDX", "rb");
        ASSERT_TRUE(data && index);
    }

    scan_setup setup(bool names_only, size_t keep) const
    {
        scan_setup s;
        s.names_only = names_only;
        s.data = &data;
        s.index = &index;
        s.data_length = file_length(data);
        s.entries = files;
        s.search = names_only ? make_text_search("HIT", index_entry_size, {{2, 13}})
                              : make_text_search("HIT", file_record_size, {{0, 13}, {33, 43}, {77, 43}});
        s.keep = keep;
        return s;
    }

    // The entries a scan must find, in order, and their areas and offsets.
    static std::vector<std::string> expected(bool names_only)
    {
        std::vector<std::string> out;
        for (size_t k = 0; k < files; ++k) {
            const size_t record = k % 13 == 0 ? 3 : k;
            const bool hit = names_only ? k % 7 == 0 : (record % 7 == 0 || record % 11 == 0);
            if (hit)
                out.push_back(describe(k, static_cast<int16_t>(k % 5), static_cast<int32_t>(record * file_record_size)));
        }
        return out;
    }

    static std::string describe(uint64_t entry, int16_t area, int32_t offset)
    {
        return std::to_string(entry) + "/" + std::to_string(area) + "/" + std::to_string(offset);
    }

    // A found entry of chunk `chunk` as describe() gives it.
    static std::string describe(const scan_workers& w, uint64_t chunk, const found_entry& f)
    {
        return describe(chunk_start(w, chunk) + f.in_chunk, f.area, f.offset);
    }

    data_file data;
    data_file index;
};

}  // namespace

TEST_F(scan_workers_test, any_number_of_threads_gives_every_chunks_matches_in_index_order)
{
    for (bool names_only : {true, false}) {
        for (unsigned threads : {0u, 1u, 2u, 3u, scan_threads}) {
            scan_workers w;
            start_scan_workers(w, setup(names_only, files), threads);
            std::vector<std::string> got;
            for (uint64_t chunk = 0; chunk < chunk_count(w); ++chunk) {
                for (const found_entry& f : wait_for_chunk(w, chunk))
                    got.push_back(describe(w, chunk, f));
                release_chunk(w, chunk, files);
            }
            stop_scan_workers(w);
            // More chunks than slots: every slot is used again.
            EXPECT_GT(chunk_count(w), w.slots.size());
            EXPECT_EQ(got, expected(names_only)) << (names_only ? "names, " : "full, ") << threads << " threads";
        }
    }
}

TEST_F(scan_workers_test, a_chunk_lists_no_more_than_the_results_can_take_and_stopping_early_ends_the_threads)
{
    for (unsigned threads : {0u, 1u, scan_threads}) {
        scan_workers w;
        start_scan_workers(w, setup(true, 5), threads);
        const std::vector<found_entry>& first = wait_for_chunk(w, 0);
        ASSERT_EQ(first.size(), 5u);
        EXPECT_EQ(describe(w, 0, first[4]), expected(true)[4]);
        // Two more results fit: no chunk gives more, and those taken from now on
        // (all of them when the caller works them itself) no more than two.
        release_chunk(w, 0, 2);
        const size_t most = threads == 0 ? 2 : 5;
        EXPECT_LE(wait_for_chunk(w, 1).size(), most);
        release_chunk(w, 1, 0);
        EXPECT_TRUE(threads != 0 || wait_for_chunk(w, 2).empty());
        // Left with chunks unread: the workers end, and nothing waits on them.
        stop_scan_workers(w);
        EXPECT_TRUE(w.threads.empty());
    }
}

TEST_F(scan_workers_test, workers_take_no_chunk_the_finished_ones_leave_no_room_for)
{
    scan_workers w;
    start_scan_workers(w, setup(true, 5), 1);
    ASSERT_EQ(wait_for_chunk(w, 0).size(), 5u);
    // Chunk 0's five entries fill the room: the worker waits instead of
    // listing chunks that cannot be shown.
    {
        std::lock_guard<std::mutex> hold(w.lock);
        EXPECT_EQ(w.next_chunk, 1u);
    }
    // Only two of them were shown (the others' records could not be read):
    // the next chunk still gives the three the list can take.
    release_chunk(w, 0, 3);
    EXPECT_EQ(wait_for_chunk(w, 1).size(), 3u);
    release_chunk(w, 1, 0);
    stop_scan_workers(w);
}
