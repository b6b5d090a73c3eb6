/*
 * Loads a filter module, from a shared library through dlopen or from functions handed in, and
 * checks it before anything runs. LibraryIsWhole first confirms that the file's ELF header tables
 * and loaded segments lie inside it. Init then checks the interface record, parses the property
 * list, confirms the filter kind and resolves the entry point it names. Terminology and services
 * are resolved on first request and cached, so later calls return the same pointer. Calling the
 * entry point or resolving the services sets entered_, and from then on the destructor leaves the
 * library open. Discovery builds an ordered folder list and lists each real .8bf file in it once.
 */
#include "app/plugin_module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <type_traits>

#include "app/four_cc.h"

#ifndef ONDEX_DEFAULT_PLUGIN_DIR
// With this empty default, the add() in PluginSearchDirs drops the entry, so no build module
// folder is searched.
#define ONDEX_DEFAULT_PLUGIN_DIR ""
#endif

namespace ondex {

namespace {

// dlopen maps a library's segments as its headers describe them; a file cut short maps
// pages past its end, and the first touch of one kills the process with SIGBUS. Every
// header table and loaded segment must lie inside the file before it is opened.
bool LibraryIsWhole(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *why = "cannot be read";
        return false;
    }
    // Opening at the end (ios::ate) makes tellg the file's length; every range below is measured
    // against it.
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    Elf64_Ehdr eh{};
    in.seekg(0);
    // A file shorter than an ELF header, a file without the ELF magic, or a 32-bit ELF passes
    // through untouched, and dlopen gives the reason.
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64)
        return true; // not ours to judge: dlopen refuses what it cannot load
    // Testing bytes <= size - offset, after offset <= size, avoids computing offset + bytes, which
    // could wrap. With size 1000, offset 900 and bytes 200, 200 > 100 gives false.
    auto inside = [size](uint64_t offset, uint64_t bytes) { return offset <= size && bytes <= size - offset; };
    // Counts and entry sizes are 16-bit fields, so their product is taken in 64 bits. The entry
    // size must equal Elf64_Phdr because the loop reads each entry into one. Only the section
    // header table is checked, not the sections it lists.
    if (!inside(eh.e_phoff, uint64_t{eh.e_phnum} * eh.e_phentsize) ||
        !inside(eh.e_shoff, uint64_t{eh.e_shnum} * eh.e_shentsize) || eh.e_phentsize != sizeof(Elf64_Phdr)) {
        *why = "is damaged or cut short (" + std::to_string(size) + " bytes)";
        return false;
    }
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        // Seeks to entry i at e_phoff + i * e_phentsize; a failed read is treated like an entry
        // that lies outside the file.
        in.seekg(static_cast<std::streamoff>(eh.e_phoff + uint64_t(i) * eh.e_phentsize));
        if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph) || !inside(ph.p_offset, ph.p_filesz)) {
            *why = "is damaged or cut short (" + std::to_string(size) + " bytes)";
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<PluginModule> PluginModule::Open(const std::string& path, std::string* error) {
    // A bare name would send dlopen through the library search path.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    std::string why;
    if (!LibraryIsWhole(file, &why)) {
        *error = path + ": cannot load: the file " + why;
        return nullptr;
    }
    // RTLD_NOW resolves every undefined symbol here, so a missing one fails the load instead of a
    // later call. RTLD_LOCAL keeps the module's exports from resolving other modules' references.
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror can return null when no error is recorded, so the message falls back to a fixed
        // text.
        const char* why = dlerror();
        *error = path + ": cannot load: " + (why ? why : "unknown error");
        return nullptr;
    }
    ModuleSymbols symbols;
    symbols.abi = reinterpret_cast<PluginAbiProc>(dlsym(lib, ONDEX_ABI_SYMBOL));
    symbols.resource = reinterpret_cast<PluginResourceProc>(dlsym(lib, ONDEX_RESOURCE_SYMBOL));
    // Both lookups capture the raw handle; they remain usable only while the library stays open.
    symbols.entry = [lib](const std::string& name) {
        return reinterpret_cast<PluginEntryProc>(dlsym(lib, name.c_str()));
    };
    symbols.service = [lib](const char* name) { return dlsym(lib, name); };
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->path_ = path;
    module->library_ = lib;
    // The unique_ptr destroys the module here; entered_ is still false, so the destructor calls
    // dlclose.
    if (!module->Init(std::move(symbols), error)) return nullptr; // the destructor closes the library
    return module;
}

// No library_ is set, so the destructor does nothing. The label appears only in messages and
// Path().
std::unique_ptr<PluginModule> PluginModule::FromSymbols(const std::string& label, ModuleSymbols symbols,
                                                        std::string* error) {
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->path_ = label;
    if (!module->Init(std::move(symbols), error)) return nullptr;
    return module;
}

PluginModule::~PluginModule() {
    // Once entered, the library is never closed, even when the module object goes away.
    if (library_ && !entered_) dlclose(library_);
}

bool PluginModule::Init(ModuleSymbols symbols, std::string* error) {
    symbols_ = std::move(symbols);
    // The interface record is the first thing called; no other module function runs until it
    // matches.
    if (!symbols_.abi) {
        *error = path_ + ": not a filter module of this host (no " ONDEX_ABI_SYMBOL ")";
        return false;
    }
    const PluginAbi abi = symbols_.abi();
    // Both the version and the FilterRecord size must match, so a module built with another record
    // layout is refused even at the same version number.
    if (abi.abiVersion != ONDEX_PLUGIN_ABI_VERSION ||
        abi.filterRecordSize != static_cast<int32_t>(sizeof(FilterRecord))) {
        *error = path_ + ": plug-in interface version " + std::to_string(abi.abiVersion) + " with a " +
                 std::to_string(abi.filterRecordSize) + "-byte filter record does not match this host's (version " +
                 std::to_string(ONDEX_PLUGIN_ABI_VERSION) + ", " + std::to_string(sizeof(FilterRecord)) +
                 " bytes); refused";
        return false;
    }
    if (!symbols_.resource) {
        *error = path_ + ": the module has no resources (no " ONDEX_RESOURCE_SYMBOL ")";
        return false;
    }
    size_t size = 0;
    const uint8_t* bytes = symbols_.resource(kPropertyListType, kPluginResourceId, &size);
    if (!bytes) {
        *error = path_ + ": the module has no property list ('PiPL' " + std::to_string(kPluginResourceId) + ")";
        return false;
    }
    PropertyList list;
    std::string why;
    // Either parser fills why, and a failure of either yields the same "path: reason" message.
    if (!ParsePropertyList(bytes, size, &list, &why) || !ReadFilterInfo(list, &info_, &why)) {
        *error = path_ + ": " + why;
        return false;
    }
    if (info_.kind != kFilterKind) {
        *error = path_ + ": the module is of kind '" + FourCCToString(info_.kind) + "', not a filter ('8BFM')";
        return false;
    }
    // A module built from symbols may carry an empty entry resolver; entry_ then stays null and
    // the module is refused.
    entry_ = symbols_.entry ? symbols_.entry(info_.entryPoint) : nullptr;
    if (!entry_) {
        *error = path_ + ": the entry point " + info_.entryPoint + " that the property list names is missing";
        return false;
    }
    // This function is optional; when it is absent, inputBeforeOutput_ stays false. Any nonzero
    // return counts as the promise.
    if (symbols_.service)
        if (auto promise =
                reinterpret_cast<OndexInputBeforeOutputProc>(symbols_.service(ONDEX_INPUT_BEFORE_OUTPUT_SYMBOL)))
            inputBeforeOutput_ = promise() != 0;
    return true;
}

void PluginModule::Call(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result) {
    // Set before the call, so whatever the call leaves behind, the library is never closed
    // afterwards.
    entered_ = true;
    entry_(selector, record, globalsSlot, result);
}

const uint8_t* PluginModule::Resource(uint32_t type, int16_t id, size_t* size) const {
    *size = 0;
    return symbols_.resource ? symbols_.resource(type, id, size) : nullptr;
}

namespace {

// The host's own sizes and version, against which a module's ServicesAbi is compared field by
// field.
ServicesAbi HostServicesAbi() {
    return ServicesAbi{static_cast<int32_t>(sizeof(ServicesAbi)), ONDEX_SERVICES_VERSION,
                       static_cast<int32_t>(sizeof(OndexSettings)), static_cast<int32_t>(sizeof(OndexPixels)),
                       static_cast<int32_t>(sizeof(OndexPsdExport))};
}

std::string DescribeAbi(const ServicesAbi& abi) {
    return "version " + std::to_string(abi.version) + "; settings " + std::to_string(abi.settingsSize) + ", pixels " +
           std::to_string(abi.pixelsSize) + ", PSD export " + std::to_string(abi.psdExportSize) + " bytes";
}

} // namespace

const ModuleServices* PluginModule::Services(std::string* error) {
    // Only a success is cached; after a failure, each call repeats every check and rewrites
    // *error.
    if (services_) return &*services_;
    auto find = [this](const char* name) { return symbols_.service ? symbols_.service(name) : nullptr; };
    const auto abiProc = reinterpret_cast<ServicesAbiProc>(find(ONDEX_SERVICES_ABI_SYMBOL));
    if (!abiProc) {
        *error = path_ + ": the module offers no settings files or exports (no " ONDEX_SERVICES_ABI_SYMBOL ")";
        return nullptr;
    }
    const ServicesAbi abi = abiProc();
    const ServicesAbi ours = HostServicesAbi();
    if (abi.size != ours.size || abi.version != ours.version || abi.settingsSize != ours.settingsSize ||
        abi.pixelsSize != ours.pixelsSize || abi.psdExportSize != ours.psdExportSize) {
        *error = path_ + ": module services of " + DescribeAbi(abi) + " do not match this host's (" +
                 DescribeAbi(ours) + "); refused";
        return nullptr;
    }
    ModuleServices s;
    std::string missing;
    // Casts each lookup to its field's pointer type. It keeps only the first missing name, so the
    // message names one symbol.
    auto resolve = [&](const char* name, auto* proc) {
        *proc = reinterpret_cast<std::remove_pointer_t<decltype(proc)>>(find(name));
        if (!*proc && missing.empty()) missing = name;
    };
    resolve(ONDEX_READ_SETTINGS_SYMBOL, &s.readSettings);
    resolve(ONDEX_WRITE_SETTINGS_SYMBOL, &s.writeSettings);
    resolve(ONDEX_SETTINGS_TO_DESCRIPTOR_SYMBOL, &s.settingsToDescriptor);
    resolve(ONDEX_TAKE_RUN_SETTINGS_SYMBOL, &s.takeRunSettings);
    resolve(ONDEX_EXPORT_PSD_START_SYMBOL, &s.exportPsdStart);
    resolve(ONDEX_WRITE_GALLERY_SYMBOL, &s.writeGallery);
    resolve(ONDEX_GLUE_MODE_NAME_SYMBOL, &s.glueModeName);
    if (!missing.empty()) {
        *error = path_ + ": the module's services lack " + missing;
        return nullptr;
    }
    // Its code may run at any time from now on, and leave handlers behind as the entry may.
    entered_ = true;
    services_ = s;
    return &*services_;
}

const Terminology* PluginModule::Terms(std::string* error) {
    // As with Services, only a success is cached.
    if (terms_) return &*terms_;
    if (!info_.terminology) {
        *error = path_ + ": the filter has no scripting terminology ('hstm')";
        return nullptr;
    }
    size_t size = 0;
    const uint8_t* bytes = Resource(kTerminologyType, info_.terminology->resourceId, &size);
    if (!bytes) {
        *error = path_ + ": the terminology resource 'AETE' " + std::to_string(info_.terminology->resourceId) +
                 " is missing";
        return nullptr;
    }
    Terminology t;
    std::string why;
    if (!ParseTerminology(bytes, size, &t, &why)) {
        *error = path_ + ": " + why;
        return nullptr;
    }
    terms_ = std::move(t);
    return &*terms_;
}

const TermEvent* PluginModule::Event(std::string* error) {
    const Terminology* t = Terms(error);
    if (!t) return nullptr;
    // Terms fails when info_.terminology is empty, so it is set whenever this line runs.
    const TermEvent* e = t->FindEvent(info_.terminology->classId, info_.terminology->eventId);
    if (!e)
        *error = path_ + ": the terminology has no event '" + FourCCToString(info_.terminology->eventId) +
                 "' of class '" + FourCCToString(info_.terminology->classId) + "'";
    return e;
}

// ---------------------------------------------------------------- discovery

namespace {

std::string ExecutableDir() {
    char buf[PATH_MAX];
    // readlink writes no terminator; its byte count n builds the string. A failure, or an empty
    // result, yields "".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // For /usr/bin/ondex this returns /usr/bin; the program is then looked for in /usr/lib/ondex.
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::vector<std::string> PluginSearchDirs(const std::vector<std::string>& extraDirs) {
    std::vector<std::string> dirs;
    auto add = [&](const std::string& d) {
        if (!d.empty()) dirs.push_back(d);
    };
    for (const std::string& d : extraDirs) add(d);
    if (const char* env = std::getenv("ONDEX_PLUGIN_PATH")) {
        std::string list = env;
        size_t start = 0;
        // The <= lets a trailing piece be read. "a::b:" yields "a", "", "b" and "", and add drops
        // the two empty pieces.
        while (start <= list.size()) {
            const size_t colon = list.find(':', start);
            const size_t end = colon == std::string::npos ? list.size() : colon;
            add(list.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::string exeDir = ExecutableDir();
    // An installed program keeps to its own plug-ins, wherever its build tree was.
    struct stat st;
    const size_t slash = exeDir.rfind('/');
    // The parent of the executable's folder plus /lib/ondex: /usr/bin gives /usr/lib/ondex. A
    // folder name without a slash gives "".
    const std::string installed = slash == std::string::npos ? "" : exeDir.substr(0, slash) + "/lib/ondex";
    // The installed folder is used only when it exists as a directory; otherwise the build's
    // folder is used.
    if (!installed.empty() && stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        add(installed);
    else
        add(ONDEX_DEFAULT_PLUGIN_DIR);
    add(exeDir);
    return dirs;
}

std::vector<std::string> FindPluginFiles(const std::vector<std::string>& dirs) {
    std::vector<std::string> files;
    std::set<std::string> seen;
    for (const std::string& dir : dirs) {
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // Skips names starting with '.', which also drops "." and "..". The ".8bf" suffix is
            // matched case-sensitively.
            if (name[0] != '.' && EndsWith(name, ".8bf")) names.push_back(name);
        }
        closedir(d);
        // Sorting each folder's names keeps the result independent of readdir's order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = dir + (EndsWith(dir, "/") ? "" : "/") + name;
            struct stat st;
            // stat follows symbolic links, so a link to a regular file is kept and a directory
            // named *.8bf is skipped.
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            char real[PATH_MAX];
            // The resolved path is the duplicate key, so a file reached through two folders or
            // links is listed once, under the first folder. When realpath fails, the path itself
            // is the key.
            const std::string key = realpath(path.c_str(), real) ? std::string(real) : path;
            if (seen.insert(key).second) files.push_back(path);
        }
    }
    return files;
}

std::string GlueModeName(PluginModule& module, int mode) {
    std::string ignored;
    // The reason for a failure is dropped; a successful call resolves the services and keeps the
    // module loaded from then on.
    const ModuleServices* services = module.Services(&ignored);
    const char* name = services ? services->glueModeName(mode) : nullptr;
    return name ? name : "";
}

} // namespace ondex
