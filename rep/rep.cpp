// Placeholder: reading and writing the REP packet are built in their own
// piece of work.  Until then nothing is read and nothing is written.
#include "rep/rep.h"

void read_existing_rep() {}
void generate_rep() {}
