/*
 * Has failed writes return errors instead of killing the process, then runs tarvek_main.
 */
#include "control/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    ignore_write_signals();
    return tarvek_main(argc, argv);
}
