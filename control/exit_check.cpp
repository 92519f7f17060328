// Placeholder: the exit check is built with the REP packet writer.  Until
// then leaving the browse loop ends the program without a question.
#include "control/exit_check.h"

int CHECK_EXIT() { return exit_leave; }
int ask_generate() { return exit_leave; }
