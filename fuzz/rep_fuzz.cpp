// Feeds arbitrary bytes as the message file of an existing REP packet: its
// request messages are loaded, the request list changes (one entry given up,
// two added that differ only in case), and the messages are written again.
// Every message other than a request message that stood whole in the old
// file is carried over byte for byte and in order, every entry has exactly
// one message, the file written is always well formed, and writing again
// changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "rep/rep.h"
#include "screen/pick_list.h"

namespace {

struct walked_message {
    std::string bytes;
    bool whole = false;     // header and every body block its count claims were there
    bool request = false;
    std::string text;       // a request message's text
};

// The messages of a message file as a reader walks them: each header's
// count (1 at least) gives its blocks, cut at the end of the file.
std::vector<walked_message> walk(const std::string& file)
{
    std::vector<walked_message> out;
    if (file.size() < qwk_block_size)
        return out;
    for (size_t at = qwk_block_size; at < file.size();) {
        walked_message m;
        std::string header = file.substr(at, qwk_block_size);
        const bool header_whole = header.size() == qwk_block_size;
        header.resize(qwk_block_size, ' ');
        const reply_header h = unpack_reply_header(reinterpret_cast<const uint8_t*>(header.data()));
        const long count = decimal_value(h.block_count);
        const size_t left = (file.size() - at + qwk_block_size - 1) / qwk_block_size;
        const size_t blocks = count < 1 ? 1 : std::min(static_cast<size_t>(count), left);
        m.bytes = file.substr(at, blocks * qwk_block_size);
        m.whole = header_whole && count >= 1 && static_cast<size_t>(count) <= left &&
                  m.bytes.size() == blocks * qwk_block_size;
        m.request = is_request_message(h);
        m.text = request_text_of(h);
        out.push_back(m);
        at += blocks * qwk_block_size;
    }
    return out;
}

// The folder the message file is written in: in memory where there is such
// a file system, as every write is flushed to the disk.
const std::string& message_dir()
{
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz_work_dir("rep");
        std::string pattern = "/dev/shm/tarvek-fuzz-rep-XXXXXX";
        if (mkdtemp(pattern.data())) {
            dir = pattern + "/";
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            });
        }
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = message_dir();
    const in_fuzz_dir scope(work_dir);
    pick_list_reset_all();
    fresh_fuzz_run(work_dir, "FUZZ");
    run.user_name = "Fuzz Caller";
    run.request_conf = 7;
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    // A small limit, so that short inputs have request messages beyond it too.
    run.request_limit = 3;
    forget_unloaded_requests();
    // An odd first byte puts a packet header block in front of the rest, so
    // that short inputs are messages already.
    std::string old;
    if (size > 0 && (data[0] & 1) != 0)
        old = std::string(qwk_block_size, ' ');
    if (size > 0)
        old.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    write_bytes("FUZZ.MSG", reinterpret_cast<const uint8_t*>(old.data()), old.size());
    use_message_file(work_dir + "FUZZ.MSG");

    load_request_messages(run.request_limit);
    if (!run.request_list.empty())
        run.request_list.erase(run.request_list.begin());
    run.request_list.push_back("FUZZ.ZIP ");
    run.request_list.push_back("fuzz.zip ");
    const size_t unloaded = unloaded_request_messages().count;

    local_time when;
    when.year = 1994;
    write_message_file(when);
    const std::vector<uint8_t> written = read_all("FUZZ.MSG");
    const std::string file(written.begin(), written.end());
    if (!message_file_fault(file).empty())
        std::abort();

    // The old file's whole other messages, in order and unchanged.
    const std::vector<walked_message> before = walk(old), after = walk(file);
    size_t next = 0;
    std::vector<std::string> texts;
    for (const walked_message& m : after) {
        if (m.request)
            texts.push_back(m.text);
        while (next < before.size() && (before[next].request || !before[next].whole))
            ++next;
        if (!m.request && next < before.size() && m.bytes == before[next].bytes)
            ++next;
    }
    while (next < before.size() && (before[next].request || !before[next].whole))
        ++next;
    if (next != before.size())
        std::abort();

    // One message per entry (the unloaded ones come on top).
    if (texts.size() != run.request_list.size() + unloaded)
        std::abort();
    if (unloaded == 0) {
        std::vector<std::string> wanted;
        for (const std::string& entry : run.request_list)
            wanted.push_back(request_text_for_entry(entry));
        std::sort(wanted.begin(), wanted.end());
        std::sort(texts.begin(), texts.end());
        if (texts != wanted)
            std::abort();
    }

    // Writing again leaves the file as it is.
    write_message_file(when);
    if (read_all("FUZZ.MSG") != written)
        std::abort();
    return 0;
}
