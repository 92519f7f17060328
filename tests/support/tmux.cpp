/*
 * Runs programs in detached tmux sessions and watches them from outside: keys go in through
 * send-keys, the screen comes back through capture-pane and the exit code through a file. Each of
 * these is a separate shell command to this process's own server, so the waiting functions poll
 * until a text or a code appears. tmux_start returns the session that the other calls take, and
 * tmux_kill ends it. The fixtures prepare a program directory, start the binary there, and kill
 * the session before deleting the directory.
 */
#include "support/tmux.h"
#include "support/test_env.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        // A single quote can't be escaped inside single quotes, so the quoting is closed, an
        // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int run(const std::string& cmd)
{
    return std::system(cmd.c_str());
}

// Together with the process id this keeps session names apart when one process starts several.
std::atomic<int> session_counter{0};

// The start of every tmux command, on this process's own server.
std::string tmux()
{
    return "tmux -L " + quote(tmux_socket()) + " ";
}

}  // namespace

const std::string& tmux_socket()
{
    // The server's sessions are all this process's: when it ends, so does the
    // server, and the socket file tmux leaves behind is removed.
    struct own_server {
        // A forked child inherits this object and may run its destructor; comparing process ids
        // keeps it from ending the parent's server.
        pid_t owner = getpid();
        std::string name = "tarvek-e2e-" + std::to_string(getpid());
        ~own_server()
        {
            if (getpid() != owner)   // a forked child ending
                return;
            (void)!std::system(("tmux -L " + quote(name) + " kill-server 2>/dev/null").c_str());
            const char* dir = std::getenv("TMUX_TMPDIR");
            // tmux keeps its sockets in a folder per user: user id 1000 and process 42 give
            // /tmp/tmux-1000/tarvek-e2e-42 when TMUX_TMPDIR is unset or empty.
            const std::string socket_dir = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tmux-"
                                           + std::to_string(getuid()) + "/";
            std::remove((socket_dir + name).c_str());
        }
    };
    static own_server server;
    return server.name;
}

std::string shell_output(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appends by count, so zero bytes in the output survive; a count of 0 means end of output or
    // an error.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

tmux_session tmux_start(const std::string& dir, const std::string& command,
                        const std::vector<std::string>& env)
{
    tmux_session s;
    s.name = "tarvek-e2e-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++);
    s.dir = dir;
    s.rc_file = dir + "/.exit-code-" + s.name;
    // A file left under the same name would make tmux_wait_exit return an old code at once.
    std::remove(s.rc_file.c_str());
    std::string envs = "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color";
    // Added after the defaults, so a caller's LANG or TERM wins: env uses the last value given for
    // a name.
    for (const std::string& e : env)
        envs += " " + quote(e);
    // The command is quoted for the inner sh, and the whole line once more for the outer shell, so
    // $? is expanded inside the session. The code is also written when cd fails. The closing sleep
    // keeps the pane open for 30 seconds, so the last screen can still be read after the program
    // ends.
    std::string inner = "cd " + quote(dir) + " && env " + envs + " sh -c " + quote(command) +
                        "; echo $? > " + quote(s.rc_file) + "; sleep 30";
    run(tmux() + "new-session -d -x 80 -y 25 -s " + quote(s.name) + " " + quote(inner));
    return s;
}

void tmux_keys(const tmux_session& s, const std::vector<std::string>& keys)
{
    for (const std::string& k : keys) {
        run(tmux() + "send-keys -t " + quote(s.name) + " " + quote(k));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

void tmux_text(const tmux_session& s, const std::string& text)
{
    // With -l, "Enter" is typed as five letters instead of pressing the key.
    run(tmux() + "send-keys -l -t " + quote(s.name) + " " + quote(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

std::vector<std::string> tmux_screen(const tmux_session& s)
{
    std::istringstream in(shell_output(tmux() + "capture-pane -p -t " + quote(s.name)));
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(in, line))
        rows.push_back(line);
    return rows;
}

std::string tmux_screen_text(const tmux_session& s)
{
    return shell_output(tmux() + "capture-pane -p -t " + quote(s.name));
}

bool tmux_wait_for(const tmux_session& s, const std::string& text, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Rows are joined by newlines, so a text that runs over two rows is not found.
        if (tmux_screen_text(s).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int tmux_wait_exit(const tmux_session& s, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(s.rc_file);
        int code;
        // The shell creates the file before echo fills it; reading from a still empty file fails,
        // and the loop tries again. Shell exit codes are never negative, so -1 can only mean
        // time-out.
        if (in >> code)
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

void tmux_kill(const tmux_session& s)
{
    run(tmux() + "kill-session -t " + quote(s.name) + " 2>/dev/null");
    std::remove(s.rc_file.c_str());
}

void program_dir_test::SetUp()
{
    // Skipping returns before dir is set, and TearDown then finds it empty and removes nothing.
    if (!have_tool("tmux"))
        GTEST_SKIP() << "tmux missing";
    dir = make_temp_dir("e2e");
    ASSERT_FALSE(dir.empty()) << "no temporary folder in " << temp_root();
    install_program(dir);
}

void install_program(const std::string& dir)
{
    // Throws if the copy fails or the target already exists, so a directory can be filled only
    // once.
    std::filesystem::copy_file(TARVEK_BINARY, dir + "tarvek");
    std::filesystem::create_directory(dir + "qwk");
    std::filesystem::create_directory(dir + "rep");
    write_file(dir + "CONFIG.OLX", "QWK=" + dir + "qwk\r\nREP=" + dir + "rep\r\n");
}

void program_dir_test::TearDown()
{
    // A session that was never started has no name to kill.
    if (started)
        tmux_kill(session);
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ec);
}

void program_dir_test::start(const std::string& args)
{
    session = tmux_start(dir, "./tarvek" + args, {"TARVEK=" + dir});
    started = true;
}

void demo_requests_dir_test::SetUp()
{
    if (!have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP() << "zip or unzip missing";
    program_dir_test::SetUp();
    // A skip or failed assertion in the base SetUp returns only from that function, so it must be
    // checked here before anything is written to dir.
    if (IsSkipped() || HasFatalFailure())
        return;
    write_demo_request_database(dir);
}

void tmux_tag_demo_file(const tmux_session& s)
{
    const std::vector<std::pair<const char*, const char*>> steps = {
        {"Database File Lists", "Enter"},
        {"  1 Utilities", "Enter"},
        {" PKZ204G.EXE", "Enter"},
        {"Enter a password for the selected file ?", "Enter"},
    };
    // Each key is sent only once its screen is showing, so it can't reach the screen before it.
    // The first text that fails to appear ends the function.
    for (const auto& [shown, key] : steps) {
        ASSERT_TRUE(tmux_wait_for(s, shown)) << tmux_screen_text(s);
        tmux_keys(s, {key});
    }
    ASSERT_TRUE(tmux_wait_for(s, "PKZ204G.EXE    ")) << tmux_screen_text(s);
}
