// Feeds arbitrary patterns and names to the DOS name matching, held to a
// plain recursive reading of its rules (name and extension apart, "*" any
// run, "?" one character or none at a part's end, letter case ignored), and
// arbitrary paths to path resolution in a folder holding Sub/File.TXT: it
// never crashes, and any spelling of that path in other letter cases finds it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

bool same_letter(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool reference_part(std::string_view pat, std::string_view text)
{
    if (pat.empty())
        return text.empty();
    if (pat[0] == '*') {
        for (size_t k = 0; k <= text.size(); ++k)
            if (reference_part(pat.substr(1), text.substr(k)))
                return true;
        return false;
    }
    if (text.empty())
        return pat[0] == '?' && reference_part(pat.substr(1), text);
    if (pat[0] == '?' || same_letter(pat[0], text[0]))
        return reference_part(pat.substr(1), text.substr(1));
    return false;
}

bool reference_matches(std::string_view pattern, std::string_view name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    const size_t pdot = pattern.rfind('.'), ndot = name.rfind('.');
    if (pdot == std::string_view::npos && ndot != std::string_view::npos)
        return false;
    const std::string_view pbase = pattern.substr(0, pdot), nbase = name.substr(0, ndot);
    const std::string_view pext = pdot == std::string_view::npos ? std::string_view() : pattern.substr(pdot + 1);
    const std::string_view next = ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
    return reference_part(pbase, nbase) && reference_part(pext, next);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("dospath");
    const in_fuzz_dir scope(work_dir);
    static const bool made = [&] {
        std::filesystem::create_directories(work_dir + "Sub");
        write_bytes("Sub/File.TXT", nullptr, 0);
        return true;
    }();
    (void)made;

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string_view first = input.substr(0, cut);
    const std::string_view path = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    // "pattern|name"; patterns of more than three stars are left out, for the reference's sake.
    const size_t bar = first.find('|');
    const std::string_view pattern = first.substr(0, bar);
    if (bar != std::string_view::npos && std::count(pattern.begin(), pattern.end(), '*') <= 3) {
        const std::string_view name = first.substr(bar + 1);
        if (dos_name_matches(pattern, name) != reference_matches(pattern, name))
            std::abort();
    }

    const std::string resolved = resolve_path(path);
    std::string lower(path);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((lower == "sub/file.txt" || lower == "sub\\file.txt") && resolved != "Sub/File.TXT")
        std::abort();
    return 0;
}
