// `ondex export-psd` and `ondex gallery`: the filter's own exports, run by the module's
// services. The PSD export happens inside a real filtering pass (FilterHost runs prepare,
// then the module's export start in place of the entry point's start, which loads the source
// image, exports and ends the pass, so nothing is rendered into the host's image). Output
// files are written under a temporary name beside the target and renamed only when
// complete: the module's writers do that, and the PSD document and the gallery page have
// one more around them, which this host puts in place.
#include <dirent.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "app/atomic_file.h"
#include "app/commands.h"
#include "app/distinct_files.h"
#include "app/filter_host.h"
#include "app/host_memory.h"
#include "app/image_io.h"
#include "app/memory_limit.h"
#include "app/parameter_binding.h"
#include "app/plugin_module.h"
#include "app/settings_cli.h"
#include "app/terminal_progress.h"
#include "platform/desktop/common_dialogs.h"
#include "platform/file_io.h"
#include "platform/status_codes.h"

namespace ondex {

namespace {

constexpr int32_t kSizeModeInput = 1;
constexpr int32_t kSizeModeCustom = 3;

// Only digits are sides; a side outside the dialog's limits is refused, not clamped.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height, std::string* error) {
    static const std::regex kSize(R"(\s*(\d+)\s*[xX]\s*(\d+)\s*)");
    std::smatch m;
    if (!std::regex_match(text, m, kSize)) {
        *error = "--size: \"" + text + "\" is not W x H";
        return false;
    }
    for (const std::string& digits : {m[1].str(), m[2].str()}) {
        // More digits than an int holds are above the limit anyway.
        const long long v = digits.size() > 9 ? ONDEX_PSD_MAX_SIDE + 1LL : std::atoll(digits.c_str());
        if (v < ONDEX_PSD_MIN_SIDE || v > ONDEX_PSD_MAX_SIDE) {
            *error = "--size " + text + ": each side takes " + std::to_string(ONDEX_PSD_MIN_SIDE) + ".." +
                     std::to_string(ONDEX_PSD_MAX_SIDE) + ", not " + digits;
            return false;
        }
    }
    *width = std::atoi(m[1].str().c_str());
    *height = std::atoi(m[2].str().c_str());
    return true;
}

// The export's own progress, besides the pass's: the bands it renders, and their end on a cancel.
void ReportExportProgress(void* bar, uint32_t done, uint32_t total) {
    static_cast<TerminalProgress*>(bar)->Update(static_cast<int32_t>(done), static_cast<int32_t>(total));
}
void CloseExportProgress(void* bar) { static_cast<TerminalProgress*>(bar)->Finish(); }

// ": <the system's reason>" for a file error, "" when the module knows none (0).
std::string Because(int why) { return why != 0 ? std::string(": ") + std::strerror(why) : ""; }

std::string ExportFailure(int16_t status, const std::string& output, int32_t w, int32_t h, int bits, int why = 0) {
    const std::string reason = Because(why);
    switch (status) {
    case kExportNoImage:
        return output + ": no image of " + std::to_string(w) + " x " + std::to_string(h) + " at " +
               std::to_string(bits) + " bits per channel can be made here (-99); nothing written";
    case kFileOpenError: return output + ": the file cannot be created" + reason + " (99)";
    default: return output + ": writing the document failed" + reason + " (" + std::to_string(status) + ")";
    }
}

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

// The module's gallery gives a file it cannot read a cell with the placeholder picture
// and says nothing; read each first with the module's own reader, to name the broken
// ones. The files are those the module lists: names ending in ".z8e", in any case, not
// folders.
void ReportBrokenPresets(ModuleSettings& reader, const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        const size_t length = std::strlen(e->d_name);
        if (length > 4 && strcasecmp(e->d_name + length - 4, ".z8e") == 0 && !IsTemporaryFileName(e->d_name))
            names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        std::string error;
        if (!reader.Load(path, &error))
            std::fprintf(stderr, "ondex: %s; its cell on the page shows the placeholder picture\n", error.c_str());
    }
}

} // namespace

int CommandExportPsd(const CommonOptions& common, const ExportPsdOptions& o) {
    InterruptGuard interrupts(o.output);
    std::string error;
    if (!OutputsAreDistinct({{"the input", o.input}}, {{"the output", o.output}}, &error)) return Fail(error);
    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);
    const ModuleServices* services = module->Services(&error);
    if (!services) return Fail(error);

    int32_t width = 0, height = 0;
    if (!o.size.empty() && !ParseSize(o.size, &width, &height, &error)) return Fail(error);

    RunOptions run;
    std::unique_ptr<ModuleSettings> stored;
    if (!o.settingsFile.empty()) {
        stored = ModuleSettings::Create(*module, &error);
        if (!stored) return Fail(error);
    }
    if (!StartingDescriptor(*module, o.settingsFile, o.settings, stored.get(), &run.descriptor, &error))
        return Fail(error);

    Document doc;
    if (!ReadInput(o.input, &doc, &error)) return Fail(error);
    if (o.depth != 0) ConvertDepth(doc, o.depth);
    const int32_t mode = o.size.empty() ? kSizeModeInput : kSizeModeCustom;
    if (o.size.empty()) {
        width = doc.width;
        height = doc.height;
    }
    // The document's layer, its composite and the rendering behind them, each of the full
    // size: refused here rather than after minutes of work or when the disk fills.
    const uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * doc.PixelBytes() * 3;
    if (const uint64_t limit = MemoryLimit(); need > limit) {
        std::string why = ExportFailure(kExportNoImage, o.output, width, height, doc.depth);
        why.insert(why.rfind("; nothing written"), ": it needs about " + ByteSize(need) + ", more than the " +
                                                       ByteSize(limit) + " this machine can give");
        return Fail(why);
    }

    AtomicFile out;
    if (!out.Begin(o.output, &error)) return Fail(error);

    TerminalProgress bar("PSD export");
    OndexPsdExport request{};
    request.size = static_cast<int32_t>(sizeof(OndexPsdExport));
    request.sizeMode = mode;
    request.width = width;
    request.height = height;
    const std::string target = out.TempPath();
    request.path = target.c_str();
    request.context = &bar;
    request.progress = ReportExportProgress;
    request.progressClosed = CloseExportProgress;
    run.progress = [&](int32_t done, int32_t total) { bar.Update(done, total); };
    run.start = [&](void* record, intptr_t* globalsSlot, int16_t* result) {
        services->exportPsdStart(&request, record, globalsSlot, result);
    };
    FilterHost host(*module);
    const RunResult result = host.Run(doc, run);
    bar.Finish();

    // The temporary file goes with `out` on every early return.
    const int runStatus = RunStatus(result.result, o.output);
    if (runStatus != kExitOk) return runStatus;
    if (!request.exported) return Fail(o.input + ": the filter did not start a rendering pass; nothing written");
    if (request.status != noErr)
        return Fail(ExportFailure(request.status, o.output, width, height, doc.depth, request.osError));
    if (!interrupts.CommitOutputs({&out}, &error)) return Fail(error);
    PrintWritten({o.output});
    return kExitOk;
}

namespace {

// The module's frames and pictures, each written over a file of ours and put in place with
// the page. Each stays open until then, which is how a stop finds it to remove it.
struct GalleryFiles {
    std::vector<std::unique_ptr<AtomicFile>> files;
    static const char* For(void* context, const char* target) {
        auto* self = static_cast<GalleryFiles*>(context);
        auto file = std::make_unique<AtomicFile>();
        std::string error;
        if (!file->Begin(target, &error)) {
            errno = file->Error();
            return nullptr;
        }
        self->files.push_back(std::move(file));
        return self->files.back()->TempPath().c_str();
    }
};

// The pictures' folder beside the page, when this run makes it: a run that ends without
// its page takes it away again, so that a failed or stopped first run leaves nothing.
class PicturesFolder {
public:
    PicturesFolder(const std::string& page, InterruptGuard* interrupts) : interrupts_(interrupts) {
        const std::string::size_type slash = page.rfind('/');
        path_ =
            (slash == std::string::npos ? std::string() : page.substr(0, slash + 1)) + ONDEX_GALLERY_PICTURES_FOLDER;
        made_ = mkdir(path_.c_str(), 0755) == 0;
        if (made_) interrupts_->RemoveFolderOnStop(path_);
    }
    ~PicturesFolder() {
        if (!made_) return;
        interrupts_->RemoveFolderOnStop("");
        if (!kept_) rmdir(path_.c_str()); // fails, as it should, if anything is in it
    }
    PicturesFolder(const PicturesFolder&) = delete;
    PicturesFolder& operator=(const PicturesFolder&) = delete;
    void Keep() { kept_ = true; }

private:
    InterruptGuard* interrupts_;
    std::string path_;
    bool made_ = false;
    bool kept_ = false;
};

// One open file per picture: as many as the system lets this user have.
void AllowOpenFiles() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int CommandGallery(const CommonOptions& common, const GalleryOptions& o) {
    InterruptGuard interrupts(o.page);
    struct stat st;
    if (stat(o.presetsFolder.c_str(), &st) != 0)
        return Fail("cannot read the folder " + o.presetsFolder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return Fail(o.presetsFolder + " is not a folder");

    if (o.open && !HaveDisplay())
        return Fail(o.page + ": --open needs a display and none is available; no page written");
    std::string error;
    // Why the page cannot be written, told before any picture is made. The module writes the
    // page over this file of ours, which is put in place here, so that a stop says truly
    // whether it was.
    AtomicFile page;
    if (!page.Begin(o.page, &error)) return Fail(error + " (open error 99); no page written");

    std::unique_ptr<PluginModule> module = LoadFilter(common, &error);
    if (!module) return Fail(error);
    const ModuleServices* services = module->Services(&error);
    if (!services) return Fail(error);
    std::unique_ptr<ModuleSettings> reader = ModuleSettings::Create(*module, &error);
    if (!reader) return Fail(error);
    ReportBrokenPresets(*reader, o.presetsFolder);

    // The pictures' memory comes from this host, as a filter's does.
    BufferService buffers(DefaultMaxSpace());
    BufferService::Activation active(buffers);
    AllowOpenFiles();
    FilterRecord record{};
    record.recordSize = static_cast<int32_t>(sizeof(FilterRecord));
    record.hostSig = kHostSignature;
    record.bufferProcs = buffers.Procs();
    PicturesFolder folder(o.page, &interrupts); // before the pictures: their files go first
    GalleryFiles pictures;
    const OndexGalleryFiles files{static_cast<int32_t>(sizeof(OndexGalleryFiles)), &pictures, GalleryFiles::For};
    const OSErr status = services->writeGallery(o.presetsFolder.c_str(), page.TempPath().c_str(), &files, &record);
    const int why = errno;
    if (status == kFileOpenError)
        return Fail(o.page + ": the page cannot be created" + Because(why) + " (99); no page written");
    if (status != 0)
        return Fail(o.page + ": writing the page failed" + Because(why) + " (" + std::to_string(status) + ")");
    // The page last: a new page never shows pictures that are not there yet.
    std::vector<AtomicFile*> outputs;
    for (const std::unique_ptr<AtomicFile>& f : pictures.files) outputs.push_back(f.get());
    outputs.push_back(&page);
    const std::string written = o.page + " and its " + std::to_string(pictures.files.size()) + " pictures and frames";
    if (!interrupts.CommitOutputs(outputs, &error, written)) return Fail(error);
    folder.Keep();
    PrintWritten({o.page});
    if (o.open && !desk::OpenWithDefaultViewer(o.page))
        return Fail(o.page + ": the default viewer could not be started");
    return kExitOk;
}

} // namespace ondex
