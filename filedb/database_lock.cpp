/*
 * Keeps the run's single lock in one static that taking, changing, duplicating and releasing it
 * all go through.
 */
#include "filedb/database_lock.h"

#include "control/text_helpers.h"

namespace {

// The run's one database lock, and the lock file it is on.
struct held_lock {
    file_lock lock;
    std::string path;
};

held_lock& held()
{
    static held_lock state;
    return state;
}

}  // namespace

std::string database_lock_name(const std::string& bbs_id)
{
    return upper_cased(bbs_id) + ".db";
}

lock_outcome lock_database(const std::string& bbs_id, lock_mode mode)
{
    held_lock& h = held();
    const std::string path = current_dir() + database_lock_name(bbs_id);
    // The folder is part of the key: the same id after a change of folder is another database.
    if (h.lock && h.path == path)
        return change_lock_mode(h.lock, mode);
    // Released before the new lock is tried, so a refused attempt leaves this run holding none.
    h = held_lock{};
    lock_outcome outcome = lock_outcome::no_lock_file;
    h.lock = try_mode_lock("", database_lock_name(bbs_id), mode, outcome);
    if (h.lock)
        h.path = path;
    return outcome;
}

file_lock database_lock_for_commit()
{
    return dup_lock(held().lock);
}

void unlock_database()
{
    // Forgets the path too, so the next lock_database starts afresh.
    held() = held_lock{};
}
