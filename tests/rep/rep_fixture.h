// What the REP tests share: message blocks laid out by hand, a scratch
// program folder with a REP folder, and the working message file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/run_state.h"
#include "screen/screen.h"
#include "platform/platform.h"
#include "rep/rep.h"
#include "screen/pick_list.h"
#include "support/test_env.h"

inline std::string padded(std::string text, size_t width)
{
    text.resize(width, ' ');
    return text;
}

// A message header block laid out field by field, as a mail reader writes it.
inline std::string header_block(const std::string& to, const std::string& subject, int blocks,
                                const std::string& date = "01-05-94", const std::string& time = "08:04",
                                const std::string& from = "Jane Caller", const std::string& conf = "1234",
                                uint16_t conf_number = 1234)
{
    std::string h = "*" + padded(conf, 7) + padded(date, 8) + padded(time, 5) + padded(to, 25) +
                    padded(from, 25) + padded(subject, 25) + std::string(12, ' ') + std::string(8, ' ') +
                    padded(std::to_string(blocks), 6) + "\xE1";
    h += static_cast<char>(conf_number & 0xFF);
    h += static_cast<char>(conf_number >> 8);
    h += "   ";
    return h;
}

// A whole message: the header and `body_blocks` blocks of a text.
inline std::string message(const std::string& to, const std::string& subject, int body_blocks, char fill = 'r')
{
    return header_block(to, subject, body_blocks + 1) + std::string(128 * static_cast<size_t>(body_blocks), fill);
}

inline const std::string packet_header = padded("MYBBS", 128);

inline local_time at(int year, int month, int day, int hour, int minute)
{
    local_time t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    return t;
}

inline const local_time jan_5_1994 = at(1994, 1, 5, 8, 4);

// The messages of a message file (header and body each), past the packet header.
inline std::vector<std::string> messages_of(const std::string& file)
{
    std::vector<std::string> out;
    size_t pos = 128;
    while (pos + 128 <= file.size()) {
        const long blocks = std::atol(file.substr(pos + 116, 6).c_str());
        const size_t len = 128 * static_cast<size_t>(blocks < 1 ? 1 : blocks);
        out.push_back(file.substr(pos, len));
        pos += len;
    }
    return out;
}

inline std::string subject_of(const std::string& msg)
{
    std::string s = msg.substr(71, 25);
    trim_right(s);
    return s;
}

inline std::vector<std::string> subjects_of(const std::string& file)
{
    std::vector<std::string> out;
    for (const std::string& m : messages_of(file))
        out.push_back(subject_of(m));
    return out;
}

// Puts a stand-in archiver into the current directory (found before any on
// PATH) that makes its archive argument (the one before the last) and ends with `code`.
inline void plant_archiver(const std::string& name, int code = 0)
{
    write_file(name, "#!/bin/sh\neval \"archive=\\${$(($# - 1))}\"\n: > \"$archive\"\nexit " +
                         std::to_string(code) + "\n");
    std::filesystem::permissions(name, std::filesystem::perms::owner_all);
}

// A scratch program folder with rep/ as the REP folder of MYBBS.
class rep_fixture : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        discard_rep_work();
        std::filesystem::create_directory("rep");
        set_bbs();
    }
    void TearDown() override
    {
        discard_rep_work();
        scratch_dir_test::TearDown();
    }
    // The run's BBS, caller and Tagged Files list, as start-up leaves them.
    void set_bbs()
    {
        run.rep_dir = "rep\\";
        run.bbs_id = "MYBBS";
        run.user_name = "Jane Caller";
        run.request_conf = 1234;
        run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    }
    // Starts from a fresh program state, as a new run of the program would.
    void new_run()
    {
        discard_rep_work();
        reset_test_state();
        std::filesystem::current_path(dir);
        set_bbs();
    }
    // Every temporary under the scratch folder but lock files and the
    // working folder itself (the run's own while it lasts): what a run leaves
    // behind (its message file in the working folder is not a temporary).
    std::vector<std::string> temporaries()
    {
        namespace fs = std::filesystem;
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".tarvek-", 0) != 0 || name.find(".lock") != std::string::npos)
                continue;
            if (e.is_directory() && name.find("-rep-") != std::string::npos)
                continue;
            out.push_back(e.path().string().substr(dir.size()));
        }
        return out;
    }
};
