// Deciding at the end whether there are requests to write.
#pragma once

// Results of CHECK_EXIT and ask_generate.
inline constexpr int exit_generate = 0;
inline constexpr int exit_leave = 1;
inline constexpr int exit_back = 40;

// Compares the request list with the REP packet's; asks when they differ.
int CHECK_EXIT();
// Asks "Do you want to generate requests before quiting?" with Yes preselected.
int ask_generate();
