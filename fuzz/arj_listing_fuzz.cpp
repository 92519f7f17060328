// Feeds arbitrary text as arj's verbose listing of a packet, line by line:
// the parser never crashes, every member it gives is named by a "NNN) " line
// of the text and its size is the figure the line of figures gives, and the
// counted listing is never smaller than any member in it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qwk/members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    arj_listing_reader reader;
    member_listing listing;
    uint64_t largest = 0;
    size_t members = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        archive_member member;
        if (parse_arj_listing_line(reader, line, member)) {
            ++members;
            if (member.name.empty() || text.find(") " + member.name) == std::string_view::npos)
                std::abort();
            // The size is the third word of the line of figures.
            if (line.find(std::to_string(member.size)) == std::string_view::npos)
                std::abort();
            if (member.size > largest)
                largest = member.size;
            count_member(listing, member, "");
        }
        at = end + 1;
    }
    if (listing.count != members || listing.largest.size != largest || listing.total < largest)
        std::abort();
    return 0;
}
