// memory_slots.h - the 25 memory slots: one settings file per slot in the scratch
// folder ("Ondex memory dot N.z8e") and a map file ("Ondex memdot map 2") of 26
// big-endian words, the version 40 and the 25 state words (1 = holds settings).
#pragma once

#include <cstdint>
#include <string>

struct FilterGlobals;

constexpr const char* kSlotMapFile = "Ondex memdot map 2";

// The slot file's path; empty for a slot outside 0..24 or without a scratch folder.
std::string SlotFilePath(int slot);

// Clears the 25 state words, then takes them from the map file when it exists (its
// first word is skipped; words a short file lacks stay 0).
void LoadSlotMap(FilterGlobals* g);
// Writes the map file: 40, then the 25 state words (104 bytes). Under the scratch folder's
// lock, words this run did not change since LoadSlotMap take what the file holds now, so
// that runs at once keep each other's slots; a file that already holds the result is left
// as it is. Returns the file status.
int16_t SaveSlotMap(FilterGlobals* g);

// Sets the slot's state word and writes the current settings, with the thumbnail, to
// its file. Slots outside 0..24 are ignored (kFileOpenError). Returns the file status.
int16_t StoreSlot(FilterGlobals* g, int slot, int32_t state = 1);
// Loads the slot's file into the current settings (a missing file changes nothing)
// and returns noErr; the state word is not consulted. kFileOpenError when there is no
// path.
int16_t RecallSlot(FilterGlobals* g, int slot);
// Reads only the slot file's thumbnail into the globals' buffer; true when one was read.
bool ReadSlotThumbnail(FilterGlobals* g, int slot);
