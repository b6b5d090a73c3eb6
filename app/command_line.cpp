// The `ondex` command line: global options, one sub-command each.
#include <CLI/CLI.hpp>

#include "app/commands.h"

namespace ondex {

int RunCommandLine(int argc, char** argv) {
    CLI::App app{"ondex: runs image filter plug-ins on image files"};
    app.require_subcommand(1);
    app.fallthrough();  // --plugins and --filter may also follow the command
    CommonOptions common;
    app.add_option("--plugins", common.pluginDirs, "also look for *.8bf plug-ins in DIR (repeatable)")
        ->type_name("DIR")
        ->allow_extra_args(false);
    app.add_option("--filter", common.filter, "the filter to use, by menu name or file name (default: the first found)")
        ->type_name("NAME");

    CLI::App* plugins = app.add_subcommand("plugins", "list the filter plug-ins found");
    CLI::App* params = app.add_subcommand("params", "list the filter's parameters and enumerations");
    CLI::App* about = app.add_subcommand("about", "show the filter's about box");

    ApplyOptions apply;
    CLI::App* applyCmd = app.add_subcommand("apply", "filter an image file");
    applyCmd->add_option("IN", apply.input, "image to filter")->required();
    applyCmd->add_option("OUT", apply.output, "result; the format follows the extension")->required();
    applyCmd->add_option("--set", apply.settings, "set a parameter (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    applyCmd->add_option("--action", apply.action, "replay a recorded action (JSON)")->type_name("FILE");
    applyCmd->add_option("--record", apply.record, "record the parameters the filter used")->type_name("FILE");
    applyCmd->add_option("--mask", apply.mask, "grey selection mask of the image's size")->type_name("FILE");
    applyCmd->add_option("--mode", apply.mode, "convert the image first")
        ->check(CLI::IsMember({"gray", "rgb", "multichannel"}));
    applyCmd->add_option("--depth", apply.depth, "convert the sample depth first")->check(CLI::IsMember({8, 16, 32}));
    applyCmd->add_flag("--dialog", apply.dialog, "show the filter's dialog");

    std::string demoOut = "ondex-demo.png";
    CLI::App* demo = app.add_subcommand("demo", "filter the built-in scene with the factory settings");
    demo->add_option("OUT", demoOut, "result (default ondex-demo.png)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    if (plugins->parsed()) return CommandPlugins(common);
    if (params->parsed()) return CommandParams(common);
    if (about->parsed()) return CommandAbout(common);
    if (applyCmd->parsed()) return CommandApply(common, apply);
    if (demo->parsed()) return CommandDemo(common, demoOut);
    return kExitUsage;
}

}  // namespace ondex
