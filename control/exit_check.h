// Deciding at the end whether there are requests to write.
#pragma once

// Results of CHECK_EXIT and ask_generate.
inline constexpr int exit_generate = 0;
inline constexpr int exit_leave = 1;
inline constexpr int exit_back = 40;

// F10 and the exit question's Yes: writes the requests into the REP packet;
// a refusal is shown (the requests stay unwritten) and gives false.
bool generate_rep();
// Compares the request list with the REP packet's; asks when they differ.
int CHECK_EXIT();
// Asks "Do you want to generate requests before quiting?" with Yes preselected.
int ask_generate();
// Whether the request list holds requests the REP packet lacks (CHECK_EXIT's comparison; trims the entries).
bool requests_unwritten();
// After a hangup: writes the requests not yet written into the REP packet, then ends by the signal.
[[noreturn]] void end_after_hangup(int signal);
