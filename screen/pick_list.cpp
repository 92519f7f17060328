// The framed scrolling list: items are formatted and padded once when they
// are added, so drawing a row is one write of a ready text.  Every movement
// rewrites the item rows of the window; the terminal layer sends only the
// cells that changed.
#include "screen/pick_list.h"

#include <algorithm>
#include <cstdarg>

#include "control/run_state.h"
#include "platform/platform.h"
#include "screen/screen.h"

// Keeps up to ten scrolling lists in slots and draws them cell by cell. Creating a list fills the
// next slot and draws an empty frame; adding items only stores them, so a show or redraw must
// follow before they appear. Movements change the top item and the highlighted item together, then
// rewrite the rows in the window colour and lay the bar over them. Some calls take a slot, others
// work on the active list that the last show set. An empty or invalid slot turns nearly every call
// into a no-op.
std::array<std::unique_ptr<pick_list>, list_slot_count> list_slots;
// Destroying a list does not lower this, so freed slots are not filled again until the number is
// set back.
int next_list_slot = 0;
// May name an empty slot, for instance after that list is destroyed; the functions here look it up
// through list_or_null.
int active_list = 0;

namespace {

constexpr size_t max_title_length = 34;
// With a blank on each side the label takes 4 cells, from right_col - 4 to right_col - 1, which
// leaves the corner free.
constexpr size_t max_hot_key_length = 2;
// Items are ordered by this many leading characters.
constexpr size_t sort_key_length = 20;

constexpr uint8_t title_left_mark = 181;
constexpr uint8_t title_right_mark = 198;
constexpr uint8_t scroll_track = 176;
constexpr uint8_t scroll_up_arrow = 24;
constexpr uint8_t scroll_down_arrow = 25;

bool slot_in_use(int slot)
{
    // The range is tested before the array is indexed, so any int may be passed.
    return slot >= 0 && slot < list_slot_count && list_slots[static_cast<size_t>(slot)] != nullptr;
}

pick_list* list_or_null(int slot)
{
    return slot_in_use(slot) ? list_slots[static_cast<size_t>(slot)].get() : nullptr;
}

int inner_width(const pick_list& list)
{
    // A list with equal left and right columns has a width of -1, which would become a huge length
    // once cast to size_t.
    return std::max(0, list_inner_width(list));
}

// Writes a ready row text cell by cell as glyphs: an item never moves the
// output elsewhere, whatever bytes it holds.
void write_row_text(int row, int col, const std::string& text, uint16_t attr)
{
    // Nothing is cut or wrapped here; the text ends before the right border because items are
    // stored at the inner width.
    for (size_t i = 0; i < text.size(); ++i)
        term_set_cell(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]),
                      static_cast<uint8_t>(attr));
}

// The text shown for an index: the item, the blank placeholder of an empty
// list at index 0, or a blank line past the last item.
std::string row_text(const pick_list& list, int index)
{
    // An empty list still holds its placeholder in items[0], so the vector's size alone does not
    // tell whether an index is a real item.
    bool has_text = index >= 0 && static_cast<size_t>(index) < list.items.size() &&
                    (index < list.count || (list.count == 0 && index == 0));
    if (has_text)
        return list.items[static_cast<size_t>(index)];
    return std::string(static_cast<size_t>(inner_width(list)), ' ');
}

void write_item(const pick_list& list, int index, uint16_t attr)
{
    // With top_index 5 and top_row 2, item 7 has offset 2 and goes on row 5. Items outside the
    // window are skipped, so the frame is not overwritten.
    int offset = index - list.top_index;
    if (offset < 0 || offset >= list_page_size(list))
        return;
    write_row_text(list.top_row + 1 + offset, list.left_col + 1, row_text(list, index), attr);
}

// Rewrites every item row of the window from top_index, blank lines after the last item.
void write_rows(const pick_list& list)
{
    int page = list_page_size(list);
    for (int i = 0; i < page; ++i)
        write_row_text(list.top_row + 1 + i, list.left_col + 1, row_text(list, list.top_index + i),
                       run.colours.window);
}

// Call it after write_rows, which paints over the old bar. On an empty list it shows the bar on
// the blank placeholder.
void write_highlight(const pick_list& list)
{
    write_item(list, list.current, run.colours.highlight);
}

void draw_scroll_bar(const pick_list& list)
{
    for (int r = list.top_row + 1; r < list.bottom_row; ++r)
        term_set_cell(r, list.right_col, scroll_track, static_cast<uint8_t>(run.colours.scroll));
    // Without an inner row the arrows would land on the frame. With a single inner row both go to
    // the same cell and the down arrow remains.
    if (list.bottom_row - list.top_row < 2)
        return;
    uint8_t arrows = static_cast<uint8_t>(run.colours.scroll_arrows);
    term_set_cell(list.top_row + 1, list.right_col, scroll_up_arrow, arrows);
    term_set_cell(list.bottom_row - 1, list.right_col, scroll_down_arrow, arrows);
}

// The frame (which blanks the inside), the title, the hot-key label and the scroll bar.
void draw_frame(const pick_list& list, std::string_view hot_key_label)
{
    // The box comes first, as the title and label overwrite its top border and the scroll bar its
    // right one.
    draw_box(box_list, run.colours.border, list.top_row, list.left_col, list.bottom_row, list.right_col);
    std::string title;
    title += static_cast<char>(title_left_mark);
    title += ' ';
    title += list.title;
    title += ' ';
    title += static_cast<char>(title_right_mark);
    // Titles show an area's name or the text searched for: drawn as glyphs.
    print_glyphs_at(list.top_row, list.left_col + 2, run.colours.border, title);
    if (!hot_key_label.empty())
        print_text_at(list.top_row, list.right_col - 4, run.colours.header,
                      format_text(" %.*s ", static_cast<int>(hot_key_label.size()), hot_key_label.data()));
    draw_scroll_bar(list);
}

// memcmp-style comparison of the first characters, stopping at a terminator.
bool sorts_before(const std::string& a, const std::string& b)
{
    for (size_t i = 0; i < sort_key_length; ++i) {
        // Past its end a text counts as 0, so a shorter text sorts before a longer one that begins
        // with it. Bytes are compared unsigned, which puts those above 127 after the ASCII
        // letters.
        unsigned ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (ca != cb)
            return ca < cb;
        if (ca == 0)
            return false;
    }
    // Texts alike in all compared characters are equal in both directions, as std::stable_sort
    // requires, and so keep their order.
    return false;
}

uint8_t upper_letter(uint8_t ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// The first-letter jump over the items from the start `from` gives: the
// first whose character at the column `column_of` picks for it matches the
// key (a to z folded to upper case) becomes the top row and the bar.
template <typename column_fn>
void jump_to_letter(int slot, uint8_t ch, jump_from from, column_fn column_of)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr)
        return;
    uint8_t wanted = upper_letter(ch);
    // From the bar the search starts one item further on, so repeating a key steps through the
    // matches. It does not wrap: after the last match the bar stays put.
    int start = from == jump_from::first_item ? 0 : list->current + 1;
    for (int i = start; i < list->count; ++i) {
        const std::string& item = list->items[static_cast<size_t>(i)];
        const size_t column = column_of(item);
        // A column at or past the end means the item has no character to compare;
        // pick_list_jump_after_number returns the item's size for this.
        if (column >= item.size())
            continue;
        if (upper_letter(static_cast<uint8_t>(item[column])) == wanted) {
            list->top_index = static_cast<int16_t>(i);
            list->current = static_cast<int16_t>(i);
            pick_list_redraw(slot);
            return;
        }
    }
}

}  // namespace

// Can be negative for a frame without an inside; inner_width gives the clamped value used for
// lengths.
int list_inner_width(const pick_list& list)
{
    return list.right_col - list.left_col - 1;
}

int list_page_size(const pick_list& list)
{
    // With top 2 and bottom 21 there are 18 item rows. The clamp to 0 makes the row loops draw
    // nothing in a frame that is too low.
    return std::max(0, list.bottom_row - list.top_row - 1);
}

pick_list& list_at(int slot)
{
    // A slot number out of range throws std::out_of_range, but an empty slot is not detected.
    return *list_slots.at(static_cast<size_t>(slot));
}

int pick_list_create(int top, int left, int bottom, int right, std::string_view title, std::string_view hot_key)
{
    int slot = next_list_slot;
    // Throws std::out_of_range once all ten slots are used, before anything has changed.
    auto& place = list_slots.at(static_cast<size_t>(slot));
    place = std::make_unique<pick_list>();
    pick_list& list = *place;
    ++next_list_slot;
    list.top_row = static_cast<uint8_t>(top);
    list.left_col = static_cast<uint8_t>(left);
    list.bottom_row = static_cast<uint8_t>(bottom);
    list.right_col = static_cast<uint8_t>(right);
    list.count = 0;
    list.top_index = 0;
    list.current = 0;
    list.title = std::string(title.substr(0, max_title_length));
    list.hot_key = std::string(hot_key.substr(0, max_hot_key_length));
    draw_frame(list, list.hot_key);

    // The blank placeholder the bar shows while the list is empty.
    pick_list_add_text(slot, "  ");
    // Adding the placeholder raised the count to 1. Setting it back keeps the blank text in
    // items[0] but lets the list count as empty.
    list.count = 0;
    return slot;
}

void pick_list_add(int slot, const char* format, ...)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr || list->count >= max_list_items)
        return;
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    // The finished text is passed on as plain text, so a percent sign in it is not formatted
    // again.
    pick_list_add_text(slot, text);
}

void pick_list_add_text(int slot, std::string_view text)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr || list->count >= max_list_items)
        return;
    size_t width = static_cast<size_t>(inner_width(*list));
    std::string item(text.substr(0, width));
    pad_right(item, width);
    // Drops the placeholder before the first real item: count is 0 while items holds one text.
    // After that both sizes agree and this changes nothing.
    list->items.resize(static_cast<size_t>(list->count));
    list->items.push_back(std::move(item));
    ++list->count;
}

// Leaves the screen, next_list_slot and active_list as they are.
void pick_list_destroy(int slot)
{
    if (slot_in_use(slot))
        list_slots[static_cast<size_t>(slot)].reset();
}

void pick_list_show(int slot)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr)
        return;
    // The old bar is removed before the new list is drawn, so where the two overlap the new one
    // ends up on top.
    if (pick_list* old = list_or_null(active_list))
        write_item(*old, old->current, run.colours.window);
    active_list = slot;
    draw_frame(*list, list->hot_key);
    pick_list_redraw(slot);
}

void pick_list_redraw(int slot)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr)
        return;
    write_rows(*list);
    write_highlight(*list);
}

void pick_list_line_down(int slot)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr || list->current + 1 >= list->count)
        return;
    // Scrolls by one when the next item lies below the window: with 10 rows, top 0 and bar 9, the
    // top becomes 1 and the bar 10, still on the last row.
    if (list->current + 1 >= list->top_index + list_page_size(*list))
        ++list->top_index;
    write_rows(*list);
    ++list->current;
    write_highlight(*list);
}

void pick_list_line_up(int slot)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr || list->current - 1 < 0)
        return;
    // The window moves only when the bar stands on its first row; otherwise just the bar moves.
    if (list->current - 1 < list->top_index)
        --list->top_index;
    write_rows(*list);
    --list->current;
    write_highlight(*list);
}

void pick_list_page_down(int slot)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr || list->count == 0)
        return;
    int page = list_page_size(*list);
    // With 10 rows and 25 items, top 0 and bar 3 become 10 and 13, so the bar keeps its row.
    if (list->current + page < list->count) {
        list->top_index = static_cast<int16_t>(list->top_index + page);
        list->current = static_cast<int16_t>(list->current + page);
    } else {
        // Near the end the bar goes to the last item, and the window moves only if an item would
        // remain in it. With 25 items and 10 rows, top 10 and bar 18 become 20 and 24; from top 20
        // the window stays.
        if (list->count - 1 >= list->top_index + page)
            list->top_index = static_cast<int16_t>(list->top_index + page);
        list->current = static_cast<int16_t>(list->count - 1);
    }
    write_rows(*list);
    write_highlight(*list);
}

void pick_list_page_up(int slot)
{
    pick_list* list = list_or_null(slot);
    if (list == nullptr)
        return;
    int page = list_page_size(*list);
    // Bar and top stop at 0 separately: with 10 rows, top 4 and bar 12 become 0 and 2. The bar
    // stays inside the window.
    list->current = static_cast<int16_t>(std::max(list->current - page, 0));
    list->top_index = static_cast<int16_t>(std::max(list->top_index - page, 0));
    write_rows(*list);
    write_highlight(*list);
}

void pick_list_home()
{
    pick_list* list = list_or_null(active_list);
    if (list == nullptr)
        return;
    list->top_index = 0;
    list->current = 0;
    pick_list_redraw(active_list);
}

void pick_list_end()
{
    pick_list* list = list_or_null(active_list);
    if (list == nullptr || list->count == 0)
        return;
    list->top_index = static_cast<int16_t>(list->count - 1);
    list->current = list->top_index;
    pick_list_redraw(active_list);
}

void pick_list_jump(int slot, uint8_t ch, int column, jump_from from)
{
    // A negative column would turn into a huge one in the cast, so it is refused here. Columns
    // count from 0.
    if (column < 0)
        return;
    jump_to_letter(slot, ch, from, [column](const std::string&) { return static_cast<size_t>(column); });
}

void pick_list_jump_after_number(int slot, uint8_t ch, jump_from from)
{
    jump_to_letter(slot, ch, from, [](const std::string& item) {
        // Skips blanks, one minus sign, digits and blanks again: in "  12 Games" the position goes
        // from 2 to 4 and then to 5, the G. A text without a number gives its first non-blank
        // character, and an all-blank one its size, so it is skipped.
        size_t at = item.find_first_not_of(' ');
        if (at != std::string::npos && item[at] == '-')
            ++at;
        at = std::min(item.find_first_not_of("0123456789", at), item.size());
        return std::min(item.find_first_not_of(' ', at), item.size());
    });
}

void pick_list_sort()
{
    pick_list* list = list_or_null(active_list);
    if (list == nullptr || list->count < 2)
        return;
    // Only the texts move: the bar keeps its index and may now stand on another item. Nothing is
    // drawn, so a redraw must follow.
    std::stable_sort(list->items.begin(), list->items.begin() + list->count, sorts_before);
}

std::string pick_list_current_text()
{
    pick_list* list = list_or_null(active_list);
    if (list == nullptr)
        return {};
    // An empty list gives a line of blanks, while a missing list gives an empty string.
    std::string text = row_text(*list, list->current);
    pad_right(text, static_cast<size_t>(inner_width(*list)));
    return text;
}

void pick_list_reset_all()
{
    for (auto& slot : list_slots)
        slot.reset();
    next_list_slot = 0;
    active_list = 0;
}
