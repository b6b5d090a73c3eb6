// psd_document.h - the one-layer PSD document: export parameters and the five
// section writers (file header, colour mode data, image resources, layer and mask
// information, merged image data). Every writer measures or writes over a
// ByteStream; length fields are measured first and checked after writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "export/psd_sink.h"
#include "imagestore/image_pyramid.h"
#include "platform/status_codes.h"

struct ExportParams {
    int32_t channelCount = 4; // RGB with transparency
    int32_t layerCount = 1;
    int32_t width = 0, height = 0;
    int32_t layersToRender = 1;
    int32_t exportCommand = 0;   // 6 for the PSD export with a chosen size
    int32_t bytesPerChannel = 1; // 1, 2 or 4
    uint8_t flatten = 0;
    int32_t reserved = -1;
};

// 1 for 8-bit hosts, 2 for Gray16 / RGB48 at depth 16, 4 for 32-bit hosts.
int32_t BytesPerChannelFor(int16_t imageMode, int16_t depth);
// Rgba8, Rgba16 or RgbaFloat for 1, 2, 4 bytes per channel.
PixelKind PsdPixelKind(int32_t bytesPerChannel);

// Metadata carried as image resources; empty spans are left out.
struct PsdMetadata {
    const char* url = nullptr;    // resource 1035
    const uint8_t* icc = nullptr; // resource 1039, only when the host has a profile
    size_t iccSize = 0;
    const uint8_t* iptcResource = nullptr; // a whole resource block 1028, written as it is
    size_t iptcResourceSize = 0;
    const uint8_t* exif = nullptr; // TIFF-form EXIF, the data of resource 1058
    size_t exifSize = 0;
};

struct PsdDocument {
    ImagePyramid* image = nullptr; // Rgba8, Rgba16 or RgbaFloat, params.width x params.height
    ExportParams params;
    PsdMetadata meta;
    // Draws the layer into `image`; called while writing, between the layer record
    // and its channel data. May be empty when the image is already drawn.
    std::function<void()> renderLayer;
    int32_t layersDone = 0; // progress: advanced after each rendered layer
    int writeErrno = 0;     // out: the system's reason for the first write that failed, 0 when none
};

// Section writers: measuring returns the byte count, writing the last write status.
int64_t WritePsdHeader(PsdDocument& doc, ByteSink* sink, bool measure);
int64_t WritePsdColourModeData(PsdDocument& doc, ByteSink* sink, bool measure);
int64_t WritePsdImageResources(PsdDocument& doc, ByteSink* sink, bool measure);
int64_t WritePsdLayerAndMask(PsdDocument& doc, ByteSink* sink, bool measure);
int64_t WritePsdMergedData(PsdDocument& doc, ByteSink* sink, bool measure);

// The five sections in order. Returns kExportNoImage (writing nothing) unless the image
// has tiles, the kind for the bytes per channel and the document's size; else noErr, or
// the first write error (a section that wrote other than it measured counts as one).
int16_t WritePsdDocument(PsdDocument& doc, ByteSink* sink);

// True when every length field of a document of this size fits its 32 bits.
bool PsdSizeFits(const ExportParams& params);
