// The video world as the library drives it: filters with pins joined in a
// filter graph, the capture graph builder that finds pins and renders
// streams, the sample grabber that hands every frame to a callback, and the
// controls of a running graph. Only what the library calls is here; how the
// parts of the video world connect to each other is theirs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/devices.h"
#include "platform/formats.h"
#include "platform/frame_facts.h"

namespace lv::platform {

// ---- identifiers -------------------------------------------------------

inline constexpr Guid kClsidCaptureGraphBuilder2 =
    MakeGuid(0xBF87B6E1, 0x8C27, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
inline constexpr Guid kClsidFilterGraph =
    MakeGuid(0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
inline constexpr Guid kClsidSampleGrabber =
    MakeGuid(0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);

inline constexpr Guid kPinCategoryPreview =
    MakeGuid(0xFB6C4282, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
inline constexpr Guid kPinCategoryCapture =
    MakeGuid(0xFB6C4281, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);

inline constexpr Guid kMediaTypeVideo =
    MakeGuid(0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
inline constexpr Guid kMediaTypeInterleaved =
    MakeGuid(0x73766169, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// The subtypes of the camera's formats are in formats.h.

inline constexpr Guid kFormatVideoInfo =
    MakeGuid(0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

// Results particular to the video world.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x8004022Bu);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);

// ---- media types --------------------------------------------------------

struct BitmapInfoHeader {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
};

struct VideoInfoHeader {
  int64_t averageTimePerFrame = 0;  // 100 ns units
  BitmapInfoHeader bitmap;
};

struct MediaType {
  Guid majorType;
  Guid subType;
  Guid formatType;
  // The format block; reset() frees it.
  std::optional<VideoInfoHeader> format;
};

enum class PinDirection { kInput, kOutput };

class IBaseFilter;
class IFilterGraph;

class IPin : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
  // The pin at the other end; VFW_E_NOT_CONNECTED when none.
  virtual HRESULT ConnectedTo(IPin** peer) = 0;
  virtual HRESULT QueryDirection(PinDirection* direction) = 0;
  // The filter that owns the pin (with a reference).
  virtual HRESULT QueryOwner(IBaseFilter** owner) = 0;
};

class IEnumPins : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
  // S_OK with the next pin, S_FALSE at the end.
  virtual HRESULT Next(IPin** pin) = 0;
};

class IBaseFilter : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
};

class IEnumFilters : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
  // S_OK with the next filter, S_FALSE at the end.
  virtual HRESULT Next(IBaseFilter** filter) = 0;
};

class IFilterGraph : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
  virtual HRESULT AddFilter(IBaseFilter* filter, const std::u16string& name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  // Breaks the connection of `pin` (its peer's end too is the caller's).
  virtual HRESULT Disconnect(IPin* pin) = 0;
};

// The graph builder: the filter graph the capture graph builder completes
// streams in (to a default renderer when no sink is named).
class IGraphBuilder : public IFilterGraph {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
};

class ICaptureGraphBuilder2 : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D);
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  // Renders the output pin of `source` in `category` with `majorType`
  // through `intermediate` to `sink` (a default renderer when null).
  virtual HRESULT RenderStream(const Guid* category, const Guid* majorType, IUnknown* source,
                               IBaseFilter* intermediate, IBaseFilter* sink) = 0;
  // An interface of the pin of `filter` in `category` with `majorType`.
  virtual HRESULT FindInterface(const Guid* category, const Guid* majorType, IBaseFilter* filter,
                                const Guid& iid, void** object) = 0;
};

class IMediaControl : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
  virtual HRESULT Run() = 0;
  virtual HRESULT Stop() = 0;
};

using WindowHandle = void*;

struct WindowRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class IVideoWindow : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
  virtual HRESULT PutOwner(WindowHandle owner) = 0;
  virtual HRESULT PutWindowStyle(int32_t style) = 0;
  virtual HRESULT PutVisible(bool visible) = 0;
  virtual HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  // The client rectangle of the owner window.
  virtual HRESULT GetOwnerClientRect(WindowRect* rect) = 0;
};

// One format a capture pin can stream: the subtype and size with the
// pin's default frame interval in the type, and every frame interval the
// device offers for it (100 ns units, shortest first).
struct StreamCapability {
  MediaType type;
  std::vector<int64_t> frameIntervals;
};

class IAMStreamConfig : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
  // The current format; its averageTimePerFrame is the current interval.
  virtual HRESULT GetFormat(MediaType* type) = 0;
  // The format of the next stream: subtype and size, and a non-zero
  // averageTimePerFrame chooses one of the capability's frame intervals.
  virtual HRESULT SetFormat(const MediaType& type) = 0;
  // The formats the device offers. A pin that cannot list them answers
  // E_NOTIMPL (the library then offers only the current format).
  virtual HRESULT GetNumberOfCapabilities(int32_t* count) {
    if (count != nullptr) *count = 0;
    return E_NOTIMPL;
  }
  // The index-th of them; E_INVALIDARG outside 0..count-1.
  virtual HRESULT GetStreamCaps(int32_t index, StreamCapability* capability) {
    (void)index;
    (void)capability;
    return E_NOTIMPL;
  }
};

// One frame as it travels down a graph; the library takes frames by their
// bytes (the buffer callback), never as samples.
class IMediaSample : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
};

class ISampleGrabberCB : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x0579154A, 0x2B53, 0x4994, 0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85);
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  virtual HRESULT BufferCB(double sampleTime, uint8_t* buffer, int32_t length) = 0;
};

// A grabber callback that also takes each frame's facts. The sample
// grabber asks its buffer callback for this interface when it is set, and
// when the callback answers, calls FrameCB in place of BufferCB for every
// frame. A source that knows no sequence or time lets the grabber number
// the frames it receives and stamp them on arrival.
class ISampleGrabberFrameCB : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x4C564643, 0x4200, 0x4C56, 0x80, 0x01, 0x46, 0x52, 0x41, 0x4D, 0x45, 0x43);
  virtual HRESULT FrameCB(const FrameFacts& facts, uint8_t* buffer, int32_t length) = 0;
  // The stream ended by itself: the device went away (ENODEV) or failed
  // (another errno), while it ran or as it was started. No frame follows
  // until the graph is run again. Called on the streaming thread, or on the
  // thread that runs the graph when the start failed.
  virtual HRESULT StreamEnded(int error) = 0;
};

class ISampleGrabber : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x6B652FFF, 0x11FE, 0x4FCE, 0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F);
  virtual HRESULT SetOneShot(bool oneShot) = 0;
  virtual HRESULT SetMediaType(const MediaType& type) = 0;
  virtual HRESULT GetConnectedMediaType(MediaType* type) = 0;
  virtual HRESULT SetBufferSamples(bool buffer) = 0;
  // which: 0 sample callback, 1 buffer callback.
  virtual HRESULT SetCallback(ISampleGrabberCB* callback, int32_t which) = 0;
};

}  // namespace lv::platform
