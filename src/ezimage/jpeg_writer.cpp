#include "ezimage/jpeg_writer.h"

// jpeglib.h needs the stdio declarations first.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "ezimage/output_stream.h"
#include "ezimage/pixel_rows.h"

namespace lv {
namespace {

constexpr int kQuality = 95;

// The standard error manager, except that a fatal error jumps back into
// the writer instead of ending the process.
struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(errors->back, 1);
}

// The library's compressed bytes go to the output stream in whole blocks,
// which the stream hands to the file without copying them; so the file is
// made like the other formats', and appears under its name only once whole.
constexpr size_t kDestinationBytes = OutputStream::kBlockSize;

struct StreamDestination {
  jpeg_destination_mgr manager;  // first: the library sees only this part
  OutputStream* stream;
  JOCTET* buffer;
};

StreamDestination* DestinationOf(j_compress_ptr info) {
  return reinterpret_cast<StreamDestination*>(info->dest);
}

void StartDestination(j_compress_ptr info) {
  StreamDestination* d = DestinationOf(info);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = kDestinationBytes;
}

boolean EmptyDestination(j_compress_ptr info) {
  StreamDestination* d = DestinationOf(info);
  d->stream->WriteBytes(d->buffer, static_cast<int>(kDestinationBytes));
  // A full disk ends the compression at once rather than after the last row.
  if (d->stream->Failed()) ERREXIT(info, JERR_FILE_WRITE);
  StartDestination(info);
  return TRUE;
}

void EndDestination(j_compress_ptr info) {
  StreamDestination* d = DestinationOf(info);
  const size_t used = kDestinationBytes - d->manager.free_in_buffer;
  if (used > 0) d->stream->WriteBytes(d->buffer, static_cast<int>(used));
  if (d->stream->Failed()) ERREXIT(info, JERR_FILE_WRITE);
}

// Whether rows in blue, green, red order can go to the library as they are.
// The library then reads them with the same colour conversion it applies to
// red, green, blue rows, so the file's bytes are the same.
#ifdef JCS_EXTENSIONS
constexpr bool kTakesBgr = true;
constexpr J_COLOR_SPACE kColourSpace = JCS_EXT_BGR;
#else
constexpr bool kTakesBgr = false;
constexpr J_COLOR_SPACE kColourSpace = JCS_RGB;
#endif

// Everything between the jump target and the last library call lives here,
// with nothing that needs a destructor, so that a jump back from inside the
// library skips no cleanup. `scanline` is null when the rows go as stored.
bool Compress(jpeg_compress_struct* info, ErrorManager* errors, const ImageRef& image,
              uint8_t* scanline) {
  if (setjmp(errors->back) != 0) return false;
  const int width = image.Width();
  const int height = image.Height();
  const bool colour = image.Channels() == 3;
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = colour ? 3 : 1;
  info->in_color_space = colour ? kColourSpace : JCS_GRAYSCALE;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, kQuality, TRUE);
  jpeg_start_compress(info, TRUE);
  const bool deep = image.BitsPerSample() == 16;
  for (int y = height - 1; y >= 0; --y) {
    uint8_t* row = image.Row(y);
    if (scanline != nullptr) {
      if (!colour) {
        rows::HighBytes(row, scanline, width);
      } else if (kTakesBgr) {
        rows::HighBytes(row, scanline, 3 * width);
      } else if (deep) {
        rows::HighBytesSwapRedBlue(row, scanline, width);
      } else {
        rows::SwapRedBlue8(row, scanline, width);
      }
      row = scanline;
    }
    JSAMPROW line = row;
    jpeg_write_scanlines(info, &line, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

// Creating the object can fail too (out of memory) and jump back.
bool Create(jpeg_compress_struct* info, ErrorManager* errors) {
  if (setjmp(errors->back) != 0) return false;
  jpeg_create_compress(info);
  return true;
}

}  // namespace

bool JpegWriter::WriteToFile(const ImageRef& image) {
  if (!writer::Writable(image, writer::Channels::kGreyOrColour)) return false;
  if (FileName().empty()) return false;
  const bool colour = image.Channels() == 3;
  const bool convert = image.BitsPerSample() == 16 || (colour && !kTakesBgr);
  std::unique_ptr<uint8_t[]> scanline;
  if (convert) {
    scanline.reset(new (std::nothrow) uint8_t[static_cast<size_t>(image.Width()) * 3]);
    if (!scanline) return false;
  }

  ErrorManager errors;
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = JumpBack;
  if (!Create(&info, &errors)) {
    jpeg_destroy_compress(&info);
    return false;
  }

  std::unique_ptr<JOCTET[]> buffer(new (std::nothrow) JOCTET[kDestinationBytes]);
  OutputStream stream;
  if (!buffer || !stream.Open(FileName())) {
    jpeg_destroy_compress(&info);
    return false;
  }
  StreamDestination destination{};
  destination.manager.init_destination = StartDestination;
  destination.manager.empty_output_buffer = EmptyDestination;
  destination.manager.term_destination = EndDestination;
  destination.stream = &stream;
  destination.buffer = buffer.get();
  info.dest = &destination.manager;
  const bool ok = Compress(&info, &errors, image, scanline.get());
  jpeg_destroy_compress(&info);
  if (!ok) {
    stream.Discard();
    return false;
  }
  return stream.Close();
}

}  // namespace lv
