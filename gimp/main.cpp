// The GIMP plug-in: registers plug-in-ondex from the filter module beside it and runs the
// filter on the active drawable through the same host library as the ondex program.
#include <libgimp/gimp.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/filter_host.h"
#include "app/parameter_binding.h"
#include "app/plugin_module.h"
#include "gimp/drawable_document.h"
#include "platform/desktop/desktop.h"

namespace ondex::gimp {
namespace {

// Also the key under which gimp_set_data and gimp_get_data keep the last values.
constexpr const char* kProcedure = "plug-in-ondex";
// The filter's own parameters follow these three arguments in every call.
constexpr int kImageArgs = 3; // run mode, image, drawable

std::string ExecutableFolder() {
    std::error_code ec;
    // On failure the error code is set, the path is empty, and the folder is "".
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// The first module that loads: beside this program first, then where the ondex program looks.
std::unique_ptr<PluginModule> LoadModule(std::string* error) {
    // If no module is found, the message names this folder. Otherwise each failed Open overwrites
    // why, so the last failure's reason is the one reported.
    const std::vector<std::string> dirs = PluginSearchDirs({ExecutableFolder()});
    std::string why = "no filter module (*.8bf) beside " + ExecutableFolder();
    for (const std::string& file : FindPluginFiles(dirs))
        if (std::unique_ptr<PluginModule> module = PluginModule::Open(file, &why)) return module;
    *error = why;
    return nullptr;
}

// A procedure argument's name: the terminology's, lower case with '-' for blanks.
std::string ArgumentName(const std::string& name) {
    // For example, "Edge Width" becomes "edge-width".
    std::string out = NormalizeName(name);
    for (char& c : out)
        if (c == ' ') c = '-';
    return out;
}

GimpPDBArgType ArgumentType(const TermParameter& p) {
    if (p.type == typeFloat) return GIMP_PDB_FLOAT;
    if (p.type == typeText) return GIMP_PDB_STRING;
    // typeBoolean and enumerations both fall through to INT32.
    return GIMP_PDB_INT32; // long, bool (0 or 1), and an enumeration's item number
}

// The filter's parameters in the order `ondex params` lists them.
std::vector<const TermParameter*> OrderedParameters(const TermEvent& event) {
    // Parameters that KnownParameters does not list are left out. Registration and argument
    // binding both use this order, so positions and counts agree.
    std::vector<const TermParameter*> ordered;
    for (const ParameterLimits& l : KnownParameters())
        if (const TermParameter* p = FindParameter(event, l.name)) ordered.push_back(p);
    return ordered;
}

void Query() {
    std::string error;
    // Without a module or event nothing is registered; the reason goes only to stderr.
    std::unique_ptr<PluginModule> module = LoadModule(&error);
    const TermEvent* event = module ? module->Event(&error) : nullptr;
    if (!event) {
        std::fprintf(stderr, "ondex: not registered in GIMP: %s\n", error.c_str());
        return;
    }
    const std::vector<const TermParameter*> params = OrderedParameters(*event);
    std::vector<std::string> names, blurbs;
    for (const TermParameter* p : params) {
        names.push_back(ArgumentName(p->name));
        std::string blurb = p->description.empty() ? p->name : p->description;
        // A bounded parameter's blurb gains its range, for example " (0..100)".
        if (const ParameterLimits* l = FindLimits(p->name); l && l->bounded) {
            char range[64];
            std::snprintf(range, sizeof range, " (%g..%g)", l->min, l->max);
            blurb += range;
        }
        blurbs.push_back(blurb);
    }
    std::vector<GimpParamDef> defs = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
    };
    // The definitions point into names and blurbs. Both vectors are complete and unchanged from
    // here on, so those pointers stay valid through gimp_install_procedure.
    for (size_t i = 0; i < params.size(); ++i)
        defs.push_back({ArgumentType(*params[i]), names[i].data(), blurbs[i].data()});

    const FilterInfo& info = module->Info();
    const std::string menu = "<Image>/Filters/" + info.category;
    // "RGB*, GRAY*" matches the models ReadDrawable accepts, and the procedure declares no return
    // values.
    gimp_install_procedure(kProcedure, event->description.c_str(),
                           "Runs the filter module on the drawable, inside the selection when there is one.", "Ondex",
                           "Ondex", "2026", info.name.c_str(), "RGB*, GRAY*", GIMP_PLUGIN,
                           static_cast<gint>(defs.size()), 0, defs.data(), nullptr);
    gimp_plugin_menu_register(kProcedure, menu.c_str());
}

// The arguments after image and drawable as settings the host's binding checks.
bool DescriptorOfArguments(PluginModule& module, const TermEvent& event, const GimpParam* args, int count,
                           Descriptor* d, std::string* error) {
    const std::vector<const TermParameter*> params = OrderedParameters(event);
    // The count must match exactly: with two parameters, 5 arguments.
    if (count != kImageArgs + static_cast<int>(params.size())) {
        *error = std::string(kProcedure) + " takes " + std::to_string(kImageArgs + params.size()) + " arguments, not " +
                 std::to_string(count);
        return false;
    }
    std::vector<std::string> settings;
    for (size_t i = 0; i < params.size(); ++i) {
        const TermParameter& p = *params[i];
        const GimpParam& a = args[kImageArgs + i];
        std::string value;
        if (p.type == typeFloat) {
            char text[64];
            // %.17g writes enough digits for the double to read back unchanged.
            std::snprintf(text, sizeof text, "%.17g", a.data.d_float);
            value = text;
        } else if (p.type == typeText) {
            // A null string is passed on as an empty value.
            value = a.data.d_string ? a.data.d_string : "";
        } else if (p.type == typeBoolean) {
            value = a.data.d_int32 ? "true" : "false";
        } else {
            value = std::to_string(a.data.d_int32);
        }
        settings.push_back(p.name + "=" + value);
    }
    std::string why;
    const Terminology* terms = module.Terms(&why);
    // Lets the binding name enumeration items that the terminology does not list.
    const UnlistedItemName unlisted = [&module](int mode) { return GlueModeName(module, mode); };
    if (!terms || !ApplySettings(event, *terms, settings, d, &why, unlisted)) {
        // The binding words its reasons for the command line; "--set NAME=VALUE: " means nothing here.
        if (why.rfind("--set ", 0) == 0 && why.find(": ") != std::string::npos) why.erase(0, why.find(": ") + 2);
        *error = std::string(kProcedure) + ": " + why;
        return false;
    }
    return true;
}

Descriptor LastValues() {
    const gint size = gimp_get_data_size(kProcedure);
    // A size of zero or less means nothing has been stored yet.
    if (size <= 0) return {}; // never run: the filter's factory values
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    gimp_get_data(kProcedure, bytes.data());
    // Stored bytes that fail to parse give an empty descriptor, not an error.
    return ParseDescriptor(bytes.data(), bytes.size()).value_or(Descriptor{});
}

void KeepValues(const Descriptor& d) {
    const std::vector<uint8_t> bytes = SerializeDescriptor(d);
    gimp_set_data(kProcedure, bytes.data(), static_cast<guint32>(bytes.size()));
}

// Runs the filter on the drawable and writes the result back; the status GIMP gets.
GimpPDBStatusType Filter(GimpRunMode mode, gint32 image, gint32 drawable, const GimpParam* args, int count,
                         std::string* error) {
    std::unique_ptr<PluginModule> module = LoadModule(error);
    if (!module) return GIMP_PDB_EXECUTION_ERROR;
    const TermEvent* event = module->Event(error);
    if (!event) return GIMP_PDB_EXECUTION_ERROR;

    RunOptions run;
    // Only non-interactive calls take values from the arguments. Interactive and last-values runs
    // start from the stored values.
    if (mode == GIMP_RUN_NONINTERACTIVE) {
        run.descriptor.emplace();
        if (!DescriptorOfArguments(*module, *event, args, count, &*run.descriptor, error))
            return GIMP_PDB_CALLING_ERROR;
    } else {
        run.descriptor = LastValues();
    }
    // When the owner stays 0, no dialog is shown and the filter runs with the values already set.
    desk::Win owner = 0;
    if (mode == GIMP_RUN_INTERACTIVE) {
        // The dialog's title names the image, as GIMP's own windows do.
        gchar* imageName = gimp_image_get_name(image);
        if (desk::DisplayAvailable()) owner = desk::CreateHiddenWindow(std::string(imageName) + " - GIMP");
        g_free(imageName);
        if (owner) {
            run.showDialog = true;
            run.platformWindow = desk::PlatformDataFromWin(owner);
        } else {
            g_message("Ondex could not show its dialog (%s); it used the last values.", desk::LastError().c_str());
        }
    }

    DrawableDocument target;
    if (!ReadDrawable(image, drawable, &target, error)) return GIMP_PDB_EXECUTION_ERROR;
    bool cancelled = false;
    gimp_progress_init(module->Info().name.c_str());
    // A cancelled progress bar sets the flag, and abortRequested passes it on to the filter.
    run.progress = [&cancelled](int32_t done, int32_t total) {
        // GIMP answers false once its progress has been cancelled.
        if (total > 0 && !gimp_progress_update(static_cast<double>(done) / total)) cancelled = true;
    };
    run.abortRequested = [&cancelled] { return cancelled; };
    FilterHost host(*module);
    const RunResult result = host.Run(target.doc, run);
    if (owner) desk::DestroyWindow(owner);
    // A cancel from either the filter or the progress bar leaves the drawable untouched.
    if (result.result == userCanceledErr || cancelled) return GIMP_PDB_CANCEL;
    if (result.result != noErr) {
        *error = module->Path() + ": the filter failed: " + ResultName(result.result);
        return GIMP_PDB_EXECUTION_ERROR;
    }
    gimp_progress_update(1.0);
    // Pixels are written back and values kept only after a successful run.
    WriteDrawable(image, drawable, target);
    if (result.descriptor) KeepValues(*result.descriptor);
    // Displays are flushed only for interactive and last-values runs.
    if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    return GIMP_PDB_SUCCESS;
}

void Run(const gchar* name, gint count, const GimpParam* args, gint* returnCount, GimpParam** returns) {
    // These are static because GIMP reads the returned values after Run has returned; values[1]
    // points into message.
    static GimpParam values[2];
    static std::string message;
    // GEGL must be set up before ReadDrawable and WriteDrawable use any buffers.
    gegl_init(nullptr, nullptr);
    const GimpRunMode mode = static_cast<GimpRunMode>(args[0].data.d_int32);
    message.clear();
    // With fewer than three arguments the call fails without reading the image or drawable.
    const GimpPDBStatusType status =
        count < kImageArgs ? GIMP_PDB_CALLING_ERROR
                           : Filter(mode, args[1].data.d_image, args[2].data.d_drawable, args, count, &message);
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = status;
    *returnCount = 1;
    *returns = values;
    if (!message.empty()) {
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = message.data();
        *returnCount = 2;
        // Interactive runs also show the message to the user.
        if (mode == GIMP_RUN_INTERACTIVE) g_message("%s", message.c_str());
    }
}

} // namespace
} // namespace ondex::gimp

// No init or quit hooks; GIMP calls Query to register and Run to execute.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, ondex::gimp::Query, ondex::gimp::Run};

// The libgimp macro that defines the program's main and hands control to GIMP.
MAIN()
