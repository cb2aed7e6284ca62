// Entry point of the program powview.
#include "main/program.h"

int main(int argc, char** argv) { return pv::mainloop::run(argc, argv); }
