// water_params.h - factory settings, glue-mode codes and the scripting descriptor
// through which the host records and replays the eighteen water parameters.
#pragma once

#include <cstdint>

#include "host/param_block.h"
#include "host/parameter_table.h"
#include "platform/plugin_api.h"

struct FilterGlobals;

constexpr uint32_t kNoEnumCode = FOURCC('<', 'N', 'O', '>');

// Every factory value: the water parameters, palette colours 1 to 7 (colour 8 is left
// as it is), settings 1 to 19, the light direction and the three further floats.
void ApplyFactoryDefaults(StoredSettings* s);
void ApplyFactoryDefaults(ParamBlock* p);

// 'GLnn' <-> mode nn for nn = 1..kGlueModeCount. An unknown code gives mode 0, not
// recognised; an unknown mode gives '<NO>'.
int32_t GlueCodeToMode(uint32_t code, bool* recognised);
uint32_t GlueModeToCode(int32_t mode);
// The same for any enumeration we know: 'GLty' as above, 'IQty' with 'IQr1'..'IQr3'.
bool EnumCodeToValue(uint32_t type, uint32_t code, int32_t* value);
uint32_t EnumValueToCode(uint32_t type, int32_t value);

// Descriptor parameters of version 0 with complete read (18) and write (16) procedures.
bool DescriptorProcsUsable(const FilterRecord* r);
// The same, and a host whose signature is neither 'PSP8' nor 'PSP9'.
bool ReadingDescriptorUsable(const FilterRecord* r);

// Start step: reads the host's descriptor into the parameter block (factory values
// first) and returns the show-dialog decision; unchanged when scripting is not used.
// A close error other than errMissingParameter becomes the call's result.
int32_t ReadScriptingParameters(FilterGlobals* g);
// The descriptor mode of the settings writer: puts the eighteen parameters in table order.
void WriteSettingsToDescriptor(const ParamBlock* p, const WriteDescriptorProcs* w, PIWriteDescriptor token);
// Finish step: a new descriptor for the host to record; the close result becomes the
// call's result.
void WriteScriptingParameters(FilterGlobals* g);
