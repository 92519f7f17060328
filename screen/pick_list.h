// The framed scrolling list of preformatted one-line items with a
// highlight bar, a scroll bar and a title.  It draws itself and moves its
// bar on request; the list screens read the keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int max_list_items = 2000;
inline constexpr int list_slot_count = 10;

struct pick_list {
    int16_t top_index = 0;     // item shown on the first item row
    int16_t current = 0;       // highlighted item
    uint8_t top_row = 0;
    uint8_t left_col = 0;
    uint8_t bottom_row = 0;
    uint8_t right_col = 0;     // also carries the scroll bar
    int16_t count = 0;         // 0 to 2000
    std::string title;         // at most 34 characters
    std::vector<std::string> items;   // each exactly the inner width long; [0] is blank while empty
    std::string hot_key;       // at most 2 characters, or empty
};

// The ten list slots, the slot the next create fills, and the list with the focus.
extern std::array<std::unique_ptr<pick_list>, list_slot_count> list_slots;
extern int next_list_slot;
extern int active_list;

// Width of every item text: right_col - left_col - 1.
int list_inner_width(const pick_list& list);
// Number of item rows: bottom_row - top_row - 1.
int list_page_size(const pick_list& list);
// The list in a slot (the slot must hold one).
pick_list& list_at(int slot);

// Creates a list in slot next_list_slot, draws its empty frame, title, hot key and scroll bar; gives the slot.
int pick_list_create(int top, int left, int bottom, int right, std::string_view title, std::string_view hot_key);
// Formats an item, cuts and pads it to the inner width and appends it (dropped past 2000).
void pick_list_add(int slot, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends an item text as it stands, cut and padded to the inner width (dropped past 2000).
void pick_list_add_text(int slot, std::string_view text);
// Frees the list and empties its slot.
void pick_list_destroy(int slot);
// Gives the list the focus (removing the old list's bar) and draws it whole.
void pick_list_show(int slot);
// Writes the item rows from top_index and the highlight bar.
void pick_list_redraw(int slot);
// Moves the bar one line down (no wrap-around).
void pick_list_line_down(int slot);
// Moves the bar one line up (no wrap-around).
void pick_list_line_up(int slot);
// Moves the window and the bar one page down.
void pick_list_page_down(int slot);
// Moves the window and the bar one page up.
void pick_list_page_up(int slot);
// Moves the bar of the active list to its first item.
void pick_list_home();
// Shows the last item of the active list alone on the first row, highlighted.
void pick_list_end();
// Where a first-letter jump starts looking: at the first item, or at the item after the bar.
enum class jump_from { first_item = 1, after_bar = 2 };
// First-letter jump on the character at `column` of each item, looking from `from` to the last item.
void pick_list_jump(int slot, uint8_t ch, int column, jump_from from);
// First-letter jump on the first letter after an item's leading number, however many digits it has.
void pick_list_jump_after_number(int slot, uint8_t ch, jump_from from);
// Sorts the active list's items by their first 20 characters, byte by byte.
void pick_list_sort();
// The text of the active list's highlighted item, padded to the inner width.
std::string pick_list_current_text();
// Destroys every list and puts the slot counters back to 0 (tests).
void pick_list_reset_all();
