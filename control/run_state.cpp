/*
 * Defines the shared run record and reserves or frees its three save areas together.
 */
#include "control/run_state.h"

#include <new>

run_state run;

bool reserve_save_areas()
{
    try {
        run.dialog_save_area.assign(dialog_save_size, 0);
        run.debug_save_area.assign(debug_save_size, 0);
        run.list_save_area.assign(list_save_size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void release_save_areas()
{
    // The swap gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(run.list_save_area);
    std::vector<uint8_t>().swap(run.dialog_save_area);
    std::vector<uint8_t>().swap(run.debug_save_area);
}
