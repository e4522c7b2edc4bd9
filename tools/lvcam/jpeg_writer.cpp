#include "jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "frames.h"

namespace lvcam {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

}  // namespace

struct JpegWriter::State {
  jpeg_compress_struct compress{};
  ErrorManager errors{};
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;  // of buffer
  unsigned long size = 0;
  State() {
    compress.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = Quiet;
    jpeg_create_compress(&compress);
  }
  ~State() {
    jpeg_destroy_compress(&compress);
    std::free(buffer);
  }
};

JpegWriter::JpegWriter(int quality) : s_(std::make_unique<State>()), quality_(quality) {}
JpegWriter::~JpegWriter() = default;

bool JpegWriter::Encode(const uint8_t* image, const HdFrameHeader& h, std::vector<uint8_t>* out) {
  State& s = *s_;
  jpeg_compress_struct& c = s.compress;
  row_.resize(static_cast<size_t>(h.width) * 3);
  // Nothing below allocates on the C++ side, so a jump out leaks nothing.
  if (setjmp(s.errors.jump) != 0) {
    jpeg_abort_compress(&c);
    return false;
  }
  // libjpeg writes into the buffer of the last frame; when it must grow it
  // allocates a new one and leaves the old to its owner.
  unsigned char* const before = s.buffer;
  s.size = s.capacity;
  jpeg_mem_dest(&c, &s.buffer, &s.size);
  c.image_width = h.width;
  c.image_height = h.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality_, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const uint8_t* bgr = PicturePixel(image, h, static_cast<int>(c.next_scanline), 0);
    for (size_t x = 0; x < row_.size(); x += 3) {
      row_[x] = bgr[x + 2];
      row_[x + 1] = bgr[x + 1];
      row_[x + 2] = bgr[x];
    }
    JSAMPROW row = row_.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  if (s.buffer != before) {
    std::free(before);
    s.capacity = s.size;
  }
  out->assign(s.buffer, s.buffer + s.size);
  return true;
}

}  // namespace lvcam
