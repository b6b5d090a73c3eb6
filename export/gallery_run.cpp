// gallery_run.cpp - one gallery run: frame images, page, preset pictures.
#include "export/gallery_run.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "export/gallery_page.h"
#include "export/gif_frames.h"
#include "export/psd_sink.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "imagestore/metadata.h"
#include "render/glue.h"
#include "settings/settings_file.h"
#include "settings/thumbnail_block.h"

namespace {

bool g_galleryBusy = false;

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool HasPresetExtension(const std::string& name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find(".z8e") != std::string::npos;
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

int16_t WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    ExportFile file;
    if (ExportFileOpen(&file, path) != noErr) return kFileOpenError;
    if (!SinkWrite(&file.sink, data, size)) {
        ExportFileAbort(&file);
        return kFileWriteError;
    }
    return ExportFileClose(&file);
}

// The picture of the preset just read: the globals' thumbnail as a plain JPEG file
// with the EXIF and IPTC markers.
void WritePicture(FilterGlobals* g, const std::string& path) {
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
    if (ExportFileOpen(&file, path) != noErr) return; // the cell stays and the run goes on
    int side = 0, sideY = 0;
    ThumbnailBufferSize(g, &side, &sideY);
    // No broken picture: a failed one leaves whatever was there.
    if (WriteThumbnail(g, &file.sink, false, side, sideY, kGalleryQuality, &markers) != noErr) {
        ExportFileAbort(&file);
        return;
    }
    ExportFileClose(&file);
}

} // namespace

std::vector<std::string> ListPresetFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!HasPresetExtension(name)) continue;
        struct stat st;
        if (stat(Join(folder, name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

int16_t WriteGallery(FilterGlobals* g, const std::string& presetsFolder, const std::string& pagePath) {
    if (g_galleryBusy) return kGalleryBusy;
    g_galleryBusy = true;

    // Pictures are made from the globals' thumbnail buffer; a run without one borrows one.
    uint8_t ownBuffer[kThumbnailSide * kThumbnailSide * 3];
    uint8_t* savedPixels = g->thumbnailPixels;
    const int32_t savedWidth = g->thumbnailWidth, savedHeight = g->thumbnailHeight;
    if (!g->thumbnailPixels) g->thumbnailPixels = ownBuffer;
    if (g->thumbnailWidth <= 0 || g->thumbnailHeight <= 0) FillThumbnailPlaceholder(g);

    const std::string webImages = Join(FolderOf(pagePath), kWebImagesFolder);
    mkdir(webImages.c_str(), 0755); // an existing folder is fine
    // A page without its frames is not written.
    int16_t status = noErr;
    for (const GifFrame& f : kGifFrames) {
        status = WriteWholeFile(Join(webImages, f.fileName), f.bytes, f.size);
        if (status != noErr) break;
    }

    ExportFile page;
    if (status == noErr) status = ExportFileOpen(&page, pagePath);
    if (status == noErr) {
        ByteStream stream(&page.sink, false);
        GalleryWriter w;
        w.page = &stream;
        WriteGalleryHead(w, presetsFolder);
        for (const std::string& name : ListPresetFiles(presetsFolder)) {
            bool loaded = false;
            // A preset that fails to load still gets its cell, with the thumbnail held before.
            ReadSettings(g, Join(presetsFolder, name).c_str(), kReadThumbnailsOnly, &loaded);
            WritePresetCell(w, name);
            WritePicture(g, Join(webImages, PictureFileName(name)));
            AdvanceColumn(w);
        }
        FinishGalleryPage(w);
        int16_t closed = ExportFileClose(&page);
        status = stream.FirstError() != noErr ? stream.FirstError() : closed;
    }

    if (g->thumbnailPixels == ownBuffer) {
        g->thumbnailPixels = savedPixels;
        g->thumbnailWidth = savedWidth;
        g->thumbnailHeight = savedHeight;
    }
    g_galleryBusy = false;
    return status;
}
