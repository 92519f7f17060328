// The search scans' worker threads: the chunks of the index, the ring of
// slots their found entries wait in, and the work on one chunk.
#include "filedb/scan_workers.h"

#include <algorithm>
#include <system_error>

#include "platform/threads.h"

namespace {

using namespace record_layout;

// Slots per thread, and beyond: how far the workers may run ahead of the
// caller.  A chunk's time varies (a worker put off its core, the memory shared
// with other work), and the caller takes chunks in order: with three slots a
// thread, one chunk taking three times as long as the others holds none of
// them up.
constexpr size_t slots_per_thread = 3;
constexpr size_t spare_slots = 2;
// Entries per chunk: enough chunks for every thread to have several, within these bounds.
constexpr uint64_t smallest_chunk = 1024;
constexpr uint64_t largest_chunk = 16384;
static_assert(largest_chunk <= UINT16_MAX + 1, "a place in a chunk fits found_entry::in_chunk");
constexpr uint64_t chunks_per_thread = 8;
static_assert(chunks_per_thread > slots_per_thread + spare_slots, "the slots hold a part of the index, not all of it");
// Records per block: reads of 32 KiB from the index and 64 KiB from the data file.
constexpr size_t index_block_records = 32 * 1024 / index_entry_size;
constexpr size_t data_block_records = 64 * 1024 / file_record_size;

// Calls `take` for each set bit from `from` to `to` (not included), in order.
template <typename taker>
void for_each_set_bit(const std::vector<uint64_t>& bits, uint64_t from, uint64_t to, taker take)
{
    for (uint64_t word = from / 64; word * 64 < to; ++word) {
        uint64_t set = bits[word];
        if (word * 64 < from)
            set &= ~uint64_t{0} << (from - word * 64);
        while (set != 0) {
            const uint64_t bit = word * 64 + static_cast<uint64_t>(__builtin_ctzll(set));
            if (bit >= to)
                return;
            take(bit);
            set &= set - 1;
        }
    }
}

// Bits `from` to `from + n` (n at most 64) of `bits`, as bits 0 to n - 1.
uint64_t marks_at(const std::vector<uint64_t>& bits, uint64_t from, size_t n)
{
    const size_t word = static_cast<size_t>(from / 64);
    const unsigned shift = static_cast<unsigned>(from % 64);
    uint64_t marks = bits[word] >> shift;
    if (shift != 0 && word + 1 < bits.size())
        marks |= bits[word + 1] << (64 - shift);
    return n < 64 ? marks & ((uint64_t{1} << n) - 1) : marks;
}

int32_t entry_offset(const uint8_t* entry)
{
    return static_cast<int32_t>(get_le32(entry + index_offset_at));
}

// Whether the data file holds the whole record at `offset`.
bool record_inside(const scan_setup& s, int32_t offset)
{
    return offset >= 0 && static_cast<uint64_t>(offset) + file_record_size <= s.data_length;
}

// Lists the entry at `in_chunk` of its chunk as found.
void take_entry(std::vector<found_entry>& found, uint64_t in_chunk, const uint8_t* entry)
{
    found.push_back({static_cast<uint16_t>(in_chunk), static_cast<int16_t>(get_le16(entry + index_area_at)),
                     entry_offset(entry)});
}

void make_readers(const scan_setup& s, scan_worker_state& st)
{
    st.index_reader = make_block_reader_at(*s.index, 0, index_entry_size, s.chunk_entries, index_block_records);
    if (!s.names_only)
        st.data_reader = make_block_reader_at(*s.data, 0, file_record_size, s.chunk_entries, data_block_records);
    st.ready = true;
}

// Names only: the entries whose names hold the text, and whose records are in the data file.
void names_chunk(const scan_setup& s, scan_worker_state& st, uint64_t first, uint64_t entries, size_t keep,
                 std::vector<found_entry>& found, const std::atomic<bool>& stop)
{
    restart_block_reader(st.index_reader, first * index_entry_size, entries);
    const uint8_t* block = nullptr;
    size_t count = 0;
    uint64_t at = 0;
    while (found.size() < keep && !stop.load(std::memory_order_relaxed) &&
           read_block(st.index_reader, block, count)) {
        mark_matching_records(s.search, block, count, st.bits.data(), at);
        for_each_set_bit(st.bits, at, at + count, [&](uint64_t bit) {
            const uint8_t* entry = block + (bit - at) * index_entry_size;
            if (found.size() < keep && record_inside(s, entry_offset(entry)))
                take_entry(found, bit, entry);
        });
        at += count;
    }
}

// Whether the record at `offset`, away from its entry's own place, holds the text.
bool record_away_matches(const scan_setup& s, scan_worker_state& st, int32_t offset)
{
    if (offset == st.last_offset)
        return st.last_matched;
    uint8_t record[file_record_size];
    st.last_offset = offset;
    st.last_matched = read_at(*s.data, static_cast<uint64_t>(offset), record, sizeof record) == sizeof record &&
                      record_holds_text(s.search, record);
    return st.last_matched;
}

// Full text: the data records of the chunk's numbers are looked through in
// blocks; an entry pointing at its own record takes that record's answer,
// any other entry pointing inside the data file has its record read alone.
void full_text_chunk(const scan_setup& s, scan_worker_state& st, uint64_t first, uint64_t entries, size_t keep,
                     std::vector<found_entry>& found, const std::atomic<bool>& stop)
{
    const uint64_t data_records = s.data_length / file_record_size;
    const uint64_t own_records = first < data_records ? std::min(entries, data_records - first) : 0;
    const uint8_t* block = nullptr;
    size_t count = 0;
    if (own_records > 0) {
        restart_block_reader(st.data_reader, first * file_record_size, own_records);
        uint64_t at = 0;
        while (!stop.load(std::memory_order_relaxed) && read_block(st.data_reader, block, count)) {
            mark_matching_records(s.search, block, count, st.bits.data(), at);
            at += count;
        }
    }
    restart_block_reader(st.index_reader, first * index_entry_size, entries);
    uint64_t at = 0;
    while (found.size() < keep && !stop.load(std::memory_order_relaxed) &&
           read_block(st.index_reader, block, count)) {
        // Up to 64 entries at a time: only the marked ones at their own record
        // and those pointing elsewhere are looked at, in order.
        for (size_t group = 0; group < count && found.size() < keep; group += 64) {
            const size_t n = std::min<size_t>(64, count - group);
            const uint8_t* const group_entries = block + group * index_entry_size;
            const uint64_t from = at + group;
            // Those at their own record (and a record the data file holds whole) are 0 bits.
            const uint64_t records_left = own_records > from ? own_records - from : 0;
            const size_t own_here = static_cast<size_t>(std::min<uint64_t>(n, records_left));
            uint64_t away = own_here < 64 ? ~uint64_t{0} << own_here : 0;
            int64_t own = static_cast<int64_t>((first + from) * file_record_size);
            for (size_t i = 0; i < own_here; ++i, own += file_record_size)
                away |= uint64_t{entry_offset(group_entries + i * index_entry_size) != own} << i;
            if (n < 64)
                away &= (uint64_t{1} << n) - 1;
            for (uint64_t look = marks_at(st.bits, from, n) | away; look != 0 && found.size() < keep;
                 look &= look - 1) {
                const size_t i = static_cast<size_t>(__builtin_ctzll(look));
                const uint8_t* entry = group_entries + i * index_entry_size;
                if ((away >> i) & 1) {
                    const int32_t offset = entry_offset(entry);
                    if (!record_inside(s, offset) || !record_away_matches(s, st, offset))
                        continue;
                }
                take_entry(found, from + i, entry);
            }
        }
        at += count;
    }
}

void work_chunk(const scan_workers& w, scan_worker_state& st, uint64_t chunk, std::vector<found_entry>& found)
{
    const scan_setup& s = w.setup;
    found.clear();
    if (!st.ready)
        make_readers(s, st);
    const uint64_t first = chunk * s.chunk_entries;
    const uint64_t entries = std::min<uint64_t>(s.chunk_entries, s.entries - first);
    // The results list has at most this room left when the chunk's turn comes.
    const size_t keep = std::min(s.keep, w.room.load(std::memory_order_relaxed));
    if (keep == 0)
        return;
    // Room for all it may list at once: growing step by step would leave the
    // smaller blocks behind, touched, in this thread's heap.
    found.reserve(static_cast<size_t>(std::min<uint64_t>(keep, entries)));
    st.bits.assign(static_cast<size_t>((entries + 63) / 64), 0);
    if (s.names_only)
        names_chunk(s, st, first, entries, keep, found, w.stop_now);
    else
        full_text_chunk(s, st, first, entries, keep, found, w.stop_now);
}

// Under the lock: whether a worker may take the next chunk now.  It has a
// free slot and, unless nothing waits to be taken, the finished chunks
// before it do not already fill the results list's room.
bool may_take_chunk(const scan_workers& w)
{
    return w.next_chunk < w.chunks && w.next_chunk < w.first_held + w.slots.size() &&
           (w.queued == 0 || w.queued < w.room.load(std::memory_order_relaxed));
}

void worker_main(scan_workers& w)
{
    scan_worker_state st;
    for (;;) {
        uint64_t chunk = 0;
        scan_slot* slot = nullptr;
        bool more = false;
        {
            std::unique_lock<std::mutex> hold(w.lock);
            w.slot_freed.wait(hold, [&] { return w.stopping || w.next_chunk >= w.chunks || may_take_chunk(w); });
            if (w.stopping || w.next_chunk >= w.chunks) {
                hold.unlock();
                w.slot_freed.notify_one();   // the next waiting worker ends too
                return;
            }
            chunk = w.next_chunk++;
            slot = &w.slots[chunk % w.slots.size()];
            slot->chunk = chunk;
            slot->ready = false;
            slot->failure = nullptr;
            more = may_take_chunk(w) || w.next_chunk >= w.chunks;
        }
        // The caller wakes one worker when it lets a chunk go; one that may
        // take the chunk after this one too (or end, none being left) is woken in turn.
        if (more)
            w.slot_freed.notify_one();
        try {
            work_chunk(w, st, chunk, slot->found);
        } catch (...) {
            slot->failure = std::current_exception();
        }
        bool awaited = false;
        {
            std::lock_guard<std::mutex> hold(w.lock);
            slot->ready = true;
            w.queued += slot->found.size();
            awaited = w.awaited == chunk;
        }
        // Only the caller waits for chunks, and only for the one it takes next.
        if (awaited)
            w.chunk_ready.notify_one();
    }
}

}  // namespace

scan_workers::~scan_workers()
{
    stop_scan_workers(*this);
}

void start_scan_workers(scan_workers& w, scan_setup setup, unsigned most_threads)
{
    w.setup = std::move(setup);
    w.room.store(w.setup.keep, std::memory_order_relaxed);
    const unsigned machine = static_cast<unsigned>(std::max(1, usable_cores()));
    unsigned threads = std::min(machine, most_threads);
    const uint64_t entries = w.setup.entries;
    uint64_t chunk = entries / (uint64_t{std::max(threads, 1u)} * chunks_per_thread);
    chunk = std::clamp<uint64_t>((chunk + 63) / 64 * 64, smallest_chunk, largest_chunk);
    w.setup.chunk_entries = static_cast<size_t>(chunk);
    w.chunks = (entries + chunk - 1) / chunk;
    threads = static_cast<unsigned>(std::min<uint64_t>(threads, w.chunks));
    w.slots.resize(threads * slots_per_thread + spare_slots);
    // The workers take no signals: the handlers run on the program's own thread.
    const signals_held quiet;
    w.threads.reserve(threads);
    // Held until all are started: a new thread put on this thread's core
    // would otherwise keep it from starting the next ones for a time slice.
    std::lock_guard<std::mutex> hold(w.lock);
    try {
        for (unsigned i = 0; i < threads; ++i)
            w.threads.emplace_back(worker_main, std::ref(w));
    } catch (const std::system_error&) {
        // Fewer threads, or none: then the caller works each chunk itself.
    }
}

const std::vector<found_entry>& wait_for_chunk(scan_workers& w, uint64_t chunk)
{
    scan_slot& slot = w.slots[chunk % w.slots.size()];
    if (w.threads.empty()) {
        work_chunk(w, w.own, chunk, slot.found);
        w.queued += slot.found.size();
        return slot.found;
    }
    std::unique_lock<std::mutex> hold(w.lock);
    w.awaited = chunk;
    w.chunk_ready.wait(hold, [&] { return slot.chunk == chunk && slot.ready; });
    w.awaited = UINT64_MAX;
    if (slot.failure)
        std::rethrow_exception(slot.failure);
    return slot.found;
}

void release_chunk(scan_workers& w, uint64_t chunk, size_t room)
{
    w.room.store(std::min(room, w.room.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.first_held = chunk + 1;
        w.queued -= w.slots[chunk % w.slots.size()].found.size();
    }
    w.slot_freed.notify_one();   // a slot is free: a worker may go on, and wakes the next if it may too
}

void stop_scan_workers(scan_workers& w)
{
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.stopping = true;
        w.stop_now.store(true, std::memory_order_relaxed);
    }
    w.slot_freed.notify_all();
    for (std::thread& t : w.threads)
        t.join();
    w.threads.clear();
}

uint64_t chunk_count(const scan_workers& w)
{
    return w.chunks;
}

uint64_t chunk_start(const scan_workers& w, uint64_t chunk)
{
    return chunk * w.setup.chunk_entries;
}
