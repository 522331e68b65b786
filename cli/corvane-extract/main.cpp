/*
 * Entry point that passes argc and argv to corvane::cli::Main and returns its result as the exit
 * status.
 */
#include "Run.h"

int main(int argc, char** argv)
{
    return corvane::cli::Main(argc, argv);
}
