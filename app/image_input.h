// image_input.h - the pieces of reading an image file through OpenImageIO that the whole
// read (image_io.cpp) and the read in rows (file_row_source.cpp) share.
#pragma once

#include <OpenImageIO/imageio.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/document.h"
#include "app/image_io.h"

namespace ondex {

// OpenImageIO's message on one line.
std::string OneLine(std::string text);
// The first line of a message, on its own.
std::string FirstLine(const std::string& text);
// Keeps the library's own debugging notes from the user.
void QuietenLibrary();

int DepthOf(OIIO::TypeDesc format);
OIIO::TypeDesc TypeOfDepth(int depth);

// The file opened for reading, alpha kept straight; null with a reason naming the file.
std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path, std::string* error);
// The document an open file makes, without pixels: its size, planes, mode and depth. False
// with a reason naming the file when the host cannot filter it.
bool DescribeInput(const OIIO::ImageSpec& spec, const std::string& path, Document* geometry, std::string* error);
// False, saying how much it needs, when a run that needs `need` bytes for this document
// cannot have them: checked before anything of that size is allocated.
bool RoomToFilter(const Document& geometry, int channels, uint64_t need, const std::string& path, std::string* error);
// The file's metadata worth keeping in the output.
void PictureMetadata(const OIIO::ImageSpec& spec, ImageMetadata* metadata);

// Reads every pixel; a file cut short or damaged is refused even where its reader filled
// the rest with grey or black and called the read a success.
bool ReadWhole(OIIO::ImageInput& in, const std::string& path, int channels, OIIO::TypeDesc type, void* data,
               std::string* error);
// After a read of rows: empty when it went well, else the reason, naming the file.
std::string ReadFailure(OIIO::ImageInput& in, const std::string& path, bool read);
// Samples as read into the host's: 16-bit ones to its range, floats that are NaN or infinite
// to 0. Returns how many floats were replaced.
size_t SamplesToHost(int depth, uint8_t* data, size_t bytes);

// libpng prints its errors and warnings on stderr itself, before its reader reports the
// error again: while alive, what goes to stderr is kept aside, to be told in our words.
class LibraryMessages {
public:
    LibraryMessages();
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // Puts stderr back; the lines printed meanwhile, without the library's prefix.
    std::vector<std::string> Lines();
    // Puts stderr back; after a read that failed, the lines join *error; after one that went
    // well, each is a warning on stderr naming `path`, once where `told` keeps those said.
    void Tell(const std::string& path, bool read, std::string* error, std::set<std::string>* told = nullptr);

private:
    void Restore();
    int file_ = -1;
    int saved_ = -1;
};

} // namespace ondex
