// commands.h - what each `ondex` command does, once its command line is parsed.
// Every command returns the program's exit status and reports failures in one line on stderr.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/image_io.h"
#include "platform/plugin_api.h"
#include "platform/status_codes.h"

namespace ondex {

class PluginModule;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;     // as a shell reports a run ended by Ctrl-C
constexpr int kExitDialogCancelled = 3; // the filter's dialog was closed without OK

struct CommonOptions {
    std::vector<std::string> pluginDirs; // --plugins
    std::string filter;                  // --filter: menu name or file name; empty = the first found
};

struct ApplyOptions {
    std::string input, output;
    std::vector<std::string> settings; // NAME=VALUE
    std::string action, record, mask;
    std::string mode;                       // "", gray, rgb
    int depth = 0;                          // 0 = keep
    bool dialog = false;                    // `edit`, or `apply --dialog`
    std::string settingsFile, saveSettings; // --settings, --save-settings (.z8e)
    int quality = 0;                        // --quality (JPEG), 0 = default
    int compression = -1;                   // --compression (PNG), -1 = default
};

int CommandPlugins(const CommonOptions& common);
int CommandParams(const CommonOptions& common);
int CommandApply(const CommonOptions& common, const ApplyOptions& options);
int CommandAbout(const CommonOptions& common);
int CommandDemo(const CommonOptions& common, const std::string& output);
// `settings show` (app/settings_cli.cpp).
int CommandSettingsShow(const CommonOptions& common, const std::string& file, const std::string& thumbnailOut);
struct SheetOptions; // app/contact_sheet.h
int CommandSheet(const CommonOptions& common, const SheetOptions& options);

// `export-psd` and `gallery` run the module's own exports (app/export_commands.cpp).
struct ExportPsdOptions {
    std::string input, output;
    std::string size;                  // "WxH" or "W x H"; empty = the image's size
    std::vector<std::string> settings; // NAME=VALUE
    std::string settingsFile;          // .z8e
    int depth = 0;                     // 0 = keep
};
struct GalleryOptions {
    std::string presetsFolder, page;
    bool open = false;
};
int CommandExportPsd(const CommonOptions& common, const ExportPsdOptions& options);
int CommandGallery(const CommonOptions& common, const GalleryOptions& options);

// ReadDocument for a command's input, saying in one line on stderr how many samples that
// were not finite it read as 0.
bool ReadInput(const std::string& path, Document* doc, std::string* error, ImageMetadata* metadata = nullptr);

// "ondex: <message>" on stderr; returns kExitFailure.
int Fail(std::string_view message);
// Every command that makes files names each one it wrote on stdout, one a line; empty
// entries are skipped.
void PrintWritten(const std::vector<std::string>& paths);
// The system's reason for the first failed flush of that list, 0 when none.
int StandardOutputErrno();
class ImageWriter;
// One line on stderr when the file's format kept fewer bits per sample than `depth`.
void NoteNarrowing(const std::string& path, const ImageWriter& writer, int depth);
// The exit status of a filter run that returned `result`: kExitCancelled, saying nothing was
// written, for userCanceledErr; kExitFailure for 1 (the filter has said why) and, saying
// "<what>: the filter failed<during>: <reason>", for any other error.
int RunStatus(OSErr result, const std::string& what, const std::string& during = "");

// The first filter module that loads and matches --filter, or null with *error set.
std::unique_ptr<PluginModule> LoadFilter(const CommonOptions& common, std::string* error);

// Parses the command line and runs the command.
int RunCommandLine(int argc, char** argv);

} // namespace ondex
