/*
 * Passes the command line to MorivelMain unchanged; its result becomes the exit status.
 */
#include "app/Main.h"

int main(int argc, char** argv) { return MorivelMain(argc, argv); }
