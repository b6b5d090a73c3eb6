/*
 * Implements the sub-commands that the command line dispatches to, and the helpers they share for
 * errors, exit statuses, finding a filter module and running it. Each command loads its module
 * through LoadFilter, which opens plug-in files in search order until one matches --filter.
 * CommandApply checks options, opens every output and builds the starting parameters before the
 * filter runs. It then streams rows from the input file to the writer, or reads the whole document
 * when a mask, a conversion or a settings save needs it. RunWithTerminal drives a progress bar and
 * turns the filter's result into an exit status through RunStatus. All outputs are committed
 * together only after the run succeeds.
 */
#include "app/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/action_file.h"
#include "app/demo_scene.h"
#include "app/distinct_files.h"
#include "app/file_row_source.h"
#include "app/filter_host.h"
#include "app/four_cc.h"
#include "app/image_io.h"
#include "app/parameter_binding.h"
#include "app/plugin_module.h"
#include "app/pnm_file.h"
#include "app/settings_cli.h"
#include "app/streamed_exchange.h"
#include "app/terminal_progress.h"
#include "platform/desktop/desktop.h"

namespace ondex {

// The %.*s form prints exactly message.size() bytes, since a string_view need not end in a NUL.
// Returning kExitFailure lets callers write `return Fail(...)` in one step.
int Fail(std::string_view message) {
    std::fprintf(stderr, "ondex: %.*s\n", static_cast<int>(message.size()), message.data());
    return kExitFailure;
}

// Cancellation gets its own status and a note that nothing was written. kMessageShown means the
// filter has already told the user, so only the status is returned. Any other code is named
// through ResultName, with `during` appended after "the filter failed".
int RunStatus(OSErr result, const std::string& what, const std::string& during) {
    if (result == userCanceledErr) {
        std::fprintf(stderr, "ondex: %s: cancelled, nothing written\n", what.c_str());
        return kExitCancelled;
    }
    if (result == kMessageShown) return kExitFailure; // the filter has said why
    if (result != noErr) return Fail(what + ": the filter failed" + during + ": " + ResultName(result));
    return kExitOk;
}

namespace {

// Silent when the reader replaced nothing. The wording follows the count: 1 gives "1 sample was",
// 3 gives "3 samples were".
void TellReplaced(const std::string& path, size_t replaced) {
    if (replaced > 0)
        std::fprintf(stderr, "ondex: warning: %s: %zu sample%s NaN or infinite, read as 0\n", path.c_str(), replaced,
                     replaced == 1 ? " was" : "s were");
}

} // namespace

// ReadDocument does the work; the warning about replaced samples is printed only after a
// successful read.
bool ReadInput(const std::string& path, Document* doc, std::string* error, ImageMetadata* metadata) {
    size_t replaced = 0;
    if (!ReadDocument(path, doc, error, metadata, &replaced)) return false;
    TellReplaced(path, replaced);
    return true;
}

namespace {
// The first errno seen when flushing standard output; later failures do not overwrite it, so
// main() reports the earliest.
int g_stdoutErrno = 0;
} // namespace

// Empty paths are skipped, so callers can pass optional outputs unconditionally, as CommandApply
// does with an unused --record or --save-settings path.
void PrintWritten(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (!path.empty()) std::printf("%s\n", path.c_str());
    // Out now, while a stop still says which files were written; main() tells a failure.
    errno = 0;
    // errno is cleared first so that a stale value is not blamed. A flush that fails without
    // setting errno is recorded as EIO, so the stored value is nonzero exactly when a failure was
    // seen.
    if (std::fflush(stdout) != 0 && g_stdoutErrno == 0) g_stdoutErrno = errno != 0 ? errno : EIO;
}

int StandardOutputErrno() { return g_stdoutErrno; }

// Silent when the format keeps at least the document's depth. For example, a 16-bit result saved
// in a format whose WrittenBits is 8 prints a note that it was narrowed to 8.
void NoteNarrowing(const std::string& path, const ImageWriter& writer, int depth) {
    if (writer.WrittenBits() >= depth) return;
    std::fprintf(stderr, "ondex: %s: %s keeps %d bits per channel; the %d-bit result was narrowed to %d\n",
                 path.c_str(), writer.FormatName().c_str(), writer.WrittenBits(), depth, writer.WrittenBits());
}

namespace {

// Strips trailing dots, so "Twirl..." becomes "Twirl" and the user can name a filter without
// typing the ellipsis.
std::string MenuLabel(const FilterInfo& info) {
    std::string name = info.name;
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// The separator goes only between items: {"a", "b"} with ", " gives "a, b", and an empty list
// gives "".
std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : separator) + s;
    return out;
}

// A message about a file written under a temporary name, naming the file the user gave.
std::string NamingTarget(std::string message, const std::string& temp, const std::string& target) {
    // Replaces every occurrence of the temporary path. The empty check is needed because find("")
    // matches at position 0 every time and the loop would never end.
    for (size_t at; !temp.empty() && (at = message.find(temp)) != std::string::npos;)
        message.replace(at, temp.size(), target);
    return message;
}

// Splits at the last '/' and then at the last dot of the base name: "dir/b.tar.gz" gives "b.tar",
// and a name without a dot is kept whole.
std::string FileStem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

} // namespace

// The first module that loads and matches --filter; the first refusal explains an empty search.
std::unique_ptr<PluginModule> LoadFilter(const CommonOptions& common, std::string* error) {
    // Candidates are tried in the order FindPluginFiles returns them. A file that fails to open is
    // reported as skipped and the search goes on; only the first refusal is kept for the final
    // error.
    const std::vector<std::string> dirs = PluginSearchDirs(common.pluginDirs);
    std::string firstRefusal;
    for (const std::string& file : FindPluginFiles(dirs)) {
        std::string why;
        std::unique_ptr<PluginModule> module = PluginModule::Open(file, &why);
        if (!module) {
            if (firstRefusal.empty()) firstRefusal = why;
            std::fprintf(stderr, "ondex: skipped %s\n", why.c_str());
            continue;
        }
        // An empty --filter takes the first module that opens. Otherwise the normalized request
        // may match the menu label without dots, the raw menu name or the file's stem.
        const std::string wanted = NormalizeName(common.filter);
        if (wanted.empty() || NormalizeName(MenuLabel(module->Info())) == wanted ||
            NormalizeName(module->Info().name) == wanted || NormalizeName(FileStem(file)) == wanted)
            return module;
    }
    // The error is chosen by case. A named filter that was not found lists the directories
    // searched. With no name given, the first refusal explains why nothing was usable. Only when
    // no file was refused at all does it say that none was found.
    if (!common.filter.empty())
        *error = "no filter plug-in named \"" + common.filter + "\" in " + Joined(dirs, ", ");
    else if (!firstRefusal.empty())
        *error = "no usable filter plug-in; " + firstRefusal;
    else
        *error = "no filter plug-in (*.8bf) found in " + Joined(dirs, ", ");
    return nullptr;
}

namespace {

// Mode numbers 0..17 index the fixed table; anything else, negative included, prints "?".
const char* ModeNumberName(int mode) {
    static const char* const kNames[] = {"Bitmap", "Grayscale",    "Indexed",          "RGB",       "CMYK",   "HSL",
                                         "HSB",    "Multichannel", "Duotone",          "Lab",       "Gray16", "RGB48",
                                         "Lab48",  "CMYK64",       "DeepMultichannel", "Duotone16", "RGB96",  "Gray32"};
    return mode >= 0 && mode < 18 ? kNames[mode] : "?";
}

// Recorded actions are a few kilobytes; a device or a huge file must not fill memory.
constexpr std::streamsize kMaxTextFileBytes = 16 << 20;

// Reads in 64 KiB chunks and stops as soon as the text passes 16 MiB, so an endless device or a
// huge file fails early instead of filling memory. The loop condition also keeps the last short
// chunk, where read() fails but gcount() is still positive. bad() separates a real read error from
// the normal end of file.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string content;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        content.append(chunk, static_cast<size_t>(in.gcount()));
        if (static_cast<std::streamsize>(content.size()) > kMaxTextFileBytes) {
            *error = path + ": larger than 16 MiB; not a recorded action";
            return false;
        }
    }
    if (in.bad()) {
        *error = "cannot read " + path + ": read error";
        return false;
    }
    *text = std::move(content);
    return true;
}

// Runs the filter (`run`, with `options`) with a progress bar and Ctrl-C; reports the
// result. Returns an exit status. A streamed run's row that could not be read or written is
// told by `streamFailure`.
int RunWithTerminal(const PluginModule& module, RunOptions& options, const std::string& what, RunResult* result,
                    const std::function<RunResult()>& run,
                    const std::function<std::string()>& streamFailure = nullptr) {
    // The bar is labelled with the filter's menu name, without dots.
    TerminalProgress progress(MenuLabel(module.Info()));
    // Installed before run() so that every report the filter makes during the run reaches this
    // bar.
    options.progress = [&](int32_t done, int32_t total) { progress.Update(done, total); };
    *result = run();
    if (result->result == noErr) progress.Update(1, 1); // the filter's last report may fall short of the end
    progress.Finish();
    // For a streamed run, a row failure is described by the caller's text, such as the reader's or
    // writer's own error, rather than by the bare result code.
    if (result->result == kRowStreamFailed && streamFailure) return Fail(streamFailure());
    return RunStatus(result->result, what);
}

// The same for a document held whole: kExitOk when `doc` holds the result.
int RunWithTerminal(FilterHost& host, const PluginModule& module, Document& doc, RunOptions& options,
                    const std::string& what, RunResult* result) {
    return RunWithTerminal(module, options, what, result, [&] { return host.Run(doc, options); });
}

} // namespace

// Modules that fail to open are reported on stderr and not counted. The status is a failure only
// when files exist but none of them opens.
int CommandPlugins(const CommonOptions& common) {
    const std::vector<std::string> dirs = PluginSearchDirs(common.pluginDirs);
    const std::vector<std::string> files = FindPluginFiles(dirs);
    if (files.empty()) return Fail("no filter plug-in (*.8bf) found in " + Joined(dirs, ", "));
    int usable = 0;
    for (const std::string& file : files) {
        std::string why;
        std::unique_ptr<PluginModule> module = PluginModule::Open(file, &why);
        if (!module) {
            std::fprintf(stderr, "ondex: %s\n", why.c_str());
            continue;
        }
        ++usable;
        const FilterInfo& info = module->Info();
        std::vector<std::string> modes;
        // Each mode number the module lists is printed by name through ModeNumberName.
        for (int m : info.modes) modes.push_back(ModeNumberName(m));
        std::printf("%s\n", file.c_str());
        std::printf("  category:    %s\n", info.category.c_str());
        std::printf("  menu name:   %s\n", info.name.c_str());
        std::printf("  modes:       %s\n", modes.empty() ? "(none listed)" : Joined(modes, ", ").c_str());
        if (!info.enableExpression.empty()) std::printf("  enabled if:  %s\n", info.enableExpression.c_str());
        std::printf("  entry point: %s\n", info.entryPoint.c_str());
        std::printf("  interface:   %d.%d\n", info.versionMajor, info.versionMinor);
    }
    return usable > 0 ? kExitOk : kExitFailure;
}

namespace {

// What a user types for a value of this type.
std::string PlainTypeName(uint32_t type, bool enumerated) {
    // The enumeration test comes first, so an enumerated parameter reads "name or number" whatever
    // its type code is.
    if (enumerated) return "name or number";
    if (type == typeInteger) return "whole number";
    if (type == typeFloat) return "number";
    if (type == typeBoolean) return "true or false";
    if (type == typeText) return "text";
    return "'" + FourCCToString(type) + "'";
}

// Returns empty for a missing value or an unhandled type. An enumerated value prints its code
// number and then a name. The name comes from the terminology's items, or else from `unlisted` for
// a non-negative number. For example, number 5 listed as "Smooth" prints "5 Smooth", and a
// negative number prints the name alone.
std::string ValueText(const DescriptorValue* v, const TermEnumeration* e, const UnlistedItemName& unlisted) {
    if (!v) return "";
    char text[64];
    switch (v->type) {
    case typeInteger: return std::to_string(v->integer);
    case typeFloat: std::snprintf(text, sizeof text, "%.6g", v->number); return text;
    case typeBoolean: return v->boolean ? "true" : "false";
    case typeText: return v->text;
    case typeEnumerated: {
        const int n = CodeNumber(v->enumValue);
        std::string name;
        if (e)
            for (const TermEnumItem& item : e->items)
                if (item.code == v->enumValue) name = item.name;
        if (name.empty() && n >= 0 && unlisted) name = unlisted(n);
        return (n >= 0 ? std::to_string(n) + " " : "") + name;
    }
    default: return "";
    }
}

// A null limit gives an empty cell, an unbounded one gives "any", and a bounded one prints with
// %g, such as "0..100".
std::string LimitsText(const ParameterLimits* l) {
    if (!l) return "";
    if (!l->bounded) return "any";
    char text[64];
    std::snprintf(text, sizeof text, "%g..%g", l->min, l->max);
    return text;
}

} // namespace

int CommandParams(const CommonOptions& common) {
    std::string error;
    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);
    const TermEvent* event = module->Event(&error);
    if (!event) return Fail(error);
    const Terminology& terms = *module->Terms(&error);
    // The defaults are the module's factory settings; a module without settings files has none to show.
    Descriptor defaults;
    // The factory settings are optional: if the module cannot give them, `defaults` stays empty,
    // and ValueText leaves every cell of the default column blank.
    if (std::unique_ptr<ModuleSettings> factory = ModuleSettings::Create(*module, &error))
        factory->ScriptingDescriptor(&defaults, &error);
    const UnlistedItemName glueNames = [&module](int mode) { return GlueModeName(*module, mode); };

    // The parameters a user knows first, in their order, then any others the filter names.
    std::vector<const TermParameter*> ordered;
    // KnownParameters fixes the order of the parameters users know. Any other parameter the event
    // lists is appended after them, once each, because of the pointer check.
    for (const ParameterLimits& l : KnownParameters())
        if (const TermParameter* p = FindParameter(*event, l.name)) ordered.push_back(p);
    for (const TermParameter& p : event->parameters)
        if (std::find(ordered.begin(), ordered.end(), &p) == ordered.end()) ordered.push_back(&p);

    std::printf("%s (%s): %s\n\n", MenuLabel(module->Info()).c_str(), module->Info().category.c_str(),
                event->description.c_str());
    std::printf("%-19s %-15s %-8s %s\n", "parameter", "type", "range", "default");
    std::vector<std::pair<const TermParameter*, const TermEnumeration*>> enums;
    for (const TermParameter* p : ordered) {
        const TermEnumeration* e = terms.FindEnumeration(p->type);
        if (e) enums.emplace_back(p, e);
        std::printf("%-19s %-15s %-8s %s\n", p->name.c_str(), PlainTypeName(p->type, e != nullptr).c_str(),
                    LimitsText(FindLimits(p->name)).c_str(), ValueText(defaults.Find(p->key), e, glueNames).c_str());
    }
    std::printf("\nX center and Y center place the centre of the ripples as fractions of the picture's width\n"
                "and height, from its top left corner; a centre outside 0..1 lies beside the picture.\n");

    for (const auto& [p, e] : enums) {
        // Every item a user may choose: those the terminology lists and, within the
        // parameter's range, those it leaves out.
        std::vector<std::pair<int, std::string>> items;
        for (const TermEnumItem& item : e->items) items.emplace_back(CodeNumber(item.code), item.name);
        // Within a bounded range, numbers the terminology does not list are added when
        // GlueModeName gives them a name, so the listing shows every choice --set accepts.
        if (const ParameterLimits* l = FindLimits(p->name); l && l->bounded)
            for (int n = static_cast<int>(l->min); n <= static_cast<int>(l->max); ++n)
                if (std::none_of(items.begin(), items.end(), [n](const auto& i) { return i.first == n; }))
                    if (std::string name = glueNames(n); !name.empty()) items.emplace_back(n, name);
        // Sorting the pairs orders the items by number, and by name where numbers are equal.
        std::sort(items.begin(), items.end());
        std::printf("\n%s (--set \"%s=NAME\" or \"%s=NUMBER\"):\n", p->name.c_str(), p->name.c_str(), p->name.c_str());
        constexpr int kColumns = 4;
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string number = items[i].first >= 0 ? std::to_string(items[i].first) : "";
            // A line ends after every fourth item and after the last one. The other items are
            // padded to 16 columns, so the names line up in four columns.
            const bool rowEnds = (i + 1) % kColumns == 0 || i + 1 == items.size();
            std::printf("  %3s %-*s%s", number.c_str(), rowEnds ? 0 : 16, items[i].second.c_str(), rowEnds ? "\n" : "");
        }
    }
    return kExitOk;
}

namespace {

// The window the filter's dialog belongs to: ours has none of its own, so a hidden one
// whose text names the image (the dialog's title shows it).
class DialogOwner {
public:
    // The hidden window's text is the image's base name followed by " - ondex", which the dialog
    // shows in its title.
    explicit DialogOwner(const std::string& input) {
        const size_t slash = input.rfind('/');
        window_ = desk::CreateHiddenWindow((slash == std::string::npos ? input : input.substr(slash + 1)) + " - ondex");
    }
    ~DialogOwner() { desk::DestroyWindow(window_); }
    DialogOwner(const DialogOwner&) = delete;
    DialogOwner& operator=(const DialogOwner&) = delete;
    void* PlatformData() const { return desk::PlatformDataFromWin(window_); }

private:
    desk::Win window_ = 0;
};

} // namespace

int CommandApply(const CommonOptions& common, const ApplyOptions& o) {
    // From here on Ctrl-C stops the command, whichever step it interrupts.
    InterruptGuard interrupts(o.output);
    std::string error;
    // Everything that can be checked comes before the filter runs.
    if (!OutputsAreDistinct(
            {{"the input", o.input}, {"the mask", o.mask}},
            {{"the output", o.output}, {"the --record file", o.record}, {"the --save-settings file", o.saveSettings}},
            &error))
        return Fail(error);
    // A dialog needs a display; without one, the command fails before loading any module.
    if (o.dialog && !desk::DisplayAvailable()) return Fail("cannot show the filter's dialog: " + desk::LastError());
    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);

    RunOptions run;
    run.showDialog = o.dialog;
    // The action is read, parsed and then checked against the filter's own terminology. Only a
    // descriptor that passes becomes the run's parameters.
    if (!o.action.empty()) {
        std::string text;
        RecordedAction action;
        if (!ReadTextFile(o.action, &text, &error)) return Fail(error);
        if (!ActionFromJson(text, &action, &error)) return Fail("cannot use action " + o.action + ": " + error);
        const TermEvent* event = module->Event(&error);
        const Terminology* terms = event ? module->Terms(&error) : nullptr;
        if (!terms) return Fail(error);
        if (!CheckDescriptor(*event, *terms, action.descriptor, &error))
            return Fail("cannot use action " + o.action + ": " + error);
        run.descriptor = std::move(action.descriptor);
    }
    std::unique_ptr<ModuleSettings> stored; // what --settings loads and --save-settings writes
    if (!o.settingsFile.empty() || !o.saveSettings.empty()) {
        stored = ModuleSettings::Create(*module, &error);
        if (!stored) return Fail(error);
    }
    // Builds run.descriptor from --settings and the --set values. It is passed the loaded settings
    // object and whatever descriptor an action has already put there.
    if (!StartingDescriptor(*module, o.settingsFile, o.settings, stored.get(), &run.descriptor, &error))
        return Fail(error);

    // A plain run never holds the image whole: rows come from the file as the filter asks
    // for them and go to the output file once final. What needs the whole image reads it.
    run.inPlace = true;
    FilterHost host(*module);
    // Streaming is used only when nothing needs the whole image: no mask, no mode or depth
    // conversion, no settings thumbnail and no PNM output, and only when the host says the run can
    // stream.
    const bool streams = o.mask.empty() && o.mode.empty() && o.depth == 0 && o.saveSettings.empty() &&
                         !IsPnmName(o.output) && host.CanStream(run);
    Document doc;
    ImageMetadata metadata;
    std::unique_ptr<FileRowSource> rows;
    if (streams) {
        size_t replaced = 0;
        // A null result with an empty error means only that this file cannot be streamed. The read
        // below then loads it whole; only a non-empty error is fatal.
        rows = FileRowSource::Open(o.input, &doc, &error, &metadata, &replaced);
        if (!rows && !error.empty()) return Fail(error);
        TellReplaced(o.input, replaced);
    }
    if (!rows && !ReadInput(o.input, &doc, &error, &metadata)) return Fail(error);
    // The mask is read at the document's width and height, so it must match the image.
    if (!o.mask.empty() && !ReadMask(o.mask, doc.width, doc.height, &doc.mask, &error)) return Fail(error);
    const ColorMode readMode = doc.mode;
    if (o.mode == "gray")
        ConvertMode(doc, ColorMode::Gray);
    else if (o.mode == "rgb")
        ConvertMode(doc, ColorMode::Rgb);
    // A profile describes the colour model it was made for; after a conversion it would lie.
    if (doc.mode != readMode) metadata.remove("ICCProfile");
    if (o.depth != 0) ConvertDepth(doc, o.depth);

    ImageWriter writer;
    // The writer is set up before the run, so an output it cannot begin fails before the filter
    // spends any time.
    if (!writer.Begin(o.output, &error, {o.quality, o.compression})) return Fail(error);
    writer.KeepMetadata(metadata);
    AtomicFile record;
    if (!o.record.empty() && !record.Begin(o.record, &error)) return Fail(error);
    // The module writes the settings file by name, through a temporary file of its own that
    // no signal handler here knows of: it writes over ours instead, with stop signals held,
    // so that a signal leaves only a file that is ours to remove.
    AtomicFile settingsFile;
    if (!o.saveSettings.empty() && !settingsFile.Begin(o.saveSettings, &error)) return Fail(error);

    // The owner window is kept in a std::optional, so that it exists only with --dialog and lives
    // until the command returns, past the run that uses its handle.
    std::optional<DialogOwner> owner;
    if (o.dialog) {
        owner.emplace(o.input);
        run.platformWindow = owner->PlatformData();
    }
    // Nothing is written after a failed run, so the run may filter the image where it lies.
    RunResult result;
    int status;
    if (rows) {
        // For a streamed run the writer is opened from the document first; RunStreamed then passes
        // rows from `rows` through the filter to it.
        if (!writer.Open(doc, &error)) return Fail(error);
        status = RunWithTerminal(
            *module, run, o.output, &result, [&] { return host.RunStreamed(doc, *rows, writer, run); },
            [&] {
                // The reader's error is preferred. Otherwise closing the writer gives the write
                // error that stopped the stream.
                if (!rows->Error().empty()) return rows->Error();
                std::string why;
                writer.Close(&why);
                return why;
            });
    } else {
        status = RunWithTerminal(host, *module, doc, run, o.output, &result);
    }
    // A cancel from the dialog gets the separate dialog status that the help text lists.
    if (status == kExitCancelled && o.dialog) status = kExitDialogCancelled;
    if (status != kExitOk) return status;

    std::string json;
    if (!o.record.empty()) {
        // A record needs the parameters the filter returned; a run that returned none cannot be
        // recorded, so the command fails before writing anything.
        if (!result.descriptor) return Fail("cannot write " + o.record + ": the filter returned no parameters");
        const TermEvent* event = module->Event(&error);
        // Maps a descriptor key to its parameter name in the terminology, or to an empty string
        // when the event is missing or does not list the key.
        KeyNamer namer = [event](uint32_t key) -> std::string {
            if (event)
                for (const TermParameter& p : event->parameters)
                    if (p.key == key) return p.name;
            return "";
        };
        if (!ActionToJson({module->Info().name, *result.descriptor}, namer, &json, &error))
            return Fail("cannot write " + o.record + ": " + error);
    }
    if (!o.saveSettings.empty() && !stored->TakeRun(result.descriptor, doc, o.saveSettings, &error)) return Fail(error);
    // Every output whole under its temporary name, then all of them put in place at once.
    std::vector<AtomicFile*> outputs{&writer.File()};
    // A streamed writer already holds every row, so closing it finishes the file. A document held
    // whole is written now.
    if (!(rows ? writer.Close(&error) : writer.Write(doc, &error))) return Fail(error);
    if (!o.saveSettings.empty()) {
        bool saved;
        {
            // Stop signals are held only while the module saves over our temporary file. Any error
            // that names that temporary path is rewritten to name the user's file.
            InterruptGuard::Held held;
            saved = stored->Save(settingsFile.TempPath(), &error);
        }
        if (!saved) return Fail(NamingTarget(error, settingsFile.TempPath(), o.saveSettings));
        outputs.push_back(&settingsFile);
    }
    if (!o.record.empty()) {
        if (!record.Write(json.data(), json.size(), &error)) return Fail(error);
        outputs.push_back(&record);
    }
    // Only after every output is complete under its temporary name are they committed, in one
    // call.
    if (!interrupts.CommitOutputs(outputs, &error)) return Fail(error);
    // The narrowing note comes after the commit, only once the output really exists.
    NoteNarrowing(o.output, writer, doc.depth);
    PrintWritten({o.output, o.saveSettings, o.record});
    return kExitOk;
}

int CommandAbout(const CommonOptions& common) {
    std::string error;
    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);
    FilterHost host(*module);
    // kMessageShown means the about box already reported the problem, so only the status is
    // returned.
    const OSErr result = host.About();
    if (result == noErr) return kExitOk;
    if (result == kMessageShown) return kExitFailure;
    return Fail(module->Path() + ": the about box failed: " + ResultName(result));
}

int CommandDemo(const CommonOptions& common, const std::string& output) {
    InterruptGuard interrupts(output);
    std::string error;
    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);
    ImageWriter writer;
    if (!writer.Begin(output, &error)) return Fail(error);
    Document scene = MakeDemoScene();
    RunOptions run;
    // An empty descriptor: every parameter at its factory value, whatever the last run left.
    run.descriptor.emplace();
    run.inPlace = true;
    FilterHost host(*module);
    RunResult result;
    const int status = RunWithTerminal(host, *module, scene, run, "demo", &result);
    if (status != kExitOk) return status;
    // Short-circuit evaluation commits the output only after Write succeeds; either failure
    // reports its own error.
    if (!writer.Write(scene, &error) || !interrupts.CommitOutputs({&writer.File()}, &error)) return Fail(error);
    PrintWritten({output});
    return kExitOk;
}

} // namespace ondex
