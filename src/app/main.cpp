/*
 * Passes the command line to run_main and returns its result as the exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return vrn::run_main(argc, argv); }
