// module_services.h - the module's services behind its exported functions (see
// platform/plugin_api.h): settings files, the PSD export pass, the gallery, glue names.
// Each checks its structs' sizes first and refuses others with filterBadParameters.
#pragma once

#include <cstdint>

#include "platform/plugin_api.h"

ServicesAbi ModuleServicesAbi();

OSErr ReadSettingsService(OndexSettings* settings, const char* path, FilterRecord* host);
OSErr WriteSettingsService(const OndexSettings* settings, const char* path, FilterRecord* host);
OSErr SettingsToDescriptorService(const OndexSettings* settings, FilterRecord* host);
OSErr TakeRunSettingsService(OndexSettings* settings, FilterRecord* host, const OndexPixels* result);

void ExportPsdStartService(OndexPsdExport* request, void* record, intptr_t* globalsSlot, int16_t* result);
OSErr WriteGalleryService(const char* presetsFolder, const char* page, const OndexGalleryFiles* files,
                          FilterRecord* host);
const char* GlueModeNameService(int32_t mode);
