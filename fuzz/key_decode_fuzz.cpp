// Feeds arbitrary terminal bytes to the key decoder: it never takes more than
// the bytes given, always makes progress once the input is idle, and gives
// the same keys whether it is told the input is idle all along or only when
// it asks to wait for more.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

// The keys of a whole run of bytes, decoded with the input idle.
std::vector<key_press> decode_all(std::string_view bytes, bool utf8)
{
    std::vector<key_press> keys;
    while (!bytes.empty()) {
        key_press key;
        const size_t used = decode_key(bytes, true, utf8, key);
        if (used == 0 || used > bytes.size())
            std::abort();
        keys.push_back(key);
        bytes.remove_prefix(used);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<key_press> whole = decode_all(bytes, utf8);

    // Fed as a terminal gives it: decoding waits (0) while more may come.
    std::vector<key_press> streamed;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        key_press key;
        size_t used = decode_key(rest, false, utf8, key);
        if (used > rest.size())
            std::abort();
        if (used == 0)
            used = decode_key(rest, true, utf8, key);
        if (used == 0 || used > rest.size())
            std::abort();
        streamed.push_back(key);
        rest.remove_prefix(used);
    }
    if (streamed.size() != whole.size())
        std::abort();
    for (size_t i = 0; i < whole.size(); ++i)
        if (streamed[i].scan != whole[i].scan || streamed[i].ch != whole[i].ch)
            std::abort();
    return 0;
}
