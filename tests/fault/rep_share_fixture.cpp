// The helper of tests/fault/rep_share.sh: a mail reader's side of a message file.
//   rep_share_fixture list MSG          one line per message: "reply SUBJECT" or "request TEXT"
//   rep_share_fixture reply MSG SUBJECT  appends a reply (a new file gets a packet header first)
#include <cstdio>
#include <string>

#include "rep/rep.h"
#include "fault_files.h"

namespace {

int list(const std::string& path)
{
    const std::string bytes = read_whole(path);
    const split_message_file split = split_messages(bytes);
    for (const message_span& m : split.messages) {
        const reply_header h = unpack_reply_header(
            reinterpret_cast<const uint8_t*>(split.blocks.data() + m.first_block * qwk_block_size));
        std::string subject = h.subject;
        subject.erase(subject.find_last_not_of(' ') + 1);
        std::printf("%s %s\n", is_request_message(h) ? "request" : "reply", subject.c_str());
    }
    return 0;
}

int reply(const std::string& path, const std::string& subject)
{
    std::string bytes = read_whole(path);
    if (bytes.size() < qwk_block_size)
        bytes = padded("DEMO", qwk_block_size);
    std::string header = "*" + padded("5", 7) + "01-05-94" + "08:04" + padded("SYSOP", 25) +
                         padded("Jane Caller", 25) + padded(subject, 25) + std::string(20, ' ') + padded("3", 6) +
                         "\xE1" + std::string("\x05\x00", 2) + "   ";
    bytes += header + padded("A reply the mail reader wrote: " + subject, 2 * qwk_block_size);
    return write_whole(path, bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "list" && argc == 3)
        return list(argv[2]);
    if (what == "reply" && argc == 4)
        return reply(argv[2], argv[3]);
    std::fprintf(stderr, "usage: rep_share_fixture list MSG | reply MSG SUBJECT\n");
    return 2;
}
