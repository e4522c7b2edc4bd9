// The simulated camera's video side as other tests rely on it: the scene
// answers the sensor settings, recordings replay as they were, the sample
// grabber's modes work, and MJPG frames are real baseline JPEG streams.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "capture/capture.h"
#include "platform/video.h"
#include "sim/video.h"
#include "support/sim_fixture.h"
#include "system/graph_interfaces.h"

namespace lv::sim {
namespace {

using platform::ComPtr;
using test::Capture;

// Each row is 768 packed bytes, and averaging from column 128 leaves 128 x 64 = 8192 pixels per
// mean.
constexpr int kW = 256, kH = 64;

struct Means {
  double b = 0, g = 0, r = 0;
};

// Channel means of the scene right of the signature cells.
Means SceneMeans(const SensorState& sensor, std::vector<uint8_t>* pixels = nullptr) {
  std::vector<uint8_t> bgr(static_cast<size_t>(kW) * kH * 3);
  RenderScene(5, kW, kH, sensor, bgr.data());
  Means m;
  int n = 0;
  for (int y = 0; y < kH; ++y) {
    // The pixel count n advances with x in the loop header, so it stays equal to the pixels summed
    // and the divisions below give true means.
    for (int x = 128; x < kW; ++x, ++n) {
      const uint8_t* p = &bgr[(static_cast<size_t>(y) * kW + x) * 3];
      m.b += p[0], m.g += p[1], m.r += p[2];
    }
  }
  m.b /= n, m.g /= n, m.r /= n;
  // Handed over only once the sums are done, because the move empties the local buffer.
  if (pixels != nullptr) *pixels = std::move(bgr);
  return m;
}

// Settings must visibly change frames, or a test cannot see that a
// control reached the camera; the signature must survive every setting.
TEST(Scene, FollowsTheSensorSettings) {
  // Each variant copies this state and changes one field, so a shift in the means can be put down
  // to that field alone.
  const SensorState base;
  const Means m0 = SceneMeans(base);
  SensorState brighter = base;
  brighter.exposure = 40;
  SensorState gained = base;
  gained.analogGain = 35;
  SensorState redder = base;
  redder.gain1 = 80;
  SensorState bluer = base;
  bluer.gain3 = 80;
  SensorState flat = base;
  flat.contrast = 2;
  SensorState mono = base;
  mono.monochrome = true;

  const Means mb = SceneMeans(brighter), mg = SceneMeans(gained);
  EXPECT_GT(mb.g, m0.g + 20);
  EXPECT_GT(mg.g, m0.g + 15);
  const Means mr = SceneMeans(redder), mu = SceneMeans(bluer);
  EXPECT_GT(mr.r, m0.r + 10);
  // The untouched channel must stay practically identical: with 8192 pixels, one level of change
  // in 82 of them already moves the mean past 0.01.
  EXPECT_NEAR(mr.b, m0.b, 0.01);
  EXPECT_GT(mu.b, m0.b + 10);
  EXPECT_NEAR(mu.r, m0.r, 0.01);

  for (const SensorState& s : {base, brighter, redder, flat, mono}) {
    std::vector<uint8_t> pixels;
    SceneMeans(s, &pixels);
    uint32_t signature = 0;
    EXPECT_TRUE(FrameIsWhole(pixels.data(), kW, kH, &signature));
    // 5 is the frame number SceneMeans passes to RenderScene, read back here from the pixels.
    EXPECT_EQ(signature, 5u);
  }
  std::vector<uint8_t> grey;
  SceneMeans(mono, &grey);
  for (size_t i = 0; i < grey.size(); i += 3) {
    // ASSERT rather than EXPECT, so a coloured frame reports its first bad pixel and stops instead
    // of listing up to 16384 of them.
    ASSERT_TRUE(grey[i] == grey[i + 1] && grey[i] == grey[i + 2]) << "pixel " << i / 3;
  }
}

// A torn frame is told from a whole one.
TEST(Scene, TornFramesAreRecognised) {
  std::vector<uint8_t> a(static_cast<size_t>(kW) * kH * 3), b(a.size());
  RenderScene(1, kW, kH, SensorState{}, a.data());
  RenderScene(2, kW, kH, SensorState{}, b.data());
  // Half of 49152 bytes is exactly 32 rows, so the tear falls between rows: the top comes from
  // frame 2, the rest from frame 1, and every single row is intact. Only comparing rows with each
  // other can reveal it.
  std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(a.size() / 2), a.begin());
  EXPECT_FALSE(FrameIsWhole(a.data(), kW, kH));
  EXPECT_EQ(ReadRowSignature(b.data(), 100), -1);  // too narrow to carry one
}

class VideoSimTest : public test::SimWorldTest {};

// The libjpeg manager has to stay the first member: the library hands back a pointer to it, and
// JumpOnError casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr base;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default one ends the process. Jumping
// back to DecodesWithLibjpeg turns a corrupt stream into a plain false.
void JumpOnError(j_common_ptr info) {
  longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Whether the system's libjpeg decodes the whole stream at that size (into
// the stream's own colour space).
bool DecodesWithLibjpeg(const std::vector<uint8_t>& jpeg, int width, int height) {
  JpegError error;
  jpeg_decompress_struct cinfo;
  // Allocated before setjmp, so an error jump skips no constructor or destructor and the early
  // return still frees it. Three bytes per pixel hold a row of up to three components.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  // This call fills in the whole manager, so the custom error_exit must be set after it or it
  // would be overwritten.
  cinfo.err = jpeg_std_error(&error.base);
  error.base.error_exit = &JumpOnError;
  jpeg_create_decompress(&cinfo);
  // setjmp returns 0 when first passed; an error in any libjpeg call below comes back here with 1.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg reads straight from this memory without copying it, so the vector must stay unchanged
  // until decoding ends.
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Has to stand between reading the header, which sets both colour spaces, and starting the
  // decompressor, which acts on them. Equal spaces mean no colour conversion.
  cinfo.out_color_space = cinfo.jpeg_color_space;
  jpeg_start_decompress(&cinfo);
  // The output size is known only after the start. Checking it before reading also protects the
  // row buffer, which a wider picture would overrun.
  const bool sized = static_cast<int>(cinfo.output_width) == width &&
                     static_cast<int>(cinfo.output_height) == height;
  JSAMPROW rows[1] = {row.data()};
  while (sized && cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  // Finishing before all scanlines are read is itself a libjpeg error, so a picture of the wrong
  // size goes directly to destroy.
  if (sized) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return sized;
}

// Recordings play in name order, looping, only in their own subtype, and
// reach the library byte for byte.
TEST_F(VideoSimTest, ReplayPlaysRecordingsInNameOrder) {
  const std::string dir = scratch_.File("replay");
  std::filesystem::create_directory(dir);
  const size_t size = 1280 * 720 * 3;
  // The temporary stream closes at the end of the statement, so each file is complete on disk
  // before the simulator is reset to read it.
  auto write = [&](const std::string& name, uint8_t fill) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(std::string(size, static_cast<char>(fill)).data(),
               static_cast<std::streamsize>(size));
  };
  // Written before a.rgb24, so playing in order of creation would fail the test.
  write("b.rgb24", 2);
  write("a.rgb24", 1);
  write("c.yuy2", 3);
  write("notes.txt", 4);
  SimConfig config;
  config.format = "rgb24";
  config.replay = dir;
  test::ResetLibraryAndWorld(config);
  ASSERT_EQ(Capture().Start(), 0);
  EXPECT_EQ(DeliverFrames(1), 1);  // the preview graph's YUY2: c.yuy2
  EXPECT_EQ(LastDeliveredFrame().replayed, "c.yuy2");
  // Moves the camera from the preview's YUY2 to the configured rgb24, after which the recordings
  // with that extension play.
  Capture().SetResolution(1280, 720);
  std::vector<uint8_t> out(size);
  // The third entry proves the loop back to the start. Neighbouring fills differ, so a buffer left
  // over from the previous round cannot pass the comparison.
  for (const auto& [name, fill] :
       {std::pair{"a.rgb24", 1}, std::pair{"b.rgb24", 2}, std::pair{"a.rgb24", 1}}) {
    ASSERT_EQ(DeliverFrames(1), 1);
    EXPECT_EQ(LastDeliveredFrame().replayed, name);
    ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(size, static_cast<uint8_t>(fill)));
  }
  // The directory holds only rgb24 and yuy2 recordings beside the text file, so after this switch
  // not even one frame may be delivered.
  sim::SetVideoSubtype(platform::kSubtypeMjpg);  // no recording in that format
  Capture().SetResolution(1280, 720);
  EXPECT_EQ(DeliverFrames(1), 0);
}

// The grabber's own modes, on a graph built by hand: one-shot passes one
// sample, buffering keeps it, selector 0 calls the sample callback, and
// pins refuse to change while the graph runs.
TEST_F(VideoSimTest, SampleGrabberModes) {
  // Lives on the stack, so AddRef and Release return constants and never delete it. It is declared
  // outside the inner scope to outlive the grabber that holds its address.
  struct Counter final : platform::ISampleGrabberCB {
    platform::HRESULT QueryInterface(const Guid&, void**) override { return platform::E_NOTIMPL; }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    platform::HRESULT SampleCB(double, platform::IMediaSample* sample) override {
      ++samples;
      length = system::Inner<system::ISampleData>(sample)->GetActualDataLength();
      return 0;
    }
    // Selector 0 must not lead here; the count exists to show that it stays zero.
    platform::HRESULT BufferCB(double, uint8_t*, int32_t) override {
      ++buffers;
      return 0;
    }
    int samples = 0, buffers = 0;
    int32_t length = 0;
  } counter;

  using namespace lv::platform;
  ComRuntime& com = Com();
  ASSERT_EQ(com.Initialize(), S_OK);
  {
    // The inner scope makes every interface pointer release its object before Uninitialize is
    // called.
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(CreateInstance(com, kClsidFilterGraph, kContextInprocServer, &graph), S_OK);
    ASSERT_EQ(CreateInstance(com, kClsidCaptureGraphBuilder2, kContextInprocServer, &builder),
              S_OK);
    ASSERT_EQ(CreateInstance(com, kClsidSampleGrabber, kContextInprocServer, &grabber), S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CreateInstance(com, kClsidSystemDeviceEnum, kContextInprocServer, &devices), S_OK);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devices->CreateClassEnumerator(kCategoryVideoInputDevice, monikers.Receive(), 0),
              S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(monikers->Next(moniker.Receive()), S_OK);
    ComPtr<IBaseFilter> camera, grabberFilter;
    ASSERT_EQ(moniker->BindToObject(IBaseFilter::kIid, camera.ReceiveVoid()), S_OK);
    ASSERT_EQ(grabber.As(&grabberFilter), S_OK);

    MediaType rgb;
    rgb.majorType = kMediaTypeVideo;
    rgb.subType = kSubtypeRgb24;
    // Type and modes are set before RenderStream connects the pins; the connected type read back
    // afterwards shows that the request for RGB24 held.
    ASSERT_EQ(grabber->SetMediaType(rgb), S_OK);
    ASSERT_EQ(grabber->SetOneShot(true), S_OK);
    ASSERT_EQ(grabber->SetBufferSamples(true), S_OK);
    ASSERT_EQ(grabber->SetCallback(&counter, 0), S_OK);
    ASSERT_EQ(graph->AddFilter(camera.Get(), u"Camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), u"Grabber"), S_OK);
    ASSERT_EQ(builder->RenderStream(&kPinCategoryCapture, &kMediaTypeVideo, camera.Get(),
                                    grabberFilter.Get(), nullptr),
              S_OK);
    MediaType connected;
    ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subType, kSubtypeRgb24);

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(&control), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(DeliverFrames(1), 1);
    // Copied now, because the next deliveries replace the last delivered frame.
    const std::vector<uint8_t> first = LastDeliveredFrame().bytes;
    // Three frames have now been delivered, yet one-shot lets only the first through: the callback
    // count stays at 1 and the kept buffer equals the first frame, not the third.
    ASSERT_EQ(DeliverFrames(2), 2);
    EXPECT_EQ(counter.samples, 1);
    EXPECT_EQ(counter.buffers, 0);
    // No size was requested, so the camera's default of 1920x1080 applies, at three bytes per
    // pixel.
    EXPECT_EQ(counter.length, 1920 * 1080 * 3);
    int32_t size = 0;
    ComPtr<system::ISampleKeeper> keeper = system::Inner<system::ISampleKeeper>(grabber.Get());
    ASSERT_TRUE(keeper);
    // A null buffer asks only for the size; the second call copies into a vector of that size.
    ASSERT_EQ(keeper->GetCurrentBuffer(&size, nullptr), S_OK);
    std::vector<uint8_t> kept(static_cast<size_t>(size));
    ASSERT_EQ(keeper->GetCurrentBuffer(&size, kept.data()), S_OK);
    EXPECT_EQ(kept, first);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(camera->EnumPins(pins.Receive()), S_OK);
    ComPtr<IPin> capturePin;
    ASSERT_EQ(pins->Next(capturePin.Receive()), S_OK);
    // The same call on the same pin succeeds after Stop, so the running graph is the only ground
    // for the refusal.
    EXPECT_EQ(graph->Disconnect(capturePin.Get()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(graph->Disconnect(capturePin.Get()), S_OK);
  }
  com.Uninitialize();
}

// What an MJPG frame holds: a baseline frame header with the configured
// sampling, Huffman tables only when asked for, restart markers at the
// configured interval, and a stream the system's libjpeg decodes.
TEST_F(VideoSimTest, MjpgFramesAreBaselineJpegStreams) {
  // The sampling byte holds the horizontal factor in its high four bits and the vertical in its
  // low four: 0x21 is 2x1 luma, 0x22 is 2x2.
  const struct {
    const char* subsampling;
    int restart;
    bool dht;
    int components, lumaSampling;
  } cases[] = {{"422", 0, false, 3, 0x21}, {"420", 6, true, 3, 0x22}, {"gray", 3, false, 1, 0x11}};
  for (const auto& c : cases) {
    SimConfig config;
    config.format = "mjpg";
    config.subsampling = c.subsampling;
    config.restart = c.restart;
    config.dht = c.dht;
    test::ResetLibraryAndWorld(config);
    ASSERT_EQ(Capture().Start(), 0);
    Capture().SetResolution(1280, 720);
    ASSERT_EQ(DeliverFrames(1), 1);
    const std::vector<uint8_t> jpeg = LastDeliveredFrame().bytes;
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    bool sof0 = false, dht = false, dri = false;
    // Starts past the two-byte start-of-image marker, which carries no length field.
    size_t pos = 2, rst = 0;
    // Walks the header segments up to start of scan (0xDA), after which entropy-coded data follows
    // and lengths no longer lead from marker to marker.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
      const uint8_t marker = jpeg[pos + 1];
      const size_t length = static_cast<size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
      if (marker == 0xC0) {
        sof0 = true;
        // Marker, length, precision, height and width take 2+2+1+2+2 = 9 bytes, so the component
        // count is at 9, the first component's id at 10 and its sampling at 11.
        EXPECT_EQ(jpeg[pos + 9], c.components) << c.subsampling;
        EXPECT_EQ(jpeg[pos + 11], c.lumaSampling) << c.subsampling;
      }
      dht |= marker == 0xC4;
      dri |= marker == 0xDD;
      // The length counts its own two bytes but not the marker: a three-component frame header
      // states 17 and occupies 19.
      pos += 2 + length;
    }
    for (size_t i = pos; i + 1 < jpeg.size(); ++i) {
      // Inside coded data an 0xFF data byte is followed by a stuffed 0x00, so 0xFF with 0xD0 to
      // 0xD7 can only be a restart marker.
      rst += jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7;
    }
    EXPECT_TRUE(sof0) << c.subsampling;
    EXPECT_EQ(dht, c.dht) << c.subsampling;
    EXPECT_EQ(dri, c.restart != 0) << c.subsampling;
    // An MCU covers 16x16 pixels for 4:2:0, 16x8 for 4:2:2 and 8x8 for grey, giving 3600, 7200 and
    // 14400 in a 1280x720 picture.
    const size_t mcus =
        c.lumaSampling == 0x22 ? 80 * 45 : (c.lumaSampling == 0x21 ? 80 * 90 : 160 * 90);
    // Markers stand between intervals, with none after the last: 3600 MCUs at interval 6 make 600
    // intervals and 3599 / 6 = 599 markers.
    EXPECT_EQ(rst, c.restart != 0 ? (mcus - 1) / static_cast<size_t>(c.restart) : 0u)
        << c.subsampling;

    // libjpeg supplies the standard tables a stream without DHT relies on.
    const bool decoded = DecodesWithLibjpeg(jpeg, 1280, 720);
    EXPECT_TRUE(decoded) << c.subsampling;
  }
}

}  // namespace
}  // namespace lv::sim
