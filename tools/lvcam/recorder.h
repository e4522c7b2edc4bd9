// A video file from the camera's frames, through libavformat: MJPG frames
// are muxed as the camera sent them (no decoding, no re-encoding), other
// formats are encoded by libavcodec (MJPEG or the lossless FFV1). Every
// frame is stamped with the camera's own time, so a lost frame leaves a
// gap in the clip rather than shifting what follows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lvcam {

class Recorder {
 public:
  enum class Codec { kCopy, kMjpeg, kFfv1 };
  struct Setup {
    std::string path;  // .mkv or .avi; "-" writes Matroska to standard output
    Codec codec = Codec::kCopy;
    uint32_t fourcc = 0;  // what the frames come in (LV_FOURCC_*)
    int width = 0, height = 0;
    int64_t intervalNs = 0;  // the stream's frame interval
    int quality = 85;        // MJPEG encoding, 1..100
  };

  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The container a path asks for ("matroska", "avi"); empty for one
  // lvcam does not write.
  static std::string ContainerOf(const std::string& path);

  // Opens the file and writes its header. False with the reason.
  bool Open(const Setup& setup, std::string* error);
  // One frame as the camera delivered it, taken at `timestampNs`
  // (CLOCK_MONOTONIC). False with the reason.
  bool Write(const uint8_t* bytes, size_t length, int64_t timestampNs, std::string* error);
  // Flushes the encoder, writes the trailer and closes the file. With an
  // `endNs` (CLOCK_MONOTONIC, 0 for none) the last frame lasts until then
  // in a container that keeps how long frames last (Matroska), so a clip
  // whose last frames were lost still ends at the time asked for;
  // otherwise it lasts one frame interval.
  bool Close(std::string* error, int64_t endNs = 0);

  // Frames handed to the file (all of them reached it when Close
  // succeeded).
  uint64_t Frames() const;
  // Whether the last failure was standard output's reader going away.
  bool ReaderLeft() const;
  // The clip's length as the file gives it: the last frame's time after
  // the first, plus how long the last frame lasts, on the container's grid.
  double Seconds() const;

  // What a clip file holds as a player reads it back: the frames that are
  // whole in it and the time they span. For a file whose writing failed,
  // so that lvcam says what was kept; it reads the whole file.
  struct Contents {
    bool readable = false;  // a container could be read from it at all
    uint64_t frames = 0;
    double seconds = 0;
  };
  static Contents Inspect(const std::string& path);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace lvcam
