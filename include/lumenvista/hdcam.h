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
 *   HdExitDevice, a camera's texts while it is registered, a removed name
 *   until the next removal notice. A null text argument is treated as an
 *   unregistered name (or an empty text).
 *
 * Flags
 *   A flag travels in a 32-bit argument of which only the low byte counts
 *   (non-zero means on); a flag output is the address of one byte that
 *   receives 1 or 0.
 *
 * Threads
 *   Call the library from one application thread at a time. The only other
 *   thread that enters it is the video stream's, which hands over frames
 *   internally. HdDecodeRaw2Image may run on one thread while another
 *   changes gamma curves, stretch settings or recalculates the flat field.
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
  HD_E_NOT_FOUND = -1,  /* device name not registered */
  HD_E_ARGUMENT = -2,   /* argument out of range, buffer missing or too small */
  HD_E_NO_FRAME = -3,   /* no new frame; out of memory in flat-field calculation */
  HD_E_UNSUPPORTED = -4 /* not supported by this model, or header magic mismatch */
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

/* ---- Library and registry ------------------------------------------- */

/* Stores the configuration path and picks up an attached camera. 0. */
HD_API int32_t HD_CALL HdInitDevice(const char* configPath);
/* Saves every camera's current configuration set, destroys the cameras and
 * the registry. */
HD_API void HD_CALL HdExitDevice(void);
/* A device arrived (arrived != 0) or left: the registered or removed device
 * name, or null. */
HD_API const char* HD_CALL HdDeviceChange(const char* devicePath, int32_t arrived);
HD_API int32_t HD_CALL HdDeviceCount(void);
/* The name at index in ascending order; empty text outside 0..count-1. */
HD_API const char* HD_CALL HdDeviceName(int32_t index);
HD_API const HdGuid* HD_CALL HdDeviceGUID(void);
/* 1 date, 2 version, 3 tag; any other selector gives the empty text. */
HD_API const char* HD_CALL HdVersionInf(int32_t selector);

/* ---- Device information and streaming -------------------------------- */
/* Not found: 0 for the six plain queries and HdSetDisplayHWND, -1 else. */

/* Bytes to allocate for a receive buffer or a decode destination. */
HD_API int32_t HD_CALL HdRecvMemSize(const char* name);
/* Offset of the first pixel byte in a frame buffer (512). */
HD_API int32_t HD_CALL HdDataHeadLen(const char* name);
/* 0 suspended, 1 streaming. */
HD_API int32_t HD_CALL HdDeviceState(const char* name);
HD_API int32_t HD_CALL HdDeviceProduct(const char* name);
HD_API int32_t HD_CALL HdDeviceVendor(const char* name);
HD_API int32_t HD_CALL HdDeviceBcd(const char* name);
HD_API int32_t HD_CALL HdGetImageChannles(const char* name);
HD_API int32_t HD_CALL HdGetRawBayernPattern(const char* name);
HD_API int32_t HD_CALL HdSetDisplayHWND(HdWindowHandle window, const char* name);
/* Starts the stream of a suspended camera; 0 when it already streams. */
HD_API int32_t HD_CALL HdResumeDevice(const char* name);
/* Stops the stream of a streaming camera; 0 when it is suspended. */
HD_API int32_t HD_CALL HdSuspendDevice(const char* name);
/* Copies the newest frame into buffer: 0, -2 when bufferSize is below the
 * receive threshold (6,222,848), -3 when no new frame has arrived (the
 * header is then left alone). Poll it. */
HD_API int32_t HD_CALL HdGetRawData(void* buffer, int32_t bufferSize, const char* name);
/* Turns a raw frame into a finished image in destination (gamma curves,
 * flat field, flip, histograms, stretch, a pending save). Both blocks of
 * HdRecvMemSize bytes. 0, or -2 for a source that is not a valid frame. */
HD_API int32_t HD_CALL HdDecodeRaw2Image(void* source, void* destination, const char* name);

/* ---- Resolution and raw format ---------------------------------------- */

/* 0, or -2 outside the resolution table. Disables the region of interest. */
HD_API int32_t HD_CALL HdSetResolution(int32_t index, const char* name);
HD_API int32_t HD_CALL HdGetResolution(const char* name);
HD_API int32_t HD_CALL HdGetResolutionCount(const char* name);
/* "1920X1080", "1280X720", or null outside the table (also not found). */
HD_API const char* HD_CALL HdGetResItemName(int32_t index, const char* name);
/* Width and height of a table row; 0 outside the table, -2 not found. */
HD_API int32_t HD_CALL HdGetResWidth(int32_t index, const char* name);
HD_API int32_t HD_CALL HdGetResHeight(int32_t index, const char* name);
HD_API int32_t HD_CALL HdGetRawSize(int32_t* width, int32_t* height, const char* name);
/* -4: this model has no raw depth state; the output is left alone. */
HD_API int32_t HD_CALL HdGetRawDepthState(int32_t* state, const char* name);
HD_API int32_t HD_CALL HdGetRawDepth(const char* name);
/* -4: the depth is fixed at 8 bits. */
HD_API int32_t HD_CALL HdSetRawDepth(int32_t depth, const char* name);

/* ---- Exposure, gain and region of interest ---------------------------- */

HD_API int32_t HD_CALL HdSetAnaloggain(int32_t gain, const char* name);
HD_API int32_t HD_CALL HdGetAnaloggain(const char* name);
HD_API int32_t HD_CALL HdGetAnaloggainRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                            const char* name);
/* Milliseconds, clamped to the range, held in tenths. */
HD_API int32_t HD_CALL HdSetExposure(float milliseconds, const char* name);
/* Milliseconds; -1.0 when the name is not registered. */
HD_API float HD_CALL HdGetExposure(const char* name);
HD_API int32_t HD_CALL HdGetExposureRange(float* minimum, float* maximum, float* step,
                                          const char* name);
HD_API void HD_CALL HdSetAutoExposure(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetAutoExposure(uint8_t* on, const char* name);
/* 0..15; other values are ignored. */
HD_API void HD_CALL HdSetAETarget(int32_t target, const char* name);
HD_API int32_t HD_CALL HdGetAETarget(const char* name);
/* -4: this model reports no target range. */
HD_API int32_t HD_CALL HdGetAETargetRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                          const char* name);
/* Clamped into the frame, x to a multiple of 4, y of 2, width of 4, height
 * of 2, at least 8 x 8; enables the region of interest. */
HD_API int32_t HD_CALL HdSetRoi(int32_t x, int32_t y, int32_t width, int32_t height,
                                const char* name);
HD_API int32_t HD_CALL HdGetRoi(int32_t* x, int32_t* y, int32_t* width, int32_t* height,
                                const char* name);
HD_API int32_t HD_CALL HdSetRoiState(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetRoiState(uint8_t* on, const char* name);

/* ---- Image processing settings --------------------------------------- */

/* Device gamma curve 0..2. */
HD_API void HD_CALL HdSetGamma(int32_t selection, const char* name);
HD_API int32_t HD_CALL HdGetGamma(const char* name);
HD_API int32_t HD_CALL HdGetGammaRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                       const char* name);
/* Software gamma curve of one channel (0 blue, 1 green, 2 red), 20..150 %. */
HD_API void HD_CALL HdSetGammaEx(int32_t gamma, int32_t channel, const char* name);
/* The channel's gamma; -2 for a channel outside 0..2. */
HD_API int32_t HD_CALL HdGetGammaEx(int32_t channel, const char* name);
HD_API int32_t HD_CALL HdGetGammaRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                         int32_t channel, const char* name);
/* Device contrast 0..15. */
HD_API void HD_CALL HdSetContrast(int32_t contrast, const char* name);
HD_API int32_t HD_CALL HdGetContrast(const char* name);
HD_API int32_t HD_CALL HdGetContrastRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                          const char* name);
/* Device saturation 0..15. */
HD_API void HD_CALL HdSetSaturation(int32_t saturation, const char* name);
HD_API int32_t HD_CALL HdGetSaturation(const char* name);
HD_API int32_t HD_CALL HdGetSaturationRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                            const char* name);
/* Device colour gains 0..99; the second gain is fixed at 50. */
HD_API void HD_CALL HdSetChannelGain(int32_t gain1, int32_t gain2, int32_t gain3, const char* name);
HD_API int32_t HD_CALL HdGetChannelGain(int32_t* gain1, int32_t* gain2, int32_t* gain3,
                                        const char* name);
HD_API int32_t HD_CALL HdGetChannelGainRange(int32_t* minimum, int32_t* maximum, int32_t* step,
                                             const char* name);
HD_API void HD_CALL HdSetMonochrome(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetMonochrome(uint8_t* on, const char* name);
HD_API void HD_CALL HdSetColorEnhancement(int32_t on, const char* name);
/* -4: not supported by this model; the output is left alone. */
HD_API int32_t HD_CALL HdGetColorEnhancement(uint8_t* on, const char* name);
HD_API void HD_CALL HdSetHistogramState(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetHistogramState(uint8_t* on, const char* name);
/* Linear stretch of one channel from low..high to 0..255, or automatic from
 * each frame's histogram. -2 for limits outside 0..255 or low >= high, and
 * for a channel outside 0..2 (checked before the name). */
HD_API int32_t HD_CALL HdSetStretchEx(int32_t low, int32_t high, int32_t automatic, int32_t channel,
                                      const char* name);
HD_API int32_t HD_CALL HdGetStretchEx(int32_t* low, int32_t* high, uint8_t* automatic,
                                      int32_t channel, const char* name);
HD_API int32_t HD_CALL HdGetStretchRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                           int32_t channel, const char* name);
/* Bit 0 mirrors every row; bit 1 clear reverses the row order. */
HD_API void HD_CALL HdSetFlip(int32_t mode, const char* name);
HD_API int32_t HD_CALL HdGetFlip(const char* name);

/* ---- White balance, flat field, files and configuration ---------------- */

/* One-shot white balance in the device; adopts its colour gains. */
HD_API int32_t HD_CALL HdCalcWhiteBalance(int32_t unused1, int32_t unused2, const char* name);
HD_API int32_t HD_CALL HdGetWhiteBalance(uint8_t* on, const char* name);
HD_API void HD_CALL HdSetFlatfieldState(int32_t on, const char* name);
HD_API int32_t HD_CALL HdGetFlatfieldState(uint8_t* on, const char* name);
/* Captures buffer (a raw frame) as the flat-field reference. 0; -4 for a
 * non-zero flag; -3 out of memory; -2 for a buffer that is not a valid
 * three-channel frame. */
HD_API int32_t HD_CALL HdCalcFlatfield(void* buffer, int32_t flag, const char* name);
HD_API void HD_CALL HdSetImageFormat(int32_t formatBits, const char* name);
HD_API int32_t HD_CALL HdGetImageFormat(int32_t* formatBits, const char* name);
/* Saves the next decoded frame of the current size (index 2: enlarged to
 * 3264 x 1836) as fileBase plus the extension of each format bit. */
HD_API int32_t HD_CALL HdSaveImage(const char* fileBase, int32_t resolutionIndex, const char* name);
/* Writes buffer as fileBase.jpg/.bmp/.png/.tif by the format bits 8, 16, 4,
 * 2. 0, or -2 for a null buffer. */
HD_API int32_t HD_CALL HdSaveFile(void* buffer, const char* fileBase, int32_t formatBits,
                                  const char* name);
HD_API int32_t HD_CALL HdSetDefaultConfiguration(const char* name);
HD_API int32_t HD_CALL HdGetCurrentConfiguration(const char* name);
HD_API int32_t HD_CALL HdSaveConfiguration(int32_t setNumber, const char* name);
HD_API int32_t HD_CALL HdLoadConfiguration(int32_t setNumber, const char* name);

/* ---- Stand-alone image functions (no camera needed) -------------------- */

/* Bilinear resize of source into destination (width x height). 0; -2 for
 * a non-positive size or a source without the magic. */
HD_API int32_t HD_CALL HdResizeImage(void* source, void* destination, int32_t width,
                                     int32_t height);
/* Writes the per-channel means into the header. 0, or -4 without magic. */
HD_API int32_t HD_CALL HdCalcAverage(void* buffer);
/* Multiplies (shift > 0, saturating) or divides (shift < 0) every sample
 * by 2^|shift|. 0; -2 outside -8..8; -4 without magic. */
HD_API int32_t HD_CALL HdShiftOperation(void* buffer, int32_t shift);
/* Intensity of one pixel: the sample, or (B + 6G + 3R) / 10. -2 outside
 * the image, -4 without magic. */
HD_API int32_t HD_CALL HdGetPointIntensity(int32_t x, int32_t y, void* buffer);
/* Mean and the four 2 x 2 mosaic site means of a region of a raw frame.
 * 0; -2 for a region outside the frame; -4 without magic or for a
 * decoded frame. */
HD_API int32_t HD_CALL HdGetImageIntensity(void* buffer, int32_t x, int32_t y, int32_t width,
                                           int32_t height, float* mean, float* q1, float* q2,
                                           float* q3, float* q4);

#ifdef __cplusplus
}
#endif

#endif /* LUMENVISTA_HDCAM_H */
