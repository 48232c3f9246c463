/*
 * Hands the command line to tavelin_main and exits with its status.
 */
#include "driver/run.h"

int main(int argc, char** argv)
{
    return tavelin_main(argc, argv);
}
