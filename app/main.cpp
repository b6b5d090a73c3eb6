// ondex: the host program.
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "platform/scratch.h"

int main(int argc, char** argv) {
    // The filter then keeps nothing between runs; say why once, before it would have read there.
    const std::string problem = ScratchFolderProblem();
    if (!problem.empty())
        std::fprintf(stderr, "ondex: warning: scratch folder %s; cached settings, undo and memory slots are not kept\n",
                     problem.c_str());
    return ondex::RunCommandLine(argc, argv);
}
