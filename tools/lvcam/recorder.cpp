#include "recorder.h"

#include <lumenvista/hdcam_ext.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace lvcam {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

constexpr AVRational kNanoseconds{1, 1000000000};

// The cores this process may run on (taskset, cgroups' cpusets).
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

}  // namespace

struct Recorder::State {
  Setup setup;
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* encoder = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;
  bool opened = false;  // the file's I/O
  int64_t firstNs = 0;
  int64_t lastPts = AV_NOPTS_VALUE;
  int64_t duration = 1;      // one frame interval in the stream's time base
  int64_t lastDuration = 0;  // of the last packet in the file
  // The newest packet waits for the next one (or the end of the clip)
  // before it goes into the file, so that the last frame can last until
  // the clip's end when the frames before the end were lost.
  AVPacket* held = nullptr;
  bool holding = false;
  // Matroska keeps how long a frame lasts; AVI counts frames and does not.
  bool keepsDurations = true;
  uint64_t frames = 0;
  bool readerLeft = false;

  ~State() {
    // Close clears both flags, so these two steps run here only for a recorder that was dropped
    // without it. The trailer needs the file's I/O and therefore comes first.
    if (headerWritten) av_write_trailer(format);
    if (opened) avio_closep(&format->pb);
    avformat_free_context(format);
    avcodec_free_context(&encoder);
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_packet_free(&held);
  }

  // Takes `packet` (time base of the stream) with a time that rises, and
  // writes the one held before it.
  bool Put(std::string* error) {
    // Two frames can round to the same tick of a coarse time base. If the last one was at 33 and
    // this one also comes to 33, it is moved to 34, because the muxer needs rising times.
    if (lastPts != AV_NOPTS_VALUE && packet->pts <= lastPts) packet->pts = lastPts + 1;
    // The codecs used here do not reorder frames, so decoding order equals display order.
    packet->dts = packet->pts;
    packet->stream_index = stream->index;
    lastPts = packet->pts;
    // A packet with a successor lasts one frame interval, even if frames were lost after it; only
    // the clip's last packet can get another length, in Close.
    if (holding && !WriteHeld(duration, error)) return false;
    // A copied camera frame is not reference-counted: the reference copies
    // its bytes, which the caller reuses for the next frame.
    if (av_packet_ref(held, packet) < 0) {
      *error = "out of memory";
      return false;
    }
    holding = true;
    return true;
  }

  bool WriteHeld(int64_t length, std::string* error) {
    holding = false;
    held->duration = length;
    lastDuration = length;
    const int rc = av_write_frame(format, held);
    av_packet_unref(held);
    if (rc < 0) {
      *error = "cannot write a frame: " + AvError(rc);
      return Failed(rc);
    }
    return true;
  }

  // Notes what a failed write says; always false.
  bool Failed(int rc) {
    if (rc == AVERROR(EPIPE)) readerLeft = true;
    return false;
  }

  bool Drain(std::string* error) {
    while (true) {
      const int rc = avcodec_receive_packet(encoder, packet);
      // Both are normal ends: the encoder wants another frame, or it is empty after the flush that
      // Close starts.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) {
        *error = "the encoder failed: " + AvError(rc);
        return false;
      }
      // The encoder counts microseconds and the file something coarser: 33333 becomes 33 in a
      // stream of milliseconds.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      const bool ok = Put(error);
      av_packet_unref(packet);
      if (!ok) return false;
    }
  }
};

// The constructor and destructor are defined here because the unique_ptr needs the full State
// type, which the header only declares.
Recorder::Recorder() = default;
Recorder::~Recorder() = default;

// Only what follows the last dot counts, in any case: "clip.MKV" is Matroska. For "run.1/clip"
// that is "1/clip", which matches nothing and gives an empty result.
std::string Recorder::ContainerOf(const std::string& path) {
  if (path == "-") return "matroska";
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "mkv") return "matroska";
  if (extension == "avi") return "avi";
  return {};
}

bool Recorder::Open(const Setup& setup, std::string* error) {
  s_ = std::make_unique<State>();
  State& s = *s_;
  // Warnings would mix into lvcam's own report; errors come back here.
  av_log_set_level(AV_LOG_ERROR);
  s.setup = setup;
  const std::string container = ContainerOf(setup.path);
  if (container.empty()) {
    *error = "-o: " + setup.path + ": lvcam records into .mkv or .avi files";
    return false;
  }
  if (setup.width <= 0 || setup.height <= 0 || setup.intervalNs <= 0) {
    *error = "the stream reports no frame size or rate";
    return false;
  }
  const std::string url = setup.path == "-" ? "pipe:1" : setup.path;
  int rc = avformat_alloc_output_context2(&s.format, nullptr, container.c_str(), url.c_str());
  if (rc < 0 || s.format == nullptr) {
    *error = "cannot set up a " + container + " file: " + AvError(rc);
    return false;
  }
  s.stream = avformat_new_stream(s.format, nullptr);
  s.packet = av_packet_alloc();
  s.held = av_packet_alloc();
  if (s.stream == nullptr || s.packet == nullptr || s.held == nullptr) {
    *error = "out of memory";
    return false;
  }
  // The stream's own interval is the time base where a container counts
  // frames (AVI); Matroska keeps milliseconds whatever is asked.
  AVRational frameTime{0, 1};
  av_reduce(&frameTime.num, &frameTime.den, setup.intervalNs, 1000000000, INT32_MAX);
  s.stream->time_base = container == "avi" ? frameTime : AVRational{1, 1000};
  s.keepsDurations = container != "avi";
  s.stream->avg_frame_rate = av_inv_q(frameTime);
  AVCodecParameters* par = s.stream->codecpar;
  if (setup.codec == Codec::kCopy) {
    if (setup.fourcc != LV_FOURCC_MJPG) {
      *error = "--codec copy needs MJPG frames (choose --stream-format mjpg or an encoder)";
      return false;
    }
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MJPEG;
    par->width = setup.width;
    par->height = setup.height;
    par->format = AV_PIX_FMT_YUVJ422P;
  } else {
    const AVCodecID id = setup.codec == Codec::kMjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_FFV1;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec == nullptr) {
      *error = std::string("libavcodec has no ") + avcodec_get_name(id) + " encoder";
      return false;
    }
    s.encoder = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    if (s.encoder == nullptr || s.frame == nullptr) {
      *error = "out of memory";
      return false;
    }
    s.encoder->width = setup.width;
    s.encoder->height = setup.height;
    // Microseconds keep the camera's own times of the frames.
    s.encoder->time_base = AVRational{1, 1000000};
    s.encoder->framerate = av_inv_q(frameTime);
    s.encoder->pix_fmt = setup.codec == Codec::kMjpeg ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P;
    s.encoder->color_range = setup.codec == Codec::kMjpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (setup.codec == Codec::kMjpeg) {
      // libjpeg-like quality 1..100 as libavcodec's fixed quantiser 31..1.
      const int q = 1 + (100 - std::clamp(setup.quality, 1, 100)) * 30 / 99;
      s.encoder->flags |= AV_CODEC_FLAG_QSCALE;
      s.encoder->global_quality = FF_QP2LAMBDA * q;
    }
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
      s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // The encoder's own threads, so that encoding a frame does not hold up
    // taking the next: on one core a 1080p frame takes FFV1 longer than a
    // frame interval (about 40 ms), MJPEG a third of one. One a core lvcam
    // may run on, and no more than four, which keep up with 1080p at 30
    // frames a second: every further MJPEG frame thread holds one more
    // frame back from a pipe's reader. FFV1 shares a frame's slices among
    // its threads, which its version 3 (level 3) has.
    s.encoder->thread_count = std::clamp(UsableCores(), 1, 4);
    if (setup.codec == Codec::kMjpeg) {
      s.encoder->thread_type = FF_THREAD_FRAME;
    } else {
      s.encoder->thread_type = FF_THREAD_SLICE;
      s.encoder->level = 3;
    }
    rc = avcodec_open2(s.encoder, codec, nullptr);
    if (rc < 0) {
      *error = std::string("cannot open the ") + codec->name + " encoder: " + AvError(rc);
      return false;
    }
    avcodec_parameters_from_context(par, s.encoder);
    s.frame->format = s.encoder->pix_fmt;
    s.frame->width = setup.width;
    s.frame->height = setup.height;
    if (av_frame_get_buffer(s.frame, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    AVPixelFormat source = AV_PIX_FMT_YUYV422;
    if (setup.fourcc == LV_FOURCC_UYVY) {
      source = AV_PIX_FMT_UYVY422;
    } else if (setup.fourcc == LV_FOURCC_BGR3) {
      source = AV_PIX_FMT_BGR24;
    } else if (setup.fourcc != LV_FOURCC_YUY2) {
      *error = "frames in this format cannot be encoded; record MJPG with --codec copy";
      return false;
    }
    s.scale = sws_getContext(setup.width, setup.height, source, setup.width, setup.height,
                             s.encoder->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (s.scale == nullptr) {
      *error = "swscale cannot convert these frames";
      return false;
    }
  }
  if ((s.format->oformat->flags & AVFMT_NOFILE) == 0) {
    rc = avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      *error = "cannot write " + setup.path + ": " + AvError(rc);
      return false;
    }
    s.opened = true;
  }
  rc = avformat_write_header(s.format, nullptr);
  if (rc < 0) {
    *error = "cannot write the header of " + setup.path + ": " + AvError(rc);
    if (s.opened) {
      // A file without its header holds nothing to keep.
      s.opened = false;
      avio_closep(&s.format->pb);
      std::remove(setup.path.c_str());
    }
    return s.Failed(rc);
  }
  s.headerWritten = true;
  s.duration =
      std::max<int64_t>(1, av_rescale_q(setup.intervalNs, kNanoseconds, s.stream->time_base));
  return true;
}

bool Recorder::Write(const uint8_t* bytes, size_t length, int64_t timestampNs, std::string* error) {
  State& s = *s_;
  // The count rises only when a frame succeeds, so after a failed first frame the next one sets
  // the start anew.
  if (s.frames == 0) s.firstNs = timestampNs;
  const int64_t since = timestampNs - s.firstNs;
  if (s.setup.codec == Codec::kCopy) {
    // The packet only borrows the caller's bytes. Put copies them into the held packet, and the
    // pointer is cleared afterwards so that the packet does not keep an address the caller will
    // reuse.
    s.packet->data = const_cast<uint8_t*>(bytes);
    s.packet->size = static_cast<int>(length);
    // Each MJPG frame decodes by itself, so a player can start at any of them.
    s.packet->flags = AV_PKT_FLAG_KEY;
    s.packet->pts = av_rescale_q(since, kNanoseconds, s.stream->time_base);
    const bool ok = s.Put(error);
    s.packet->data = nullptr;
    s.packet->size = 0;
    if (!ok) return false;
  } else {
    const int w = s.setup.width, h = s.setup.height;
    const bool rgb = s.setup.fourcc == LV_FOURCC_BGR3;
    // BGR takes three bytes a pixel and the 4:2:2 formats two: 640x480 needs 921600 or 614400
    // bytes.
    const size_t needed = static_cast<size_t>(w) * h * (rgb ? 3 : 2);
    if (length < needed) {
      *error = "a frame of " + std::to_string(length) + " bytes is too short for its size";
      return false;
    }
    // The encoder may still hold a reference to the frame's buffer; this gives the frame one of
    // its own before the pixels are overwritten.
    if (av_frame_make_writable(s.frame) < 0) {
      *error = "out of memory";
      return false;
    }
    // RGB24 rows come bottom row first: start at the last and step back.
    const int stride = rgb ? -3 * w : 2 * w;
    const uint8_t* start = rgb ? bytes + static_cast<size_t>(h - 1) * 3 * w : bytes;
    const uint8_t* planes[1] = {start};
    const int strides[1] = {stride};
    // For 640x480 BGR the start is 479 * 1920 = 919680 bytes in and the stride is -1920, which
    // turns the picture upright.
    sws_scale(s.scale, planes, strides, 0, h, s.frame->data, s.frame->linesize);
    s.frame->pts = av_rescale_q(since, kNanoseconds, s.encoder->time_base);
    const int rc = avcodec_send_frame(s.encoder, s.frame);
    if (rc < 0) {
      *error = "the encoder refused a frame: " + AvError(rc);
      return false;
    }
    if (!s.Drain(error)) return false;
  }
  ++s.frames;
  return true;
}

bool Recorder::Close(std::string* error, int64_t endNs) {
  if (!s_) return true;
  State& s = *s_;
  bool ok = true;
  if (s.encoder != nullptr && s.headerWritten) {
    avcodec_send_frame(s.encoder, nullptr);
    ok = s.Drain(error);
  }
  if (s.holding) {
    int64_t length = s.duration;
    if (endNs != 0 && s.keepsDurations) {
      const int64_t endPts = av_rescale_q(endNs - s.firstNs, kNanoseconds, s.stream->time_base);
      length = std::max(length, endPts - s.held->pts);
    }
    std::string problem;
    if (!s.WriteHeld(length, &problem) && ok) {
      *error = problem;
      ok = false;
    }
  }
  if (s.headerWritten) {
    s.headerWritten = false;
    const int rc = av_write_trailer(s.format);
    if (rc < 0 && ok) {
      *error = "cannot finish " + s.setup.path + ": " + AvError(rc);
      ok = s.Failed(rc);
    }
  }
  if (s.opened) {
    s.opened = false;
    if (avio_closep(&s.format->pb) < 0 && ok) {
      *error = "cannot close " + s.setup.path;
      ok = false;
    }
  }
  return ok;
}

uint64_t Recorder::Frames() const {
  return s_ ? s_->frames : 0;
}

bool Recorder::ReaderLeft() const {
  return s_ && s_->readerLeft;
}

Recorder::Contents Recorder::Inspect(const std::string& path) {
  Contents contents;
  // A cut-off file makes the demuxer complain; the count says it all.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* input = nullptr;
  AVPacket* packet = av_packet_alloc();
  if (packet != nullptr && avformat_open_input(&input, path.c_str(), nullptr, nullptr) >= 0 &&
      input->nb_streams > 0) {
    contents.readable = true;
    const AVRational base = input->streams[0]->time_base;
    int64_t first = AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE;
    while (av_read_frame(input, packet) >= 0) {
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (packet->stream_index == 0 && packet->size > 0 &&
          (packet->flags & AV_PKT_FLAG_CORRUPT) == 0 && pts != AV_NOPTS_VALUE) {
        ++contents.frames;
        if (first == AV_NOPTS_VALUE) first = pts;
        end = std::max(end, pts + std::max<int64_t>(packet->duration, 0));
      }
      av_packet_unref(packet);
    }
    if (first != AV_NOPTS_VALUE) {
      contents.seconds = static_cast<double>(end - first) * av_q2d(base);
    }
  }
  avformat_close_input(&input);
  av_packet_free(&packet);
  av_log_set_level(level);
  return contents;
}

double Recorder::Seconds() const {
  if (!s_ || s_->frames == 0 || s_->lastPts == AV_NOPTS_VALUE) return 0.0;
  // As the file has it: AVI counts whole frame intervals, Matroska
  // milliseconds.
  const int64_t length = s_->lastDuration != 0 ? s_->lastDuration : s_->duration;
  // In Matroska a last frame at 967 ms that lasts 33 ms gives 1.0 seconds.
  return static_cast<double>(s_->lastPts + length) * av_q2d(s_->stream->time_base);
}

}  // namespace lvcam
