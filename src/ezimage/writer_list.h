// The process-wide list of image writers and the saving built on it. The
// list is filled when the device registry is created and emptied when it
// is destroyed; between the two, any thread may save.
#pragma once

#include <string>
#include <string_view>

#include "ezimage/image_writer.h"

namespace lv {

// Creates the writers in the order BMP, JPEG, TIFF, PNG. Does nothing when
// they exist already.
void RegisterImageWriters();
// Destroys every writer and empties the list.
void ReleaseImageWriters();

// The writer whose description claims the file name's extension (compared
// without regard to case), or null. The writer stays valid until
// ReleaseImageWriters; to write with it, use SaveImageFile.
ImageWriter* FindImageWriter(std::string_view fileName);

// Writes `image` with the writer its extension selects. The writer keeps
// its file name and its write together under its own lock, so saves on
// several threads never swap names. False when the name is null or empty,
// no writer claims it, the channel count is not 1, 3 or 4, or the writer
// failed; nothing is written then.
bool SaveImageFile(const std::string& fileName, const ImageRef& image);
bool SaveImageFile(const char* fileName, const ImageRef& image);

// Image format bits of a camera, served in this order.
inline constexpr int kFormatJpeg = 8;
inline constexpr int kFormatBmp = 16;
inline constexpr int kFormatPng = 4;
inline constexpr int kFormatTiff = 2;

// Saves `image` once per set format bit, in the order 8, 16, 4, 2, as
// base + ".jpg", ".bmp", ".png", ".tif". Other bits are ignored; an empty
// base writes nothing. Returns the number of files written.
int SaveForFormatBits(const std::string& base, int formatBits, const ImageRef& image);
// The number of files those bits ask SaveForFormatBits for.
int RequestedFormats(int formatBits);

}  // namespace lv
