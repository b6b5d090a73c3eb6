/*
 * Gives the address of a parameter row's stored field, with the accessor chosen by the row's
 * storage kind.
 */
#include "host/parameter_table.h"

void* FieldAddress(const ParameterSpec& p, StoredSettings* s) {
    switch (p.storage) {
    case ParamStorage::Integer:
    case ParamStorage::Enumerated: return &IntegerField(p, *s);
    case ParamStorage::Float: return &FloatField(p, *s);
    case ParamStorage::Channel: return &ChannelField(p, *s);
    }
    // Reached only for a storage value outside the four kinds.
    return nullptr;
}
