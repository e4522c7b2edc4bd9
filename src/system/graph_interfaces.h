// What the components ask of each other's pins, filters and graphs, and
// the library never does: connection negotiation, a filter's place in a
// graph and its running state, the graph's connect and render, a sample's
// bytes and the grabber's kept sample. The seam leaves them out; every
// pin, filter, graph, sample and grabber of the components answers them,
// found from a seam interface with QueryInterface. A foreign object does
// not answer, and a component treats it as it would a missing one.
#pragma once

#include <string>

#include "platform/video.h"

namespace lv::system {

using platform::ComPtr;
using platform::Guid;
using platform::HRESULT;
using platform::MediaType;

enum class FilterState { kStopped, kPaused, kRunning };

class IGraphPin : public platform::IPin {
 public:
  using Parent = platform::IPin;
  static constexpr Guid kIid = platform::MakeGuid(0x4C565049, 0x4E00, 0x4C56, 0x80, 0x01, 0x47,
                                                  0x52, 0x41, 0x50, 0x48, 0x50);
  // Makes a connection from this output pin to `receiver`.
  virtual HRESULT Connect(platform::IPin* receiver, const MediaType* type) = 0;
  // Accepts a connection from `connector` with `type`.
  virtual HRESULT ReceiveConnection(platform::IPin* connector, const MediaType& type) = 0;
  virtual HRESULT Disconnect() = 0;
  // S_OK when the pin belongs to `category` (preview, capture), else S_FALSE.
  virtual HRESULT QueryCategory(const Guid& category) = 0;
  // S_OK when the pin would accept `type` (a major-type-only query names
  // an empty subtype).
  virtual HRESULT QueryAccept(const MediaType& type) = 0;
};

class IGraphFilter : public platform::IBaseFilter {
 public:
  using Parent = platform::IBaseFilter;
  static constexpr Guid kIid = platform::MakeGuid(0x4C564649, 0x4C00, 0x4C56, 0x80, 0x01, 0x47,
                                                  0x52, 0x41, 0x50, 0x48, 0x46);
  // Called by the graph when the filter is added (graph set) or removed
  // (graph null).
  virtual HRESULT JoinFilterGraph(platform::IFilterGraph* graph, const std::u16string& name) = 0;
  virtual HRESULT QueryName(std::u16string* name) = 0;
  virtual HRESULT Run() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(FilterState* state) = 0;
};

// The graph as the capture graph builder drives it.
class IGraphConnections : public platform::IGraphBuilder {
 public:
  using Parent = platform::IGraphBuilder;
  static constexpr Guid kIid = platform::MakeGuid(0x4C564743, 0x4F00, 0x4C56, 0x80, 0x01, 0x47,
                                                  0x52, 0x41, 0x50, 0x48, 0x43);
  // Connects `output` to `input`.
  virtual HRESULT Connect(platform::IPin* output, platform::IPin* input) = 0;
  // Connects `output` to a default renderer added for it.
  virtual HRESULT Render(platform::IPin* output) = 0;
};

class ISampleData : public platform::IMediaSample {
 public:
  using Parent = platform::IMediaSample;
  static constexpr Guid kIid = platform::MakeGuid(0x4C565341, 0x4D00, 0x4C56, 0x80, 0x01, 0x47,
                                                  0x52, 0x41, 0x50, 0x48, 0x53);
  virtual HRESULT GetPointer(uint8_t** buffer) = 0;
  virtual int32_t GetActualDataLength() = 0;
};

class ISampleKeeper : public platform::ISampleGrabber {
 public:
  using Parent = platform::ISampleGrabber;
  static constexpr Guid kIid = platform::MakeGuid(0x4C56534B, 0x4500, 0x4C56, 0x80, 0x01, 0x47,
                                                  0x52, 0x41, 0x50, 0x48, 0x4B);
  // The last sample kept while buffering is on: with a null buffer its
  // size; otherwise up to *size bytes (E_OUTOFMEMORY when it does not fit).
  virtual HRESULT GetCurrentBuffer(int32_t* size, uint8_t* buffer) = 0;
};

// The component interface `I` of a seam object, or null for a foreign one.
template <class I, class T>
ComPtr<I> Inner(T* object) {
  ComPtr<I> inner;
  if (object == nullptr || platform::Failed(object->QueryInterface(I::kIid, inner.ReceiveVoid()))) {
    return nullptr;
  }
  return inner;
}

}  // namespace lv::system
