// Formatting the shell commands' lines.  Columns have fixed widths (those
// of the fields they show), so that a line can be written as soon as it is
// made and a million of them need no more memory than one.
#include "control/shell_face.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace {

// Lines are written in pieces of about this size.
constexpr size_t flush_size = 64 * 1024;

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Unicode character of a UTF-8 sequence at `text[i]`, moving `i` past it; false when malformed.
bool next_utf8(std::string_view text, size_t& i, char32_t& cp)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return false;
    cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    i += length;
    return true;
}

void add_field(shell_table& t, const shell_column& column, std::string_view field, bool last)
{
    if (t.tsv) {
        // A tab or a line end inside a field would split it: it becomes a blank.
        const size_t from = t.out.size();
        append_shell_text(t.out, field, t.utf8);
        for (size_t i = from; i < t.out.size(); ++i)
            if (t.out[i] == '\t' || t.out[i] == '\n' || t.out[i] == '\r')
                t.out[i] = ' ';
        t.out += last ? '\n' : '\t';
        return;
    }
    // One character on the screen per byte of code page 437.
    const size_t pad = field.size() < column.width ? column.width - field.size() : 0;
    if (column.right)
        t.out.append(pad, ' ');
    append_shell_text(t.out, field, t.utf8);
    if (last) {
        t.out += '\n';
        return;
    }
    if (!column.right)
        t.out.append(pad, ' ');
    t.out += ' ';
}

}  // namespace

void append_shell_text(std::string& out, std::string_view cp437, bool utf8)
{
    if (!utf8) {
        out.append(cp437);
        return;
    }
    for (const char c : cp437) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            out += c;
        else
            append_utf8(out, cp437_to_unicode(byte));
    }
}

bool shell_text_to_cp437(std::string_view text, bool utf8, std::string& cp437)
{
    cp437.clear();
    if (!utf8) {
        cp437 = text;
        return true;
    }
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!next_utf8(text, i, cp))
            return false;
        const uint8_t byte = cp < 0x80 ? static_cast<uint8_t>(cp) : unicode_to_cp437(cp);
        if (byte == 0)
            return false;
        cp437 += static_cast<char>(byte);
    }
    return true;
}

shell_table make_shell_table(std::vector<shell_column> columns, bool tsv, bool utf8, bool header)
{
    shell_table t;
    t.columns = std::move(columns);
    t.tsv = tsv;
    t.utf8 = utf8;
    if (header && !tsv) {
        std::vector<std::string_view> titles;
        for (const shell_column& column : t.columns)
            titles.push_back(column.title);
        add_shell_row(t, titles);
    }
    return t;
}

void add_shell_row(shell_table& t, const std::vector<std::string_view>& fields)
{
    for (size_t i = 0; i < t.columns.size(); ++i)
        add_field(t, t.columns[i], i < fields.size() ? fields[i] : std::string_view{}, i + 1 == t.columns.size());
    // An aligned line ends at its last character: empty last fields leave no blanks behind.
    if (!t.tsv) {
        t.out.pop_back();
        while (!t.out.empty() && t.out.back() == ' ')
            t.out.pop_back();
        t.out += '\n';
    }
}

bool flush_shell_table(shell_table& t, bool all)
{
    if (t.failed)
        return false;
    if (t.out.size() < flush_size && !all)
        return true;
    errno = 0;
    if (std::fwrite(t.out.data(), 1, t.out.size(), stdout) != t.out.size() || (all && std::fflush(stdout) != 0)) {
        t.failed = true;
        t.pipe_closed = errno == EPIPE;
    }
    t.out.clear();
    return !t.failed;
}
