// ondex: the host program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/commands.h"
#include "platform/scratch.h"

int main(int argc, char** argv) {
    // The filter then keeps nothing between runs; say why once, before it would have read there.
    const std::string problem = ScratchFolderProblem();
    if (!problem.empty())
        std::fprintf(stderr, "ondex: warning: scratch folder %s; cached settings, undo and memory slots are not kept\n",
                     problem.c_str());
    const int status = ondex::RunCommandLine(argc, argv);
    // The names of the files written are what a script reads; losing them is a failure.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int why = ondex::StandardOutputErrno() != 0 ? ondex::StandardOutputErrno() : errno != 0 ? errno : EIO;
        std::fprintf(stderr, "ondex: cannot write to standard output: %s\n", std::strerror(why));
        return status == ondex::kExitOk ? ondex::kExitFailure : status;
    }
    return status;
}
