// ondex: the host program.
#include "app/commands.h"

int main(int argc, char** argv) { return ondex::RunCommandLine(argc, argv); }
