// Feeds arbitrary names to the parser of temporaries' names, as anyone who
// can write a shared folder can make them: a name is taken exactly when a
// plain reading of its form (".tarvek-", a process id, "-", a start time, "-", a
// tag) takes it, with the same numbers, and only a taken name can count as
// left by a copy that has ended.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of digits at `at` as a number; false when it is empty, starts with a
// zero (but for "0"), is longer than `most` or does not fit.
bool reference_number(std::string_view s, size_t& at, size_t most, unsigned long long& value)
{
    const size_t from = at;
    while (at < s.size() && is_digit(s[at]))
        ++at;
    const std::string_view digits = s.substr(from, at - from);
    if (digits.empty() || digits.size() > most || (digits.size() > 1 && digits[0] == '0'))
        return false;
    // Compared as text with the largest value, so the reference does no arithmetic that could wrap.
    const std::string_view largest = "18446744073709551615";
    if (digits.size() == largest.size() && digits > largest)
        return false;
    value = std::strtoull(std::string(digits).c_str(), nullptr, 10);
    return true;
}

bool reference_parse(std::string_view s, long& pid, unsigned long long& start)
{
    const std::string_view prefix = ".tarvek-";
    if (s.substr(0, prefix.size()) != prefix)
        return false;
    size_t at = prefix.size();
    unsigned long long p = 0;
    if (!reference_number(s, at, 10, p) || p == 0 || p > 2147483647 || at >= s.size() || s[at] != '-')
        return false;
    ++at;
    if (!reference_number(s, at, 20, start) || at >= s.size() || s[at] != '-')
        return false;
    ++at;
    if (at == s.size())
        return false;
    for (; at < s.size(); ++at) {
        const char c = s[at];
        const bool alnum = is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && c != '.' && c != '-' && c != '_' && c != '$')
            return false;
    }
    pid = static_cast<long>(p);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    long pid = -1, ref_pid = -1;
    unsigned long long start = 0, ref_start = 0;
    const bool taken = parse_temp_name(name, pid, start);
    if (taken != reference_parse(name, ref_pid, ref_start))
        std::abort();
    if (taken && (pid != ref_pid || start != ref_start || pid <= 0))
        std::abort();
    // Directory entries hold no NUL; the sweep sees names as C strings.
    if (name.find('\0') == std::string_view::npos && owner_has_ended(std::string(name)) && !taken)
        std::abort();
    return 0;
}
