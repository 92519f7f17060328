// The fixture of tests/fault/rep_kill.sh, and its judge.
//   rep_kill_fixture make DIR    lays the database DEMO and TARVEK.XRF in DIR and
//                                the message file DIR/rep/DEMO.MSG (an ordinary
//                                reply of many blocks and two old requests)
//   rep_kill_fixture check OLD GOT  tells whether the message file GOT taken from
//                                the REP after a kill is the old one OLD ("old"), the
//                                one F10 writes ("new"), or anything else ("bad: ...")
#include <cstdio>
#include <string>
#include <vector>

#include "filedb/records.h"
#include "filedb/xrf.h"
#include "rep/rep.h"
#include "fault_files.h"

namespace {

std::string message(const std::string& to, const std::string& subject, size_t body_blocks)
{
    std::string h = "*" + padded("5", 7) + "01-05-94" + "08:04" + padded(to, 25) + padded("Jane Caller", 25) +
                    padded(subject, 25) + std::string(20, ' ') + padded(std::to_string(body_blocks + 1), 6) +
                    "\xE1" + std::string("\x05\x00", 2) + "   ";
    std::string body;
    unsigned x = 7;
    static const char words[][8] = {"offline", "reader ", "packet ", "reply  ", "caller "};
    while (body.size() < body_blocks * 128) {
        x = x * 1103515245u + 12345u;
        body += words[(x >> 16) % 5];
    }
    body.resize(body_blocks * 128);
    return h + body;
}

const char* const old_requests[] = {"OLD1.ZIP", "OLD2.ZIP PW"};
const char* const new_request = "PKZ204G.EXE";
constexpr size_t reply_blocks = 8000;

int make(const std::string& dir)
{
    std::vector<uint8_t> arx(area_record_size), dat(2 * file_record_size), idx(2 * index_entry_size);
    pack_area(area_record{1, "Utilities", 0, 2}, arx.data());
    int n = 0;
    for (const char* name : {"PKZ204G.EXE", "ARJ241.EXE"}) {
        file_record rec;
        rec.file_name = padded(name, 12);
        rec.file_size = 202574;
        rec.file_date = "050194";
        rec.last_dl_date = "170394";
        rec.desc_line1 = "An archiver";
        pack_file(rec, dat.data() + n * file_record_size);
        pack_index(index_entry{1, rec.file_name, static_cast<int32_t>(n * file_record_size)},
                   idx.data() + n * index_entry_size);
        ++n;
    }
    const auto xrf = pack_xrf({"DEMO.TXT", "DEMO", "Jane Caller", 5});
    auto text = [](const auto& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); };
    std::string msg = padded("DEMO", 128) + message("SYSOP", "An ordinary reply", reply_blocks);
    for (const char* request : old_requests)
        msg += message("FILE REQUEST", request, 1);
    const bool ok = write_whole(dir + "/" + area_file_name("DEMO"), text(arx)) &&
                    write_whole(dir + "/" + data_file_name("DEMO"), text(dat)) &&
                    write_whole(dir + "/" + index_file_name("DEMO"), text(idx)) &&
                    write_whole(dir + "/TARVEK.XRF", text(xrf)) && write_whole(dir + "/rep/DEMO.MSG", msg);
    return ok ? 0 : 1;
}

int check(const std::string& old_path, const std::string& got_path)
{
    const std::string old = read_whole(old_path), got = read_whole(got_path);
    if (got == old) {
        std::puts("old");
        return 0;
    }
    const std::string fault = message_file_fault(got);
    if (!fault.empty()) {
        std::printf("bad: %s (%zu bytes)\n", fault.c_str(), got.size());
        return 0;
    }
    // The new file: the old one up to its requests (the reply byte for byte),
    // the old requests, then one message for the request tagged.
    const size_t reply_end = 128 * (2 + reply_blocks);
    if (got.compare(0, reply_end, old, 0, reply_end) != 0) {
        std::puts("bad: the reply is not whole");
        return 0;
    }
    std::vector<std::string> subjects;
    for (size_t at = reply_end; at + 128 <= got.size();) {
        std::string subject = got.substr(at + 71, 25);
        subject.erase(subject.find_last_not_of(' ') + 1);
        subjects.push_back(subject);
        at += 128 * static_cast<size_t>(std::stol(got.substr(at + 116, 6)));
    }
    const std::vector<std::string> wanted = {old_requests[0], old_requests[1], new_request};
    if (subjects != wanted) {
        std::printf("bad: %zu request messages\n", subjects.size());
        return 0;
    }
    std::puts("new");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 3)
        return make(argv[2]);
    if (what == "check" && argc == 4)
        return check(argv[2], argv[3]);
    std::fprintf(stderr, "usage: rep_kill_fixture make DIR | check OLD GOT\n");
    return 2;
}
