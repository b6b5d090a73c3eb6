// The `ondex` command line: global options, one sub-command each.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/commands.h"
#include "app/contact_sheet.h"
#include "app/plugin_module.h"

namespace ondex {

namespace {

// The program's version and, when one loads, the filter it would run.
std::string VersionText(const CommonOptions& common) {
    // Only the program's version is certain. The filter line is added when LoadFilter succeeds,
    // and otherwise gives its error, so --version still answers when no plug-in can be loaded.
    std::string text = "ondex " ONDEX_VERSION;
    std::string error;
    if (std::unique_ptr<PluginModule> module = LoadFilter(common, &error)) {
        const FilterInfo& info = module->Info();
        // Shows the menu name, category, interface version and file path, so the user can see
        // which of several plug-in files the current --plugins and --filter select.
        text += "\nfilter: " + info.name + " (" + info.category + "), plug-in interface " +
                std::to_string(info.versionMajor) + "." + std::to_string(info.versionMinor) + ", " + module->Path();
    } else {
        text += "\nfilter: none loaded: " + error;
    }
    return text;
}

// `ondex help [COMMAND...]`: the help of the program or of the command named.
int PrintHelp(CLI::App& app, const std::vector<std::string>& names) {
    // Walks the command tree one name at a time. "ondex help settings show" goes from the program
    // to settings to show, and builds the usage "ondex settings show" for the formatter.
    CLI::App* target = &app;
    std::string usage = "ondex";
    for (const std::string& name : names) {
        CLI::App* sub = nullptr;
        // An empty filter lists every subcommand of the current level; only an exact name match is
        // taken.
        for (CLI::App* candidate : target->get_subcommands({}))
            if (candidate->get_name() == name) sub = candidate;
        // An unknown name goes through Fail, so it exits with the general failure status rather
        // than the usage status.
        if (!sub) return Fail("help: no command \"" + name + "\" (see `ondex help`)");
        target = sub;
        usage += " " + name;
    }
    // Not App::help(), which would show the help of the command parsed: `help` itself.
    std::fputs(target->get_formatter()->make_help(target, usage, CLI::AppFormatMode::Normal).c_str(), stdout);
    return kExitOk;
}

// The options that `apply` and `edit` share.
void AddApplyOptions(CLI::App* cmd, ApplyOptions& o) {
    // IN and OUT are required positionals. Leaving one out is a parse error, which RunCommandLine
    // turns into the usage status.
    cmd->add_option("IN", o.input, "image to filter")->required();
    cmd->add_option("OUT", o.output, "result; the format follows the extension")->required();
    // allow_extra_args(false) makes each --set take exactly one NAME=VALUE, so several parameters
    // need the option repeated, and a following positional is not taken as a second value.
    cmd->add_option("--set", o.settings, "set a parameter (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    cmd->add_option("--action", o.action, "replay a recorded action (JSON)")->type_name("FILE");
    cmd->add_option("--record", o.record, "record the parameters the filter used")->type_name("FILE");
    cmd->add_option("--mask", o.mask, "grey selection mask of the image's size")->type_name("FILE");
    // These checks run during parsing, so a bad mode, depth, quality or compression is a usage
    // error before any plug-in is searched for.
    cmd->add_option("--mode", o.mode, "convert the image first")->check(CLI::IsMember({"gray", "rgb"}));
    cmd->add_option("--depth", o.depth, "convert the sample depth first")->check(CLI::IsMember({8, 16, 32}));
    cmd->add_option("--quality", o.quality, "JPEG quality, 1..100 (default 98)")->check(CLI::Range(1, 100));
    cmd->add_option("--compression", o.compression, "PNG compression, 0 (none, fastest) ..9 (default 6)")
        ->check(CLI::Range(0, 9));
    // A settings file and an action are both whole parameter sets: one or the other.
    cmd->add_option("--settings", o.settingsFile, "start from a settings file (--set values win)")
        ->type_name("FILE.z8e")
        ->excludes("--action");
    cmd->add_option("--save-settings", o.saveSettings, "save the settings used, with a thumbnail")
        ->type_name("FILE.z8e");
}

// Shared by the apply and edit footers; the numbers describe the statuses that CommandApply and
// RunCommandLine return, and must change with them.
constexpr const char* kDialogStatuses =
    "Exit status: 0 when OUT was written; 3 when the dialog was cancelled (Cancel, Escape or\n"
    "the window's close button); 130 after Ctrl-C; 2 for a bad command line; 1 for any other\n"
    "failure, such as no display for the dialog. Nothing is written unless the status is 0.";

} // namespace

int RunCommandLine(int argc, char** argv) {
    CLI::App app{"ondex: runs image filter plug-ins on image files"};
    // Exactly one top-level command: none, or two, is a parse error and so the usage status.
    app.require_subcommand(1);
    app.fallthrough(); // --plugins and --filter may also follow the command
    CommonOptions common;
    app.add_option("--plugins", common.pluginDirs, "also look for *.8bf plug-ins in DIR (repeatable)")
        ->type_name("DIR")
        ->allow_extra_args(false);
    // Left empty, LoadFilter takes the first module that opens.
    app.add_option("--filter", common.filter, "the filter to use, by menu name or file name (default: the first found)")
        ->type_name("NAME");
    // After --plugins and --filter, whose values its callback reads.
    app.set_version_flag(
        "--version", [&common] { return VersionText(common); },
        "print the program's version and the filter it finds, and exit");

    // Empty when `help` has no arguments, in which case PrintHelp shows the program's own help.
    std::vector<std::string> helpNames;
    CLI::App* help = app.add_subcommand("help", "show the help of the program or of a command");
    help->add_option("COMMAND", helpNames, "a command, e.g. apply or settings show");

    CLI::App* plugins = app.add_subcommand("plugins", "list the filter plug-ins found");
    CLI::App* params = app.add_subcommand("params", "list the filter's parameters and enumerations");
    CLI::App* about = app.add_subcommand("about", "show the filter's about box");

    ApplyOptions apply;
    CLI::App* applyCmd = app.add_subcommand("apply", "filter an image file");
    AddApplyOptions(applyCmd, apply);
    applyCmd->add_flag("--dialog", apply.dialog, "show the filter's dialog first, as `ondex edit` does");
    applyCmd->footer(kDialogStatuses);

    ApplyOptions edit;
    CLI::App* editCmd = app.add_subcommand("edit", "tune the filter in its dialog, then filter an image file");
    AddApplyOptions(editCmd, edit);
    editCmd->footer("The dialog opens with the settings of its last OK, or with those that --set, --settings\n"
                    "or --action give. OK writes OUT with exactly the settings shown.\n\n" +
                    std::string(kDialogStatuses));

    // The option binds to an already initialised string, so the default name stays when OUT is
    // omitted.
    std::string demoOut = "ondex-demo.png";
    CLI::App* demo = app.add_subcommand("demo", "filter the built-in scene with the factory settings");
    demo->add_option("OUT", demoOut, "result (default ondex-demo.png)");

    ExportPsdOptions psd;
    CLI::App* psdCmd = app.add_subcommand("export-psd", "render the settings into a one-layer PSD document");
    psdCmd->add_option("IN", psd.input, "image to render over")->required();
    psdCmd->add_option("OUT", psd.output, "the PSD document")->required();
    psdCmd->add_option("--size", psd.size, "size of the document, each side 2..30000 (default: the image's)")
        ->type_name("WxH");
    psdCmd->add_option("--set", psd.settings, "set a parameter (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    psdCmd->add_option("--settings", psd.settingsFile, "start from a settings file")->type_name("FILE.z8e");
    psdCmd->add_option("--depth", psd.depth, "convert the sample depth first")->check(CLI::IsMember({8, 16, 32}));

    GalleryOptions gallery;
    CLI::App* galleryCmd = app.add_subcommand("gallery", "write a web page of the presets in a folder");
    galleryCmd->add_option("PRESET_DIR", gallery.presetsFolder, "folder of .z8e settings files")->required();
    galleryCmd->add_option("PAGE", gallery.page, "the page; its pictures go to \"web_images\" beside it")->required();
    galleryCmd->add_flag("--open", gallery.open, "open the page with the default viewer");

    SheetOptions sheet;
    CLI::App* sheetCmd = app.add_subcommand("sheet", "draw an image in every glue mode, in a labelled grid");
    sheetCmd->add_option("IN", sheet.input, "image to show")->required();
    sheetCmd->add_option("OUT", sheet.output, "the contact sheet; the format follows the extension")->required();
    sheetCmd->add_option("--set", sheet.settings, "set a parameter for every picture (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    sheetCmd->add_option("--size", sheet.size, "longest side of each picture (default 200)")
        ->check(CLI::Range(16, 1000));
    sheetCmd->add_option("--columns", sheet.columns, "pictures in a row (default 8)")->check(CLI::Range(1, 62));

    std::string settingsFile, settingsThumbnail;
    CLI::App* settingsCmd = app.add_subcommand("settings", "settings files (.z8e)");
    // `settings` alone is a parse error, since a subcommand is required.
    settingsCmd->require_subcommand(1);
    CLI::App* settingsShow = settingsCmd->add_subcommand("show", "print every field of a settings file");
    settingsShow->add_option("FILE", settingsFile, "settings file")->required();
    settingsShow->add_option("--thumbnail", settingsThumbnail, "write the stored thumbnail as an image")
        ->type_name("OUT");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    // Exactly one top-level command can be parsed, so at most one of these branches applies.
    if (help->parsed()) return PrintHelp(app, helpNames);
    if (plugins->parsed()) return CommandPlugins(common);
    if (params->parsed()) return CommandParams(common);
    if (about->parsed()) return CommandAbout(common);
    if (applyCmd->parsed()) return CommandApply(common, apply);
    // `edit` is `apply` with the dialog forced on; it has no --dialog flag of its own.
    if (editCmd->parsed()) {
        edit.dialog = true;
        return CommandApply(common, edit);
    }
    if (demo->parsed()) return CommandDemo(common, demoOut);
    if (psdCmd->parsed()) return CommandExportPsd(common, psd);
    if (galleryCmd->parsed()) return CommandGallery(common, gallery);
    if (settingsShow->parsed()) return CommandSettingsShow(common, settingsFile, settingsThumbnail);
    if (sheetCmd->parsed()) return CommandSheet(common, sheet);
    // A fallback for a parse that selected none of the handled commands.
    return kExitUsage;
}

} // namespace ondex
