/* plugin_api.h - the filter plug-in interface between a host and a filter module.
 *
 * A plain C ABI: the host loads the module with dlopen and calls it through the
 * symbols below. The host first calls OndexPluginAbi() and refuses a module whose
 * ABI version or FilterRecord size differs from its own.
 *
 * Four-character codes are uint32 values built big-endian from their characters
 * ('8BIM' == FOURCC('8','B','I','M')); resources store them byte-reversed.
 */
#ifndef ONDEX_PLUGIN_API_H
#define ONDEX_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ONDEX_PLUGIN_ABI_VERSION 1

#define FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))

typedef int16_t OSErr;
typedef int32_t Fixed;  /* 16.16 */
typedef void* Handle;   /* opaque movable block; pointer-sized */
typedef void* BufferID; /* opaque working buffer */
typedef void* PIReadDescriptor;
typedef void* PIWriteDescriptor;

/* ---- result codes ---- */
enum {
    noErr = 0,
    memFullErr = -108,
    userCanceledErr = -128,
    filterBadParameters = -30100,
    filterBadMode = -30101,
    errMissingParameter = -1715,
    errWrongType = -1703,     /* descriptor value of another type */
    errNotImplemented = -1708 /* descriptor operation this host does not offer */
};

/* ---- selectors ---- */
enum {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5
};

/* ---- image modes ---- */
enum {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeLab48 = 12,
    plugInModeCMYK64 = 13,
    plugInModeDeepMultichannel = 14,
    plugInModeDuotone16 = 15,
    plugInModeRGB96 = 16,
    plugInModeGray32 = 17
};

/* ---- filter cases ---- */
enum {
    filterCaseUnsupported = -1,
    filterCaseFlatImageNoSelection = 1,
    filterCaseFlatImageWithSelection = 2,
    filterCaseFloatingSelection = 3,
    filterCaseEditableTransparencyNoSelection = 4,
    filterCaseEditableTransparencyWithSelection = 5,
    filterCaseProtectedTransparencyNoSelection = 6,
    filterCaseProtectedTransparencyWithSelection = 7
};

/* ---- play and record information ---- */
enum { plugInDialogDontDisplay = 0, plugInDialogDisplay = 1, plugInDialogSilent = 2 };
enum { plugInDialogOptional = 0, plugInDialogRequired = 1, plugInDialogNone = 2 };

/* ---- descriptor value types ---- */
#define typeInteger FOURCC('l', 'o', 'n', 'g')
#define typeFloat FOURCC('d', 'o', 'u', 'b')
#define typeUnitFloat FOURCC('U', 'n', 't', 'F')
#define typeBoolean FOURCC('b', 'o', 'o', 'l')
#define typeEnumerated FOURCC('e', 'n', 'u', 'm')
#define typeText FOURCC('T', 'E', 'X', 'T')
#define typeNull FOURCC('n', 'u', 'l', 'l')

/* ---- property list keys (the module's property resource) ---- */
#define propKind FOURCC('k', 'i', 'n', 'd')
#define propName FOURCC('n', 'a', 'm', 'e')
#define propCategory FOURCC('c', 'a', 't', 'g')
#define propVersion FOURCC('v', 'e', 'r', 's')
#define propEntryPoint FOURCC('w', 'x', '8', '6')
#define propTerminology FOURCC('h', 's', 't', 'm')
#define propModes FOURCC('m', 'o', 'd', 'e')
#define propEnable FOURCC('e', 'n', 'b', 'l')
#define propFilterCaseInfo FOURCC('f', 'i', 'c', 'i')

typedef struct PlugRect {
    int32_t top, left, bottom, right;
} PlugRect;

typedef struct PlugPoint {
    int32_t v, h;
} PlugPoint;

/* ---- handle services (contract: zero-filled on allocation; lock gives a pointer
 *      valid until unlock; resizing keeps the contents) ---- */
#define kCurrentHandleProcsVersion 1
typedef struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    Handle (*newProc)(int64_t size);
    void (*disposeProc)(Handle h);
    int64_t (*getSizeProc)(Handle h);
    OSErr (*setSizeProc)(Handle h, int64_t newSize);
    void* (*lockProc)(Handle h, uint8_t moveHigh);
    void (*unlockProc)(Handle h);
    int64_t (*spaceProc)(void); /* bytes the host can still hand out */
} HandleProcs;

/* ---- buffer services ---- */
#define kCurrentBufferProcsVersion 2
typedef struct BufferProcs {
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    OSErr (*allocateProc)(int64_t size, BufferID* bufferID);
    void* (*lockProc)(BufferID bufferID, uint8_t moveHigh);
    void (*unlockProc)(BufferID bufferID);
    void (*freeProc)(BufferID bufferID);
    int64_t (*spaceProc)(void);
} BufferProcs;

/* ---- descriptor services ---- */
#define kCurrentReadDescriptorProcsVersion 0
#define kCurrentWriteDescriptorProcsVersion 0
#define kCurrentDescriptorParametersVersion 0

typedef struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;
    int16_t numReadDescriptorProcs; /* 18 */
    PIReadDescriptor (*openReadDescriptorProc)(Handle descriptor, const uint32_t* keyArray);
    OSErr (*closeReadDescriptorProc)(PIReadDescriptor token);
    uint8_t (*getKeyProc)(PIReadDescriptor token, uint32_t* key, uint32_t* type, int32_t* flags);
    OSErr (*getIntegerProc)(PIReadDescriptor token, int32_t* value);
    OSErr (*getFloatProc)(PIReadDescriptor token, double* value);
    OSErr (*getUnitFloatProc)(PIReadDescriptor token, uint32_t* unit, double* value);
    OSErr (*getBooleanProc)(PIReadDescriptor token, uint8_t* value);
    OSErr (*getTextProc)(PIReadDescriptor token, Handle* text);
    OSErr (*getAliasProc)(PIReadDescriptor token, Handle* alias);
    OSErr (*getEnumeratedProc)(PIReadDescriptor token, uint32_t* value);
    OSErr (*getClassProc)(PIReadDescriptor token, uint32_t* type);
    OSErr (*getSimpleReferenceProc)(PIReadDescriptor token, void* reference);
    OSErr (*getObjectProc)(PIReadDescriptor token, uint32_t* type, Handle* object);
    OSErr (*getCountProc)(PIReadDescriptor token, uint32_t* count);
    OSErr (*getStringProc)(PIReadDescriptor token, uint8_t* pascalString);
    OSErr (*getPinnedIntegerProc)(PIReadDescriptor token, int32_t min, int32_t max, int32_t* value);
    OSErr (*getPinnedFloatProc)(PIReadDescriptor token, const double* min, const double* max, double* value);
    OSErr (*getPinnedUnitFloatProc)(PIReadDescriptor token, const double* min, const double* max, uint32_t* unit,
                                    double* value);
} ReadDescriptorProcs;

typedef struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;
    int16_t numWriteDescriptorProcs; /* 16 */
    PIWriteDescriptor (*openWriteDescriptorProc)(void);
    OSErr (*closeWriteDescriptorProc)(PIWriteDescriptor token, Handle* newDescriptor);
    OSErr (*putIntegerProc)(PIWriteDescriptor token, uint32_t key, int32_t value);
    OSErr (*putFloatProc)(PIWriteDescriptor token, uint32_t key, const double* value);
    OSErr (*putUnitFloatProc)(PIWriteDescriptor token, uint32_t key, uint32_t unit, const double* value);
    OSErr (*putBooleanProc)(PIWriteDescriptor token, uint32_t key, uint8_t value);
    OSErr (*putTextProc)(PIWriteDescriptor token, uint32_t key, Handle text);
    OSErr (*putAliasProc)(PIWriteDescriptor token, uint32_t key, Handle alias);
    OSErr (*putEnumeratedProc)(PIWriteDescriptor token, uint32_t key, uint32_t type, uint32_t value);
    OSErr (*putClassProc)(PIWriteDescriptor token, uint32_t key, uint32_t type);
    OSErr (*putSimpleReferenceProc)(PIWriteDescriptor token, uint32_t key, const void* reference);
    OSErr (*putObjectProc)(PIWriteDescriptor token, uint32_t key, uint32_t type, Handle object);
    OSErr (*putCountProc)(PIWriteDescriptor token, uint32_t key, uint32_t count);
    OSErr (*putStringProc)(PIWriteDescriptor token, uint32_t key, const uint8_t* pascalString);
    OSErr (*putScopedClassProc)(PIWriteDescriptor token, uint32_t key, uint32_t type);
    OSErr (*putScopedObjectProc)(PIWriteDescriptor token, uint32_t key, uint32_t type, Handle object);
} WriteDescriptorProcs;

typedef struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;   /* plugInDialogDontDisplay / Display / Silent */
    int16_t recordInfo; /* plugInDialogOptional / Required / None */
    Handle descriptor;  /* owned by whoever put it there; the host disposes the final one */
    Handle token;       /* editor token; the filter clears it */
    ReadDescriptorProcs* readDescriptorProcs;
    WriteDescriptorProcs* writeDescriptorProcs;
} PIDescriptorParameters;

/* ---- colour services (only the colour picker is offered) ---- */
enum { plugIncolorServicesChooseColor = 0 };
enum { plugIncolorServicesRGBSpace = 0 };
typedef struct ColorServicesInfo {
    int32_t infoSize;
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    int16_t colorComponents[4];  /* 0..255 for RGB */
    const uint8_t* pickerPrompt; /* length-prefixed */
} ColorServicesInfo;

/* ---- display of preview pixels ---- */
typedef struct PSPixelMap {
    int32_t version;
    PlugRect bounds;
    int32_t imageMode; /* plugInModeGrayScale or plugInModeRGBColor, 8 bits per sample */
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
} PSPixelMap;

typedef OSErr (*AdvanceStateProc)(void);
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef uint8_t (*TestAbortProc)(void);
typedef OSErr (*DisplayPixelsProc)(const PSPixelMap* source, const PlugRect* srcRect, int32_t dstRow, int32_t dstCol,
                                   void* platformContext);
typedef OSErr (*ColorServicesProc)(ColorServicesInfo* info);

/* The filter record: one per filtering run, owned by the host. */
typedef struct FilterRecord {
    int32_t recordSize;  /* sizeof(FilterRecord) as the host built it */
    Handle parameters;   /* persistent parameter block; the filter creates it */
    PlugRect filterRect; /* area to filter, in image coordinates */
    PlugPoint imageSize; /* whole document */
    int16_t planes;      /* colour planes plus any transparency plane */
    int16_t imageMode;
    int16_t depth; /* bits per sample: 8, 16 or 32 */
    int16_t filterCase;
    int16_t inLayerPlanes; /* colour planes before the alpha sample */
    int16_t outLayerPlanes;
    uint8_t haveMask;
    uint8_t samplingSupport; /* non-zero: inputRate above 1.0 is honoured */
    uint8_t isFloating;
    uint8_t autoMask;
    uint32_t hostSig;
    void* platformData; /* the host's window, for owning dialogs */
    int64_t maxSpace;
    int64_t bufferSpace; /* written by the filter at prepare */

    /* requested areas and planes; the host fills the data pointers on advanceState
       or before the next continue call */
    PlugRect inRect, outRect, maskRect;
    int16_t inLoPlane, inHiPlane, outLoPlane, outHiPlane;
    Fixed inputRate, maskRate;
    int16_t inputPadding, outputPadding, maskPadding; /* -1: replicate edges */
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    void* maskData;
    int32_t maskRowBytes;

    HandleProcs* handleProcs;
    BufferProcs* bufferProcs;
    AdvanceStateProc advanceState;
    ProgressProc progressProc;
    TestAbortProc abortProc;
    DisplayPixelsProc displayPixels;
    ColorServicesProc colorServices;
    PIDescriptorParameters* descriptorParameters;

    void* hostData; /* the host's own state; the filter never touches it */
} FilterRecord;

/* The about record passed with filterSelectorAbout. */
typedef struct AboutRecord {
    int32_t recordSize;
    void* platformData;
    uint32_t hostSig;
} AboutRecord;

typedef struct PluginAbi {
    int32_t abiVersion;
    int32_t filterRecordSize;
} PluginAbi;

/* ---- exported symbols of a filter module ---- */
typedef void (*PluginEntryProc)(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result);
typedef PluginAbi (*PluginAbiProc)(void);
/* Returns the bytes of resource (type, id) or NULL; *size receives its length. */
typedef const uint8_t* (*PluginResourceProc)(uint32_t type, int16_t id, size_t* size);

#define ONDEX_ABI_SYMBOL "OndexPluginAbi"
#define ONDEX_RESOURCE_SYMBOL "OndexPluginResource"

/* The property list ('PiPL') and the terminology it names ('AETE') under this id. */
#define kPropertyListType FOURCC('P', 'i', 'P', 'L')
#define kTerminologyType FOURCC('A', 'E', 'T', 'E')
#define kPluginResourceId 16000

/* ---- module services ----
 * Beyond its entry point a module may offer its settings files (".z8e") and its exports to
 * a host that runs them without the filter's dialog, so that the host never carries a
 * second copy of the filter. Each is an exported function under the name given below.
 * Structs start with their own size: a host calls OndexServicesAbi() first and refuses a
 * module whose version or sizes differ from its own, and a service refuses a struct of
 * another size with filterBadParameters.
 *
 * `host` is a filter record that carries only the host's services: recordSize, hostSig,
 * handleProcs, bufferProcs and, where a descriptor is read or written, descriptorParameters.
 * Statuses are the filter's own: noErr, or one of the codes of platform/status_codes.h.
 */
#define ONDEX_SERVICES_VERSION 2

#define ONDEX_THUMBNAIL_SIDE 88
#define ONDEX_PSD_MIN_SIDE 2
#define ONDEX_PSD_MAX_SIDE 30000

typedef struct ServicesAbi {
    int32_t size;          /* sizeof(ServicesAbi) */
    int32_t version;       /* ONDEX_SERVICES_VERSION */
    int32_t settingsSize;  /* sizeof(OndexSettings) */
    int32_t pixelsSize;    /* sizeof(OndexPixels) */
    int32_t psdExportSize; /* sizeof(OndexPsdExport) */
} ServicesAbi;

/* Everything a settings file holds, as plain values: the eighteen scripting values (the
 * water colour is palette[0]), the other stored settings and the thumbnail. */
typedef struct OndexSettings {
    int32_t size;        /* sizeof(OndexSettings) */
    int32_t fileVersion; /* the version word of the file read; 0 for the factory settings */
    int32_t rippleHeight, horizon, perspective, rippleUndulation, rippleSize, offset, waviness, blur, complexity,
        altitude;
    int32_t glue;      /* 1..62; 0 for a code the filter does not know */
    uint32_t glueCode; /* 'GLnn' of glue, '<NO>' when it is no mode; set by the module */
    int32_t brilliance, randomSeed;
    float xCenter, yCenter;
    uint16_t palette[8][3]; /* r, g, b of 16 bits */
    int32_t setting[19];    /* settings 1..19 */
    float lightDir[3];
    float furtherFloats[3];
    uint8_t thumbnailStored;                 /* the file held a thumbnail, or one was made from a result */
    int32_t thumbnailWidth, thumbnailHeight; /* recorded sides, 0 when none; also the row length */
    uint8_t thumbnail[ONDEX_THUMBNAIL_SIDE * ONDEX_THUMBNAIL_SIDE * 3]; /* RGB, row by row */
} OndexSettings;

/* A finished run's image, interleaved: colour samples then any alpha sample per pixel. */
typedef struct OndexPixels {
    int32_t size; /* sizeof(OndexPixels) */
    int32_t width, height;
    int32_t colorPlanes; /* 1 grey, 3 RGB */
    int32_t planes;      /* samples per pixel */
    int32_t depth;       /* 8, 16 or 32 (float) bits per sample */
    int64_t rowBytes;
    const void* data;
} OndexPixels;

/* One PSD export, run in place of the start of a filtering pass. */
typedef struct OndexPsdExport {
    int32_t size;          /* sizeof(OndexPsdExport) */
    int32_t sizeMode;      /* 1: the image's size; 3: width x height */
    int32_t width, height; /* each side clamped to ONDEX_PSD_MIN_SIDE..ONDEX_PSD_MAX_SIDE */
    const char* path;      /* the document; the module replaces no existing file with a partial one */
    void* context;         /* passed to the two procedures below */
    void (*progress)(void* context, uint32_t done, uint32_t total); /* the rendering's bands; may be NULL */
    void (*progressClosed)(void* context);                          /* the rendering was cancelled; may be NULL */
    int16_t status;    /* out: noErr, kExportNoImage, kFileOpenError or a write error */
    uint8_t exported;  /* out: the start succeeded and the document was written or attempted */
    uint8_t cancelled; /* out: the user stopped the rendering; the document is still complete */
    int32_t osError;   /* out: with a file error, the system's reason (an errno value); 0 when unknown */
} OndexPsdExport;

typedef ServicesAbi (*ServicesAbiProc)(void);
/* The factory settings and the placeholder thumbnail, then, when path is not NULL, every
 * field the file holds (older versions converted). noErr, kFileOpenError or
 * kFileReadError (the settings are then partly read: do not use them). */
typedef OSErr (*OndexReadSettingsProc)(OndexSettings* settings, const char* path, FilterRecord* host);
/* Writes the file in the current version with the thumbnail, under a temporary name renamed
 * over path when complete. noErr, kFileOpenError or kFileWriteError, errno then telling why. */
typedef OSErr (*OndexWriteSettingsProc)(const OndexSettings* settings, const char* path, FilterRecord* host);
/* Replaces host->descriptorParameters->descriptor with the eighteen scripting values, as the
 * filter writes them at finish. Returns the descriptor's close result. */
typedef OSErr (*OndexSettingsToDescriptorProc)(const OndexSettings* settings, FilterRecord* host);
/* Takes a finished run into settings: the scripting values of the descriptor the filter
 * returned (host->descriptorParameters->descriptor; the other fields stay) and, when result
 * is not NULL, the thumbnail of its centred square. Returns the descriptor's read result. */
typedef OSErr (*OndexTakeRunSettingsProc)(OndexSettings* settings, FilterRecord* host, const OndexPixels* result);
/* The start selector of a pass that exports instead of rendering into the host's image:
 * called as the entry point would be, it ends the pass itself, so the host calls no continue. */
typedef void (*OndexExportPsdStartProc)(OndexPsdExport* request, void* record, intptr_t* globalsSlot, int16_t* result);
/* A host that puts the gallery's pictures and frames in place itself, with its page: for
 * each one the module asks for a file of the host's and writes over it, as it writes over
 * the file `page` names, leaving the file in web_images as it was. */
typedef struct OndexGalleryFiles {
    int32_t size;  /* sizeof(OndexGalleryFiles) */
    void* context; /* passed to fileFor */
    /* The file to write in place of target (a path in web_images), kept by the host until
     * the call returns; NULL with errno set when there is none. */
    const char* (*fileFor)(void* context, const char* target);
} OndexGalleryFiles;
/* The folder beside the gallery's page that holds its pictures and frames. */
#define ONDEX_GALLERY_PICTURES_FOLDER "web_images"
/* Writes the gallery page of the settings files in presetsFolder, and its pictures in
 * "web_images" beside it, through files when it is not NULL. noErr, kFileOpenError (no
 * page), kFileWriteError or kGalleryBusy; errno then tells why a file could not be written
 * (0 when nobody knows). */
typedef OSErr (*OndexWriteGalleryProc)(const char* presetsFolder, const char* page, const OndexGalleryFiles* files,
                                       FilterRecord* host);
/* The name of glue mode 1..62, modes the terminology leaves out included; "" for others. */
typedef const char* (*OndexGlueModeNameProc)(int32_t mode);

/* Optional, apart from the services above: non-zero when the filter, run without its dialog,
 * never asks for input pixels after it has written their output, and never asks for output
 * rows above those it has moved below. The host may then write the output over the input
 * and keep one copy of the image instead of two, or hold neither and stream the rows. */
typedef int32_t (*OndexInputBeforeOutputProc)(void);

#define ONDEX_SERVICES_ABI_SYMBOL "OndexServicesAbi"
#define ONDEX_READ_SETTINGS_SYMBOL "OndexReadSettings"
#define ONDEX_WRITE_SETTINGS_SYMBOL "OndexWriteSettings"
#define ONDEX_SETTINGS_TO_DESCRIPTOR_SYMBOL "OndexSettingsToDescriptor"
#define ONDEX_TAKE_RUN_SETTINGS_SYMBOL "OndexTakeRunSettings"
#define ONDEX_EXPORT_PSD_START_SYMBOL "OndexExportPsdStart"
#define ONDEX_WRITE_GALLERY_SYMBOL "OndexWriteGallery"
#define ONDEX_GLUE_MODE_NAME_SYMBOL "OndexGlueModeName"
#define ONDEX_INPUT_BEFORE_OUTPUT_SYMBOL "OndexInputBeforeOutput"

#ifdef __cplusplus
}
#endif
#endif
