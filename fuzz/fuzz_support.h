// What the fuzz targets share: a scratch directory made once per process
// (and removed at exit), entered for each input, and whole-file helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/run_state.h"
#include "platform/platform.h"

// The scratch directory (ending in "/"); made on first use, with the memory
// screen opened and program ends turned into exceptions.
inline const std::string& fuzz_work_dir(const char* tag)
{
    static std::string dir;
    if (dir.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/tarvek-fuzz-"
                              + tag + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern + "/";
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        set_exit_mode(exit_mode::exception);
        term_open(term_backend::memory);
    }
    return dir;
}

// A fresh program state for one input, working in `work_dir` on the BBS `bbs_id`.
inline void fresh_fuzz_run(const std::string& work_dir, const char* bbs_id)
{
    run = run_state{};
    reserve_save_areas();
    run.start_dir = work_dir;
    run.program_dir = work_dir;
    run.bbs_id = bbs_id;
}

// Works in the scratch directory for one input and goes back afterwards, so
// the fuzzer's own relative paths (corpus, artifacts) keep working.
struct in_fuzz_dir {
    std::filesystem::path home = std::filesystem::current_path();
    explicit in_fuzz_dir(const std::string& dir) { std::filesystem::current_path(dir); }
    ~in_fuzz_dir() { std::filesystem::current_path(home); }
};

// The whole content of a file (empty when missing).
inline std::vector<uint8_t> read_all(const char* name)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(name, "rb");
    if (!f)
        return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// Writes a file whole; any failure aborts the run (it is the harness's, not the program's).
inline void write_bytes(const char* name, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(name, "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    if (std::fclose(f) != 0)
        std::abort();
}
