/* status_codes.h - every status code of the filter module, in one place.
 *
 * The host's own codes (noErr 0, memFullErr -108, userCanceledErr -128,
 * filterBadParameters -30100 and the descriptor codes) belong to the plug-in
 * interface and are defined there; this header brings them in and adds the module's
 * own. All are signed 16-bit values.
 */
#ifndef ONDEX_STATUS_CODES_H
#define ONDEX_STATUS_CODES_H

#include "platform/plugin_api.h"

enum {
    /* Positive: the filter has stopped and dealt with the user itself (shown its
       message, or has none to give), so the host adds no message of its own. */
    kMessageShown = 1,
    kGalleryBusy = 1,       /* a gallery run is already in progress */
    kFileOpenError = 99,    /* a file could not be opened or created */
    kFileReadError = -19,   /* a file ended early or could not be read */
    kFileWriteError = -20,  /* a write to a file failed */
    kDialogCancelled = 199, /* the user cancelled a dialog operation */
    kExportNoImage = -99,   /* an export could not create its image store */
    kSourceLoadFailed = 999 /* the source image store could not be created */
};

#ifdef __cplusplus
/* noErr when ok, else error: for steps whose outcome is one yes or no. */
constexpr OSErr OkOr(bool ok, OSErr error) { return ok ? static_cast<OSErr>(noErr) : error; }
#endif

#endif
