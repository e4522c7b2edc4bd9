/*
 * lumenvista-hd: the kernel library of the Lumenvista HD USB colour camera.
 *
 * The whole public surface: 89 C functions, the frame header that begins
 * every frame buffer, the statistics block behind a decoded image, and the
 * result codes. Usable from C and C++.
 *
 * Buffers
 *   The application owns every frame buffer it passes in. Allocate receive
 *   buffers and decode destinations alike with HdRecvMemSize(name) bytes:
 *   that size holds any frame the library writes, raw or decoded (header,
 *   pixels and the statistics block). The header is at byte 0, the pixels
 *   begin at HdDataHeadLen(name) (512). Pixels are packed rows, bottom row of
 *   the picture first, samples of a pixel in the order blue, green, red;
 *   16-bit samples are little-endian. A decoded image carries its
 *   HdFrameStatistics directly behind the last pixel byte.
 *   No function is told how large a block is: every one that follows a
 *   header takes the block to be HdRecvMemSize bytes (6,225,440) and refuses
 *   (-2) a header that would lead it past them or that contradicts itself
 *   (rows shorter than width x channels x bits / 8, pixels inside the 48
 *   fixed header bytes). HdSaveFile and the stand-alone image functions also
 *   take images larger than a camera frame, as HdResizeImage writes them:
 *   the block of such an image is taken to hold its header and its packed
 *   rows.
 *
 * Addresses in the header
 *   The header's data and dataEnd fields are 32 bits wide. In 64-bit builds
 *   they hold offsets from the start of the block (data = headerLength,
 *   dataEnd = headerLength + height * lineBytes); in 32-bit builds they hold
 *   the addresses. Every function of this library that follows them resolves
 *   them that way, so a block stays valid when the application moves it.
 *
 * Texts
 *   Texts returned by the library stay owned by it: registry texts until
 *   HdExitDevice, a device name while that name is registered (also when
 *   a newcomer of the same name replaces the camera), a camera's other
 *   texts while it is registered, a removed name until the next removal
 *   notice. A null text argument is treated as an unregistered name (or an
 *   empty text).
 *
 * Flags
 *   A flag travels in a 32-bit argument of which only the low byte counts
 *   (non-zero means on); a flag output is the address of one byte that
 *   receives 1 or 0.
 *
 * Unplugging
 *   A removal notice (HdDeviceChange) does not find this camera model, so
 *   the library learns that the camera went from its stream and from its
 *   searches. Once the stream ends by itself (the camera was unplugged, or
 *   the device failed), the camera no longer streams: HdDeviceState gives
 *   0, HdGetRawData -3 (a frame that came before the end is still taken
 *   once), settings go nowhere; it stays registered. HdSuspendDevice then
 *   lets go of the device. A search that does not find the camera, by
 *   HdInitDevice or by HdResumeDevice starting its stream, finds it gone:
 *   it saves its settings (as when it is removed), is destroyed and is no
 *   longer registered, so every function naming it gives its not-found
 *   value. HdInitDevice with the camera plugged in again registers it
 *   anew, with its settings; HdResumeDevice then streams.
 *
 * Threads
 *   Call the library from one application thread at a time, with two
 *   exceptions. HdDeviceChange, HdInitDevice, HdExitDevice, HdResumeDevice
 *   and HdSuspendDevice may be called on another thread (the one that gets
 *   the system's device notices) while a worker grabs: each waits until
 *   the calls under way have returned and holds new ones back until it is
 *   done, so no camera is replaced, stopped or destroyed under a running
 *   call. HdDecodeRaw2Image may run on one thread while another changes
 *   gamma curves, stretch settings or recalculates the flat field. The only
 *   other thread that enters the library is the video stream's, which hands
 *   over frames internally.
 */
#ifndef LUMENVISTA_HDCAM_H
#define LUMENVISTA_HDCAM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define HD_CALL __cdecl
#else
#define HD_CALL
#endif

#if defined(LUMENVISTA_BUILDING)
#define HD_API __attribute__((visibility("default")))
#else
#define HD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the exported functions. */
enum {
  HD_OK = 0,
  HD_E_NOT_FOUND = -1,   /* device name not registered */
  HD_E_ARGUMENT = -2,    /* argument out of range; buffer missing, too small or malformed */
  HD_E_NO_FRAME = -3,    /* no new frame; out of memory in flat-field calculation */
  HD_E_UNSUPPORTED = -4, /* not supported by this model, or header magic mismatch */
  HD_E_WRITE = -5        /* a file could not be written (HdSaveFile, HdSaveConfiguration) */
};

/* Image format bits for HdSetImageFormat and HdSaveFile. */
enum { HD_FORMAT_TIFF = 2, HD_FORMAT_PNG = 4, HD_FORMAT_JPEG = 8, HD_FORMAT_BMP = 16 };

/* The 48 fixed bytes at the start of every frame buffer and image. */
typedef struct HdFrameHeader {
  char magic[4];           /*  0: "QRFM", no terminator */
  uint16_t width;          /*  4: pixels per row */
  uint16_t height;         /*  6: rows */
  uint8_t bitsPerSample;   /*  8: 8 or 16 */
  uint8_t channels;        /*  9: 1 or 3 */
  uint8_t bayerPattern;    /* 10: Bayer-pattern code of the sensor */
  uint8_t resolutionIndex; /* 11: resolution the frame was taken at */
  uint16_t headerLength;   /* 12: offset of the first pixel byte */
  uint16_t lineBytes;      /* 14: width * channels * bitsPerSample / 8 */
  uint32_t data;           /* 16: first pixel (offset in 64-bit builds) */
  uint32_t dataEnd;        /* 20: data + height * lineBytes: statistics */
  uint8_t processed;       /* 24: 0 raw frame, 1 decoded image */
  uint8_t reserved25;      /* 25 */
  uint16_t analogGain;     /* 26 */
  uint16_t reserved28;     /* 28 */
  uint16_t productId;      /* 30: USB product id */
  uint16_t vendorId;       /* 32: USB vendor id */
  uint16_t bcdDevice;      /* 34: device release */
  uint8_t reserved36[6];   /* 36 */
  uint16_t mean0;          /* 42: mean level of sample 0 */
  uint16_t mean1;          /* 44: mean level of sample 1 */
  uint16_t mean2;          /* 46: mean level of sample 2 */
} HdFrameHeader;

/* One histogram of the statistics block: counts per level, then the lowest
 * and the highest occupied level. */
typedef struct HdHistogram {
  int32_t count[256];
  int32_t lowest;
  int32_t highest;
} HdHistogram;

/* Behind the pixels of a decoded three-channel image: the combined
 * histogram, then blue, green and red. A one-channel image carries only
 * the first histogram. */
typedef struct HdFrameStatistics {
  HdHistogram combined;
  HdHistogram channel[3];
} HdFrameStatistics;

typedef struct HdGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} HdGuid;

/* A native window handle for the (hidden) preview renderer. */
typedef void* HdWindowHandle;

#ifdef __cplusplus
static_assert(sizeof(HdFrameHeader) == 48, "frame header is 48 bytes");
static_assert(offsetof(HdFrameHeader, width) == 4, "width");
static_assert(offsetof(HdFrameHeader, height) == 6, "height");
static_assert(offsetof(HdFrameHeader, bitsPerSample) == 8, "bitsPerSample");
static_assert(offsetof(HdFrameHeader, channels) == 9, "channels");
static_assert(offsetof(HdFrameHeader, bayerPattern) == 10, "bayerPattern");
static_assert(offsetof(HdFrameHeader, resolutionIndex) == 11, "resolutionIndex");
static_assert(offsetof(HdFrameHeader, headerLength) == 12, "headerLength");
static_assert(offsetof(HdFrameHeader, lineBytes) == 14, "lineBytes");
static_assert(offsetof(HdFrameHeader, data) == 16, "data");
static_assert(offsetof(HdFrameHeader, dataEnd) == 20, "dataEnd");
static_assert(offsetof(HdFrameHeader, processed) == 24, "processed");
static_assert(offsetof(HdFrameHeader, reserved25) == 25, "reserved25");
static_assert(offsetof(HdFrameHeader, analogGain) == 26, "analogGain");
static_assert(offsetof(HdFrameHeader, reserved28) == 28, "reserved28");
static_assert(offsetof(HdFrameHeader, productId) == 30, "productId");
static_assert(offsetof(HdFrameHeader, vendorId) == 32, "vendorId");
static_assert(offsetof(HdFrameHeader, bcdDevice) == 34, "bcdDevice");
static_assert(offsetof(HdFrameHeader, reserved36) == 36, "reserved36");
static_assert(offsetof(HdFrameHeader, mean0) == 42, "mean0");
static_assert(offsetof(HdFrameHeader, mean1) == 44, "mean1");
static_assert(offsetof(HdFrameHeader, mean2) == 46, "mean2");
static_assert(sizeof(HdHistogram) == 1032, "one histogram is 258 counters");
static_assert(sizeof(HdFrameStatistics) == 4128, "four histograms");
static_assert(sizeof(HdGuid) == 16, "guid");
#else
_Static_assert(sizeof(HdFrameHeader) == 48, "frame header is 48 bytes");
_Static_assert(sizeof(HdFrameStatistics) == 4128, "four histograms");
#endif

/* ---- Library and registry ---------------------------------------------
 * Answered by the library itself; no device name. */

/* Stores the configuration path (the camera's configuration sets are files
 * named after it, see HdSaveConfiguration) and picks up a camera that is
 * already attached. When the devices show no camera, the cameras
 * registered are gone and leave (see Unplugging). Returns 0, also when no
 * camera was found. */
HD_API int32_t HD_CALL HdInitDevice(const char* configPath);
/* Saves each camera's settings into its current configuration set, stops
 * and destroys the cameras, then the library's registry; the next call of
 * any function starts afresh. Texts the library returned become invalid. */
HD_API void HD_CALL HdExitDevice(void);
/* The system reports that the device with this path arrived (low byte of
 * `arrived` non-zero) or left. Arrival: the name under which the camera is
 * now registered (it loads its current configuration set), or null for a
 * device that is not this camera; a camera already registered under that
 * name first saves its settings where they came from and goes, while the
 * name text stays valid. Removal: the removed camera's name, or null. */
HD_API const char* HD_CALL HdDeviceChange(const char* devicePath, int32_t arrived);
/* The number of registered cameras. */
HD_API int32_t HD_CALL HdDeviceCount(void);
/* The name of the camera at `index` in ascending byte order; the empty
 * text (never null) outside 0..count-1. */
HD_API const char* HD_CALL HdDeviceName(int32_t index);
/* The device-interface class identifier
 * {00873FDF-61A8-11D1-AA5E-00C04FB1728B}. */
HD_API const HdGuid* HD_CALL HdDeviceGUID(void);
/* Library texts: 1 the date "2014/3/12", 2 the version "1.0.0.1", 3 the tag
 * "(CHINA_Quorin)"; the empty text for any other selector. */
HD_API const char* HD_CALL HdVersionInf(int32_t selector);

/* ---- Device information and streaming ----------------------------------
 * Every function from here on (but the five at the end) names a camera by
 * its device name, the last argument ("Lumenvista HD"), and returns its
 * not-found value when no camera of that exact name is registered: 0 for
 * the seven functions up to HdSetDisplayHWND, -1 for most others, as noted. */

/* Bytes to allocate for every frame buffer: receive buffers and decode
 * destinations alike (6,225,440: header, full-size pixels and statistics). */
HD_API int32_t HD_CALL HdRecvMemSize(const char* name);
/* Offset of the first pixel byte in a frame buffer: 512. */
HD_API int32_t HD_CALL HdDataHeadLen(const char* name);
/* 0 suspended (also once its stream ended by itself), 1 streaming. */
HD_API int32_t HD_CALL HdDeviceState(const char* name);
/* USB product id (0x7585), vendor id (0xEB1A) and release (0x0722). */
HD_API int32_t HD_CALL HdDeviceProduct(const char* name);
HD_API int32_t HD_CALL HdDeviceVendor(const char* name);
HD_API int32_t HD_CALL HdDeviceBcd(const char* name);
/* Channels of decoded images (3). Not found: -1. */
HD_API int32_t HD_CALL HdGetImageChannles(const char* name);
/* The sensor's Bayer-pattern code (5). Not found: -1. */
HD_API int32_t HD_CALL HdGetRawBayernPattern(const char* name);
/* The window that owns the (hidden) preview renderer from the next resume
 * on. Returns 0. */
HD_API int32_t HD_CALL HdSetDisplayHWND(HdWindowHandle window, const char* name);
/* Starts the stream of a suspended camera, or one whose stream ended (and
 * sends its analog gain and frame size again); 0, also when it already
 * streams. Not found: -1; also when the camera is not found or goes before
 * its stream is up: it is then gone and no longer registered. */
HD_API int32_t HD_CALL HdResumeDevice(const char* name);
/* Stops the stream of a streaming camera, and lets go of the device of a
 * stream that ended by itself; 0, also when it is suspended. Not found:
 * -1. */
HD_API int32_t HD_CALL HdSuspendDevice(const char* name);
/* Copies the newest frame into `buffer` (bufferSize bytes): header at 0,
 * pixels at 512, cropped to the region of interest when it is on. 0; -2
 * for a null buffer or a size below 6,222,848 (nothing written, no wait);
 * -3 when no new frame arrived since the last call (the header is left as
 * it was): poll; -3 also while the camera does not stream (suspended, or
 * its stream ended). Not found: -1. */
HD_API int32_t HD_CALL HdGetRawData(void* buffer, int32_t bufferSize, const char* name);
/* Turns the raw frame in `source` into a finished image in `destination`
 * (gamma curves, flat field, flip, histograms, stretch; a pending
 * HdSaveImage is written from it). Both blocks of HdRecvMemSize bytes; the
 * statistics block follows the destination's pixels. 0; -2 for a source
 * without the magic, not 8-bit, not three channels, empty, with a header
 * under 48 bytes, rows longer than lineBytes can hold (65,535 bytes) or
 * too large for the block, a null destination, or blocks that overlap
 * without being the same. May run on another thread than the setters of
 * curves, stretch and flat field. Not found: -1. */
HD_API int32_t HD_CALL HdDecodeRaw2Image(void* source, void* destination, const char* name);

/* ---- Resolution and raw format ----------------------------------------- */

/* Switches to row `index` of the resolution table (0: 1920 x 1080, 1:
 * 1280 x 720) and disables the region of interest. 0; -2 outside the
 * table. Not found: -1. */
HD_API int32_t HD_CALL HdSetResolution(int32_t index, const char* name);
/* The current resolution index. Not found: -1. */
HD_API int32_t HD_CALL HdGetResolution(const char* name);
/* The number of table rows (2). Not found: -1. */
HD_API int32_t HD_CALL HdGetResolutionCount(const char* name);
/* "1920X1080", "1280X720"; null outside the table and when not found. */
HD_API const char* HD_CALL HdGetResItemName(int32_t index, const char* name);
/* Width and height of a table row; 0 outside the table. Not found: -2. */
HD_API int32_t HD_CALL HdGetResWidth(int32_t index, const char* name);
HD_API int32_t HD_CALL HdGetResHeight(int32_t index, const char* name);
/* Width and height of the current resolution (the region of interest is
 * not applied). 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetRawSize(int32_t* width, int32_t* height, const char* name);
/* -4: this model has no raw depth state; the output is left alone. */
HD_API int32_t HD_CALL HdGetRawDepthState(int32_t* state, const char* name);
/* Bits per sample of raw frames (8). Not found: -1. */
HD_API int32_t HD_CALL HdGetRawDepth(const char* name);
/* -4: the depth is fixed at 8 bits. */
HD_API int32_t HD_CALL HdSetRawDepth(int32_t depth, const char* name);

/* ---- Exposure, gain and region of interest ------------------------------ */

/* Analog gain in register units, sent as given (not limited to the range).
 * 0. Not found: -1. */
HD_API int32_t HD_CALL HdSetAnaloggain(int32_t gain, const char* name);
/* The analog gain. Not found: -1. */
HD_API int32_t HD_CALL HdGetAnaloggain(const char* name);
/* 0, 128, 1. Returns 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetAnaloggainRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                            const char* name);
/* Exposure in milliseconds, held in tenths (truncated) and clamped to the
 * range. 0. Not found: -1. */
HD_API int32_t HD_CALL HdSetExposure(float milliseconds, const char* name);
/* The exposure in milliseconds. Not found: -1.0. */
HD_API float HD_CALL HdGetExposure(const char* name);
/* 0.0, 33.2 (or 39.9 after HdSetDefaultConfiguration on some sensors),
 * 0.1. Returns 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetExposureRange(float* minimum, float* maximum, float* step,
                                          const char* name);
/* The camera's own auto exposure on or off; switching it off adopts the
 * exposure and gain it left. Waits 400 ms. */
HD_API void HD_CALL HdSetAutoExposure(int32_t on, const char* name);
/* Writes the stored flag. 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetAutoExposure(uint8_t* on, const char* name);
/* Auto-exposure target 0..15; other values are ignored. */
HD_API void HD_CALL HdSetAETarget(int32_t target, const char* name);
/* The auto-exposure target. Not found: -1. */
HD_API int32_t HD_CALL HdGetAETarget(const char* name);
/* -4: this model reports no target range; the outputs are left alone. */
HD_API int32_t HD_CALL HdGetAETargetRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                          const char* name);
/* The region of interest, in the current resolution: x and y held at least
 * 8 pixels inside the frame, width and height at least 8 and cut to the
 * frame, then x to a multiple of 4, y of 2, width of 4, height of 2. Enables
 * it: raw frames are cropped to it until the resolution changes. 0. Not
 * found: -1. */
HD_API int32_t HD_CALL HdSetRoi(int32_t x, int32_t y, int32_t width, int32_t height,
                                const char* name);
/* The stored rectangle. 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetRoi(int32_t* x, int32_t* y, int32_t* width, int32_t* height,
                                const char* name);
/* Region of interest on or off; the rectangle stays stored. Turning it on
 * holds the stored rectangle inside the current frame as HdSetRoi would
 * (one set at the other resolution is cut to this one), so HdGetRoi reports
 * what the frames are cropped to. Loading a configuration set that enables
 * it does the same. 0. Not found: -1. */
HD_API int32_t HD_CALL HdSetRoiState(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetRoiState(uint8_t* on, const char* name);

/* ---- Image processing settings ------------------------------------------
 * Setters without a result report an unknown name by doing nothing. */

/* The camera's own gamma curve 0..2 (sent even when unchanged); other
 * values are ignored. */
HD_API void HD_CALL HdSetGamma(int32_t selection, const char* name);
/* The gamma selection. Not found: -1. */
HD_API int32_t HD_CALL HdGetGamma(const char* name);
/* 0, 2, 1. Returns 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetGammaRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                       const char* name);
/* The software gamma curve of one channel (0 blue, 1 green, 2 red) in
 * percent, 20..150; takes effect at the next decode. Other values and
 * channels are ignored. */
HD_API void HD_CALL HdSetGammaEx(int32_t gamma, int32_t channel, const char* name);
/* The channel's gamma; -2 for a channel outside 0..2. Not found: -1. */
HD_API int32_t HD_CALL HdGetGammaEx(int32_t channel, const char* name);
/* 20, 150, 1. Returns 0; -2 for a channel outside 0..2. Not found: -1. */
HD_API int32_t HD_CALL HdGetGammaRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                         int32_t channel, const char* name);
/* The camera's contrast 0..15 (sent when it changes). */
HD_API void HD_CALL HdSetContrast(int32_t contrast, const char* name);
/* The contrast. Not found: -1. */
HD_API int32_t HD_CALL HdGetContrast(const char* name);
/* 0, 15, 1. Returns 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetContrastRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                          const char* name);
/* The camera's saturation 0..15 (sent when it changes). */
HD_API void HD_CALL HdSetSaturation(int32_t saturation, const char* name);
/* The saturation. Not found: -1. */
HD_API int32_t HD_CALL HdGetSaturation(const char* name);
/* 0, 15, 1. Returns 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetSaturationRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                            const char* name);
/* The camera's colour gains 0..99 (red and blue); the second gain is fixed
 * at 50. Values outside the range are ignored. */
HD_API void HD_CALL HdSetChannelGain(int32_t gain1, int32_t gain2, int32_t gain3, const char* name);
/* The three gains. 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetChannelGain(int32_t* gain1, int32_t* gain2, int32_t* gain3,
                                        const char* name);
/* 0, 99, 1. Returns 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetChannelGainRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                             const char* name);
/* Grey output from the camera on or off. */
HD_API void HD_CALL HdSetMonochrome(int32_t on, const char* name);
/* Read from the camera. 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetMonochrome(uint8_t* on, const char* name);
/* No effect in this model. */
HD_API void HD_CALL HdSetColorEnhancement(int32_t on, const char* name);
/* -4: not supported by this model; the output is left alone. */
HD_API int32_t HD_CALL HdGetColorEnhancement(uint8_t* on, const char* name);
/* A stored flag; the decode computes the histograms whatever it says. */
HD_API void HD_CALL HdSetHistogramState(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetHistogramState(uint8_t* on, const char* name);
/* Linear stretch of one channel from low..high to 0..255 at the next
 * decode, or (automatic non-zero) from each frame's own histogram. 0; -2
 * for limits outside 0..255 or low >= high (the stored limits stay), and
 * for a channel outside 0..2, checked before the name. Not found: -1. */
HD_API int32_t HD_CALL HdSetStretchEx(int32_t low, int32_t high, int32_t automatic, int32_t channel,
                                      const char* name);
/* The stored limits and the automatic flag. 0; -2 for a channel outside
 * 0..2. Not found: -1. */
HD_API int32_t HD_CALL HdGetStretchEx(int32_t* low, int32_t* high, uint8_t* automatic,
                                      int32_t channel, const char* name);
/* 0, 255, 1. Returns 0; -2 for a channel outside 0..2. Not found: -1. */
HD_API int32_t HD_CALL HdGetStretchRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                           int32_t channel, const char* name);
/* Flip of decoded images: bit 0 mirrors every row; bit 1 clear reverses
 * the row order. The default 0 stores the bottom-up raw frame top row
 * first, which the image writers, taking the first row as the bottom,
 * save upside down; 2 keeps the raw frame's rows and gives upright files
 * (README, Which way up). */
HD_API void HD_CALL HdSetFlip(int32_t mode, const char* name);
/* The flip mode as a signed byte. Not found: -1. */
HD_API int32_t HD_CALL HdGetFlip(const char* name);

/* ---- White balance, flat field, files and configuration ------------------ */

/* A one-shot white balance in the camera (200 ms); its colour gains are
 * adopted. 0. Not found: -1. */
HD_API int32_t HD_CALL HdCalcWhiteBalance(int32_t unused1, int32_t unused2, const char* name);
/* Whether the camera's white balance is running. 0. Not found: -1. */
HD_API int32_t HD_CALL HdGetWhiteBalance(uint8_t* on, const char* name);
/* Flat-field correction of decoded images on or off; the reference stays. */
HD_API void HD_CALL HdSetFlatfieldState(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetFlatfieldState(uint8_t* on, const char* name);
/* Takes `buffer` (a raw frame of an evenly lit scene, 8 or 16 bits, three
 * channels) as the flat-field reference. 0; -4 for a non-zero flag; -3 out
 * of memory; -2 for a buffer that is not such a frame or whose pixels reach
 * past a block of HdRecvMemSize bytes (a full-size 16-bit frame does). May
 * run while another thread decodes. Not found: -1. */
HD_API int32_t HD_CALL HdCalcFlatfield(void* buffer, int32_t flag, const char* name);
/* The formats the saves write: HD_FORMAT_* bits, default JPEG. */
HD_API void HD_CALL HdSetImageFormat(int32_t formatBits, const char* name);
HD_API int32_t HD_CALL HdGetImageFormat(int32_t* formatBits, const char* name);
/* Arms a still: the next decoded frame of the current size (the region of
 * interest's size when it is on) is written as fileBase + ".jpg", ".bmp",
 * ".png", ".tif" by the image format bits; an index past the native
 * resolutions (2) enlarges it to 3264 x 1836. 0. Not found: -1. */
HD_API int32_t HD_CALL HdSaveImage(const char* fileBase, int32_t resolutionIndex, const char* name);
/* Writes the image in `buffer` as fileBase + ".jpg", ".bmp", ".png", ".tif"
 * for the bits 8, 16, 4, 2 of formatBits. 0; -2, nothing written, for a
 * null buffer, one without the magic, or a header it cannot follow (no
 * width or height, rows shorter than their pixels, channels other than 1
 * or 3, bits other than 8 or 16, a header under 48 bytes, pixels past a
 * block of HdRecvMemSize bytes); -5 (HD_E_WRITE) when a requested file
 * could not be written (no such directory, an empty fileBase), the others
 * being written. Not found: -1. */
HD_API int32_t HD_CALL HdSaveFile(void* buffer, const char* fileBase, int32_t formatBits,
                                  const char* name);
/* Restores the camera's own defaults and reads them back. 0. Not found: -1. */
HD_API int32_t HD_CALL HdSetDefaultConfiguration(const char* name);
/* The number of the current configuration set (from the file at the
 * configuration path; 0 when there is none). Not found: -1. */
HD_API int32_t HD_CALL HdGetCurrentConfiguration(const char* name);
/* Saves the settings as set 0..25 (the file path + 'a'..'z' + ".txt"),
 * which becomes the current set. 0; -2 for another number or a
 * configuration path longer than 506 characters (nothing saved); -5
 * (HD_E_WRITE) when a file could not be written (a read-only or full
 * disk), which is then as it was before. Not found: -1. */
HD_API int32_t HD_CALL HdSaveConfiguration(int32_t setNumber, const char* name);
/* Loads set 0..25 into the camera and makes it current; a missing or short
 * set file changes nothing. 0; -2 for another number or a configuration
 * path longer than 506 characters (nothing loaded). Not found: -1. */
HD_API int32_t HD_CALL HdLoadConfiguration(int32_t setNumber, const char* name);

/* ---- Stand-alone image functions (no camera, no device name) ------------- */

/* Bilinear resize of the frame buffer `source` into `destination` (width x
 * height, same channels and depth; it must hold headerLength + width x
 * height x pixel bytes). 0; -2 for a non-positive or too large size, a
 * source without the magic, with a geometry it cannot follow or pixels
 * past a block of HdRecvMemSize bytes, or overlapping blocks (nothing
 * written). */
HD_API int32_t HD_CALL HdResizeImage(void* source, void* destination, int32_t width,
                                     int32_t height);
/* Writes the per-channel means into the header (mean0..2); zero samples
 * are raised to 1. The width x height pixels are taken one after another
 * from the data address; samples of any depth but 8 bits are 16-bit words,
 * measured by their high byte. 0; -4 without the magic; -2 for a null
 * buffer, no channels, or pixels that cannot be followed inside a block of
 * HdRecvMemSize bytes. */
HD_API int32_t HD_CALL HdCalcAverage(void* buffer);
/* Multiplies (shift > 0, saturating) or divides (shift < 0) every sample
 * by 2^|shift|; samples taken as HdCalcAverage takes them. 0; -2 outside
 * -8..8 and for what HdCalcAverage refuses; -4 without the magic. */
HD_API int32_t HD_CALL HdShiftOperation(void* buffer, int32_t shift);
/* Intensity of one pixel: the sample, or (B + 6G + 3R) / 10; rows are
 * lineBytes apart. -2 outside the image, for channels other than 1 or 3,
 * bits other than 8 or 16, and rows that reach past a block of
 * HdRecvMemSize bytes; -4 without the magic. */
HD_API int32_t HD_CALL HdGetPointIntensity(int32_t x, int32_t y, void* buffer);
/* Mean and the four 2 x 2 mosaic site means of a region of a raw frame
 * (x, y rounded down to even, width and height to multiples of 4); the
 * frame's rows are taken packed from the data address. 0; -2 for a region
 * outside the frame or left empty, bits other than 8 or 16, or pixels past
 * a block of HdRecvMemSize bytes; -4 without the magic or for a decoded
 * frame. */
HD_API int32_t HD_CALL HdGetImageIntensity(void* buffer, int32_t x, int32_t y, int32_t width,
                                           int32_t height, float* mean, float* q1, float* q2,
                                           float* q3, float* q4);

#ifdef __cplusplus
}
#endif

#endif /* LUMENVISTA_HDCAM_H */
