// gallery_run.cpp - one gallery run: frame images, page, preset pictures.
#include "export/gallery_run.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "export/gallery_escape.h"
#include "export/gallery_page.h"
#include "export/gif_frames.h"
#include "export/psd_sink.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "imagestore/metadata.h"
#include "platform/file_io.h"
#include "render/glue.h"
#include "settings/settings_file.h"
#include "settings/thumbnail_block.h"

namespace {

bool g_galleryBusy = false;
constexpr size_t kThumbnailBytes = kThumbnailSide * kThumbnailSide * 3;

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Only a name that ends in ".z8e": "notes.z8e.bak" is a copy put aside, not a preset.
bool HasPresetExtension(const std::string& name) {
    constexpr size_t kExtLength = 4;
    return name.size() > kExtLength && strcasecmp(name.c_str() + name.size() - kExtLength, ".z8e") == 0;
}

// Cleaning folds different names into one ("b\\red" and "b_red"), and some file systems
// ignore case: a taken stem gets " 2", " 3", ... so that no preset shows another's picture.
std::string UniquePictureStem(const std::string& fileName, std::set<std::string>* taken) {
    const std::string cleaned = CleanFileName(StemOf(fileName));
    std::string stem = cleaned;
    for (int n = 2;; ++n) {
        std::string key = stem;
        for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (taken->insert(key).second) return stem;
        stem = cleaned + " " + std::to_string(n);
    }
}

// Listing order: case-blind, then byte order, so the page is the same on every file system.
bool NameBefore(const std::string& a, const std::string& b) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int fa = fold(static_cast<unsigned char>(a[i])), fb = fold(static_cast<unsigned char>(b[i]));
        if (fa != fb) return fa < fb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// A picture or frame that failed, told on stderr with its name, which the status alone
// would not give; the system's reason also goes to *why.
int16_t Told(int16_t status, const std::string& path, int error, int* why) {
    if (status == noErr) return noErr;
    *why = error;
    std::fprintf(stderr, "Ondex: cannot write %s: %s\n", path.c_str(), std::strerror(error != 0 ? error : EIO));
    return status;
}

// Opens the file written for `path`: the host's when it puts the files in place itself.
int16_t OpenFor(ExportFile* file, const std::string& path, const OndexGalleryFiles* files) {
    if (!files) return ExportFileOpen(file, path);
    const char* hosts = files->fileFor(files->context, path.c_str());
    if (hosts) return ExportFileOpen(file, hosts);
    file->atomic.error = errno;
    return kFileOpenError;
}

int16_t WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, const OndexGalleryFiles* files,
                       int* why) {
    ExportFile file;
    int16_t status = OpenFor(&file, path, files);
    if (status == noErr && !SinkWrite(&file.sink, data, size)) {
        file.atomic.error = errno;
        ExportFileAbort(&file);
        status = kFileWriteError;
    } else if (status == noErr) {
        status = ExportFileClose(&file);
    }
    return Told(status, path, file.atomic.error, why);
}

// The picture of the preset just read: the globals' thumbnail as a plain JPEG file
// with the EXIF and IPTC markers.
int16_t WritePicture(FilterGlobals* g, const std::string& path, const OndexGalleryFiles* files, int* why) {
    KeywordList keywords;
    KeywordListClear(&keywords);
    const int32_t glue = g->params ? g->params->s.water.glue : 1;
    AddExportKeywords(&keywords, false, glue, GlueName(glue));
    KeywordListAdd(&keywords, "preset");
    uint8_t exif[kMetadataBlockSize], iptc[kMetadataBlockSize];
    JpegMarkers markers{};
    markers.exifSize = BuildExif(exif, true, false);
    markers.exif = exif;
    markers.iptcSize = BuildIptc(iptc, true, false, &keywords, nullptr);
    markers.iptc = iptc;

    ExportFile file;
    int16_t status = OpenFor(&file, path, files);
    if (status == noErr) {
        int side = 0, sideY = 0;
        ThumbnailBufferSize(g, &side, &sideY);
        // No broken picture: a failed one leaves whatever was there.
        if (WriteThumbnail(g, &file.sink, false, side, sideY, kGalleryQuality, &markers) != noErr) {
            file.atomic.error = errno;
            ExportFileAbort(&file);
            status = kFileWriteError;
        } else {
            status = ExportFileClose(&file);
        }
    }
    return Told(status, path, file.atomic.error, why);
}

} // namespace

std::vector<std::string> ListPresetFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!HasPresetExtension(name) || IsTemporaryFileName(name.c_str())) continue;
        struct stat st;
        if (stat(Join(folder, name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

int16_t WriteGallery(FilterGlobals* g, const std::string& presetsFolder, const std::string& pagePath, int* why,
                     const OndexGalleryFiles* files) {
    int reason = 0;
    if (!why) why = &reason;
    *why = 0;
    if (g_galleryBusy) return kGalleryBusy;
    g_galleryBusy = true;

    // Pictures are made in the globals' thumbnail buffer (a run without one borrows one);
    // the thumbnail held before comes back afterwards.
    uint8_t ownBuffer[kThumbnailBytes];
    uint8_t savedThumbnail[kThumbnailBytes];
    uint8_t* savedPixels = g->thumbnailPixels;
    const int32_t savedWidth = g->thumbnailWidth, savedHeight = g->thumbnailHeight;
    if (savedPixels)
        std::memcpy(savedThumbnail, savedPixels, kThumbnailBytes);
    else
        g->thumbnailPixels = ownBuffer;

    const std::string webImages = Join(FolderOf(pagePath), kWebImagesFolder);
    mkdir(webImages.c_str(), 0755); // an existing folder is fine
    RemoveStaleTemporaryFiles(webImages);
    // A page without its frames is not written.
    int16_t status = noErr;
    for (const GifFrame& f : kGifFrames) {
        status = WriteWholeFile(Join(webImages, f.fileName), f.bytes, f.size, files, why);
        if (status != noErr) break;
    }

    ExportFile page;
    if (status == noErr && (status = ExportFileOpen(&page, pagePath)) != noErr) *why = page.atomic.error;
    if (status == noErr) {
        ByteStream stream(&page.sink, false);
        GalleryWriter w;
        w.page = &stream;
        WriteGalleryHead(w, presetsFolder);
        std::set<std::string> taken;
        for (const std::string& name : ListPresetFiles(presetsFolder)) {
            // Every preset starts from the placeholder: a broken or empty file, or one
            // without a thumbnail, never shows the picture of the preset before it.
            g->thumbnailWidth = g->thumbnailHeight = 0;
            FillThumbnailPlaceholder(g);
            bool loaded = false;
            if (ReadSettings(g, Join(presetsFolder, name).c_str(), kReadThumbnailsOnly, &loaded) != noErr || !loaded) {
                g->thumbnailWidth = g->thumbnailHeight = 0;
                FillThumbnailPlaceholder(g); // nothing half-read stays
            }
            const std::string stem = UniquePictureStem(name, &taken);
            WritePresetCell(w, name, stem);
            // A page whose pictures could not all be written is not written either.
            status = WritePicture(g, Join(webImages, stem + ".jpg"), files, why);
            if (status != noErr) break;
            AdvanceColumn(w);
        }
        if (status == noErr) {
            FinishGalleryPage(w);
            int16_t closed = ExportFileClose(&page);
            status = stream.FirstError() != noErr ? stream.FirstError() : closed;
            if (status != noErr) *why = stream.FirstError() != noErr ? stream.FirstErrno() : page.atomic.error;
        } else {
            ExportFileAbort(&page);
        }
    }

    g->thumbnailPixels = savedPixels;
    if (savedPixels) std::memcpy(savedPixels, savedThumbnail, kThumbnailBytes);
    g->thumbnailWidth = savedWidth;
    g->thumbnailHeight = savedHeight;
    g_galleryBusy = false;
    return status;
}
