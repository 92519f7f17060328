#include "control/startup.h"

int main(int argc, char** argv)
{
    return tarvek_main(argc, argv);
}
