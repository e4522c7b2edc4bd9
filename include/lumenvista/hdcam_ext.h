/*
 * lumenvista-hd extension: what applications expect of a camera library
 * beside the 89 Hd functions of <lumenvista/hdcam.h>, which keep their
 * behaviour exactly. Exported by the same shared library, prefix Lv.
 *
 * Names and results
 *   Every function but LvVersion, LvGetSearchInfo and those of the choice
 *   among cameras (LvGetDeviceCount, LvGetDeviceInfo, LvSelectDevice)
 *   names a camera by its
 *   device name, the last argument, as the Hd functions do, and returns
 *   HD_E_NOT_FOUND (-1) for a null or unregistered name, writing nothing.
 *   The other results are the Hd ones (HD_OK, HD_E_ARGUMENT, HD_E_NO_FRAME,
 *   HD_E_UNSUPPORTED) and LV_E_STOPPED. No exception leaves a function.
 *
 * Frames
 *   Every frame the device delivers carries the device's sequence number
 *   (V4L2's sequence on Linux, the simulated camera's frame counter) and
 *   the CLOCK_MONOTONIC time it was finished (the driver's buffer time on
 *   Linux). A frame taken also reports how many frames were lost since the
 *   frame taken before it in the same stream: gaps in the sequence, frames
 *   replaced by a newer one or dropped from a full queue before anyone took
 *   them (see LvSetQueueLength), frames that could not be converted (an
 *   MJPG frame that does not decode, a frame cut short, a frame the device
 *   marked as damaged). The first frame taken after a resume or a
 *   resolution change reports none.
 *
 * Threads
 *   What hdcam.h allows still holds. Besides: one thread may grab
 *   (HdGetRawData, LvGrabFrame, LvWaitFrame) while another calls
 *   HdResumeDevice, HdSuspendDevice, HdDeviceChange, HdInitDevice or
 *   HdExitDevice. Such a change does not wait for an LvWaitFrame in
 *   progress: it wakes it, and the waiter, once the change is done, returns
 *   HD_E_NOT_FOUND when the camera is gone, LV_E_STOPPED when it no longer
 *   streams, and otherwise waits on for the rest of its time. A stream
 *   that ends by itself (the camera unplugged, the device failed) wakes
 *   every waiter at once with LV_E_STOPPED, and every later LvWaitFrame
 *   and LvGrabFrame gives it at once, until HdResumeDevice starts a stream
 *   again (see Unplugging in hdcam.h). Every other Lv function is called
 *   like the Hd setters: from one application thread at a time, not while
 *   that camera is grabbed on another. The frame callback runs on a thread
 *   of the library's own and may call any function (see
 *   LvSetFrameCallback).
 *
 * Texts
 *   Text fields of the structures are copied into the caller's structure,
 *   cut to fit and always terminated.
 */
#ifndef LUMENVISTA_HDCAM_EXT_H
#define LUMENVISTA_HDCAM_EXT_H

#include <lumenvista/hdcam.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The camera is not streaming: suspended, or its stream ended by itself
 * (the camera was unplugged or the device failed; LvGetPlatformInfo's
 * streamError says which), also while a call waited for its frame. */
enum { LV_E_STOPPED = -6 };

/* Stream formats by their four character codes (the first character in
 * the lowest byte). BGR3 is the library's RGB24 subtype: samples blue,
 * green, red, bottom row first. */
enum {
  LV_FOURCC_YUY2 = 0x32595559, /* 'Y' 'U' 'Y' '2' */
  LV_FOURCC_UYVY = 0x59565955, /* 'U' 'Y' 'V' 'Y' */
  LV_FOURCC_MJPG = 0x47504A4D, /* 'M' 'J' 'P' 'G' */
  LV_FOURCC_BGR3 = 0x33524742  /* 'B' 'G' 'R' '3' */
};

/* ---- Frames ---------------------------------------------------------------- */

/* What a frame's information holds. The first five fields are those of
 * the library's earlier versions, which wrote them and nothing more (their
 * fifth field, then called reserved, came back 0). A caller that wants the
 * fields after them sets `size` to LV_FRAME_INFO_SIZE before the call; the
 * library then fills the whole structure and leaves `size` as it is. With
 * any other value in `size` only the first five are written, `size` as 0,
 * so that a program built against the earlier header, which never set it,
 * is never written past its smaller structure.
 *
 * The sensor's settings are those the library last wrote to the sensor
 * before the frame began (its finish time less one frame interval of the
 * stream): the exposure and analog gain of HdSetExposure, HdSetAnaloggain,
 * a configuration loaded or the device's defaults, and the frame size of
 * the resolution set. While the device's own automatic exposure is on, it
 * changes exposure and gain without the library learning of it: the
 * values are then those written last. settingsKnown is 0, and the five
 * settings 0 (resolution -1), for a frame that began before the camera
 * wrote any. */
typedef struct LvFrameInfo {
  uint32_t sequence;   /* the device's frame number (wraps at 2^32) */
  uint32_t dropped;    /* frames lost since the frame taken before this one */
  int64_t timestampNs; /* CLOCK_MONOTONIC nanoseconds: the device finished the frame */
  uint32_t fourcc;     /* the stream format the frame came in (LV_FOURCC_*) */
  uint32_t size;       /* in: LV_FRAME_INFO_SIZE for the fields below */
  /* ---- filled only when size is LV_FRAME_INFO_SIZE ---- */
  int32_t exposure;      /* tenths of a millisecond, as the sensor takes it */
  int32_t analogGain;    /* the sensor's analog gain (HdGetAnaloggain's units) */
  int32_t sensorWidth;   /* the frame size set on the sensor, pixels */
  int32_t sensorHeight;  /* rows */
  int32_t resolution;    /* the resolution index that size belongs to */
  int32_t settingsKnown; /* 1 when the five above are known for this frame */
} LvFrameInfo;

/* The structure's size (48 bytes) with the library's mark in the upper
 * half, which a field nobody set is unlikely to hold by chance. */
#define LV_FRAME_INFO_SIZE 0x4C560030u

/* HdGetRawData that also fills `info` (may be null) for the frame taken;
 * results, the buffer and the fixed wait (LvSetFixedWaits) as there, but
 * LV_E_STOPPED where HdGetRawData gives -3 because the camera does not
 * stream (suspended, or its stream ended; a frame that came before the end
 * is still taken once). On a result other than 0 `info` is left alone. */
HD_API int32_t HD_CALL LvGrabFrame(void* buffer, int32_t bufferSize, LvFrameInfo* info,
                                   const char* name);
/* Waits until a frame newer than the last one taken has arrived (a frame
 * already waiting is taken at once), then takes it as HdGetRawData does,
 * without its fixed wait. The streaming thread wakes the waiter; nothing
 * polls. A frame that cannot be converted is counted as lost and the next
 * one is waited for. timeoutMs < 0 waits without a limit. 0; -2 as
 * HdGetRawData; -3 (HD_E_NO_FRAME) when the time ran out; LV_E_STOPPED when
 * the camera does not stream, or stopped or its stream ended while the call
 * waited (a frame that came before the end is still taken once); -1 when
 * the camera is not registered, or went while the call waited. See
 * Threads. */
HD_API int32_t HD_CALL LvWaitFrame(void* buffer, int32_t bufferSize, int32_t timeoutMs,
                                   LvFrameInfo* info, const char* name);

/* The bytes of the frame the last successful grab of the camera took
 * (HdGetRawData, LvGrabFrame, LvWaitFrame) as the device delivered them:
 * an MJPG frame's JPEG data, a YUY2 or UYVY frame's packed samples, an
 * RGB24 frame's rows; always the whole frame, whatever the region of
 * interest. `length` (required) receives their count. 0 with the bytes in
 * `buffer`; -2 for a null length, or a null buffer or one smaller than
 * *length (nothing copied, *length set, so that the caller can make room);
 * -3 when no frame was taken since the stream started, or the last frame
 * taken could not be converted. Call it on the grabbing thread, between
 * grabs. */
HD_API int32_t HD_CALL LvGetFrameBytes(void* buffer, int32_t bufferSize, int32_t* length,
                                       const char* name);

/* The most frames LvSetQueueLength takes. */
#define LV_MAX_QUEUE_LENGTH 64

/* How many frames wait to be taken. 1 (the default) keeps only the newest
 * frame, as HdGetRawData always did: a frame not taken before the next
 * arrives is replaced and counted in the next frame's `dropped`. With N up
 * to LV_MAX_QUEUE_LENGTH the N oldest frames not yet taken wait, and
 * LvGrabFrame, LvWaitFrame and the frame callback take them in the order
 * they came; when N wait and another arrives, the oldest is dropped and
 * counted in the `dropped` of the frame after it. HdGetRawData still takes
 * the newest frame: it empties the queue, and the frames it passed over
 * count in its frame's `dropped`. A new resolution or stream format, and
 * a stream that is stopped, discard the frames waiting with their stream,
 * as they always did the newest (the new stream's first frame reports no
 * losses); frames that came before a stream ended by itself can still be
 * taken.
 * Memory: N buffers of the stream's largest frame, made here and when the
 * frame size or format changes, never per frame: width x height x 2 bytes
 * for YUY2, UYVY and MJPG, x 3 for BGR3 (4,147,200 bytes a frame at 1920 x
 * 1080 YUY2, so 265 MB at 64). Set before the first stream, when the frame
 * size is not yet known, the buffers are made as that stream starts; one
 * that cannot be had then is made by the first frame that needs it, or
 * that frame is lost and counted. Setting a length drops the frames
 * waiting (counted for the next frame taken). The length holds until HdExitDevice
 * (or the camera's removal), then it is 1 again. 0; -2 outside
 * 1..LV_MAX_QUEUE_LENGTH, or when the memory cannot be had (the length
 * stays). */
HD_API int32_t HD_CALL LvSetQueueLength(int32_t frames, const char* name);
/* The queue length into *frames. 0; -2 for a null frames. */
HD_API int32_t HD_CALL LvGetQueueLength(int32_t* frames, const char* name);

/* Called with each frame the camera delivers, on a thread of the
 * library's own (never the streaming thread): `bytes` and `length` are the
 * frame as the device delivered it (what LvGetFrameBytes gives: JPEG data,
 * packed YUY2 or UYVY samples, BGR3 rows bottom row first), `width` and
 * `height` its size, `info` its facts in the whole LvFrameInfo (size set
 * to LV_FRAME_INFO_SIZE). The bytes and info are valid only during the
 * call. */
typedef void(HD_CALL* LvFrameCallback)(const void* bytes, int32_t length, int32_t width,
                                       int32_t height, const LvFrameInfo* info, void* user);

/* Installs `callback` with `user` for every frame from now on, in place of
 * one installed before, or removes it (callback null). The thread takes the
 * frames from the queue in order, as LvGrabFrame does and instead of it: a
 * frame goes to the callback or to a grab, never to both. A callback
 * slower than the frames makes them wait in the queue; once it is full
 * (at once with the default length 1) frames are dropped and counted in
 * the next frame's `dropped`: the stream is never held up. The thread
 * sleeps while no frame comes (suspended, unplugged, between streams) and
 * goes on with the next stream. The callback may call the library,
 * LvSetFrameCallback included.
 * Removing it from another thread returns once a call under way has
 * returned, so that `user` may then be freed; from inside the callback it
 * returns at once and no further call follows. HdExitDevice and the
 * camera's removal remove it too, but do not wait for a call under way
 * (the call may be waiting for them): remove it first where `user` goes
 * with the camera. 0; -4 when the library cannot start its thread. */
HD_API int32_t HD_CALL LvSetFrameCallback(LvFrameCallback callback, void* user, const char* name);

/* ---- Stream formats ---------------------------------------------------------- */

#define LV_MAX_INTERVALS 16

typedef struct LvStreamFormat {
  uint32_t fourcc;                     /* LV_FOURCC_* */
  int32_t width;                       /* pixels */
  int32_t height;                      /* rows */
  int32_t intervalCount;               /* entries of intervals[] in use, at most LV_MAX_INTERVALS */
  int64_t intervals[LV_MAX_INTERVALS]; /* frame intervals, 100 ns units, shortest first */
} LvStreamFormat;

/* The number of formats the device offers (each subtype at each size); 0
 * when it lists none. Not found: -1. */
HD_API int32_t HD_CALL LvGetFormatCount(const char* name);
/* The index-th of them. 0; -2 for a null format or an index outside
 * 0..count-1. */
HD_API int32_t HD_CALL LvGetFormat(int32_t index, LvStreamFormat* format, const char* name);
/* Chooses the stream format and frame interval (100 ns units) for the next
 * HdResumeDevice or HdSetResolution: the frames then come in that subtype
 * at every size the device offers it, at that interval where offered there.
 * fourcc 0 keeps the device's own subtype, interval 0 its own interval. 0;
 * -2 when the device offers no such format at any size of the resolution
 * table, or not at that interval (nothing changes); -4 when the device
 * lists no formats. */
HD_API int32_t HD_CALL LvSetStreamFormat(uint32_t fourcc, int64_t frameInterval, const char* name);
/* The choice LvSetStreamFormat made (0 and 0 when none). 0. */
HD_API int32_t HD_CALL LvGetStreamFormat(uint32_t* fourcc, int64_t* frameInterval,
                                         const char* name);
/* The stream format in use: while the camera streams, the subtype and
 * frame interval its stream was started in; otherwise those the next
 * HdResumeDevice would stream in at the current resolution (the choice of
 * LvSetStreamFormat where the device offers it there, else the device's
 * own format). The interval is 0 where the device names none. Either
 * pointer may be null. 0; -4 when the device tells no format. */
HD_API int32_t HD_CALL LvGetStreamInUse(uint32_t* fourcc, int64_t* frameInterval, const char* name);

/* ---- Settings of the library ---------------------------------------------------- */

/* Whether the camera saves its settings into its current configuration set
 * when it goes: at HdExitDevice, at its removal, and when a newcomer of the
 * same name replaces it. On (low byte non-zero) by default, as the Hd
 * functions define it; off for the rest of the run of the registry (until
 * HdExitDevice). 0. */
HD_API int32_t HD_CALL LvSetAutoSave(int32_t on, const char* name);
/* 1 on, 0 off. Not found: -1. */
HD_API int32_t HD_CALL LvGetAutoSave(const char* name);
/* The fixed 10 ms waits before every HdGetRawData and every
 * HdDecodeRaw2Image (on by default). A frame taken and decoded waits both,
 * which caps a fast camera below 50 frames a second: 44 to 46 measured for
 * 1920 x 1080 YUY2 frames decoded with the defaults. LvWaitFrame never
 * waits them. 0. */
HD_API int32_t HD_CALL LvSetFixedWaits(int32_t on, const char* name);
/* 1 on, 0 off. Not found: -1. */
HD_API int32_t HD_CALL LvGetFixedWaits(const char* name);
/* How many threads share the rows of a grab's conversion and a decode, the
 * calling thread included: 1 (the default) starts no thread of the
 * library's own. 0; -2 outside 1..16 (the count stays). */
HD_API int32_t HD_CALL LvSetWorkers(int32_t count, const char* name);
/* The worker count. Not found: -1. */
HD_API int32_t HD_CALL LvGetWorkers(const char* name);

/* ---- What is in use ------------------------------------------------------ */

typedef struct LvPlatformInfo {
  char kind[32];         /* "simulated camera" or "linux" */
  char channel[16];      /* control channel found: "hid", "xu", "ks", "receiver", "none" */
  char videoNode[256];   /* the capture device ("/dev/video0"; the simulated camera's path) */
  char controlNode[256]; /* the control channel's node ("/dev/hidraw0"), or empty */
  char usbPath[64];      /* the camera's place on the USB bus ("1-1.4"), or empty */
  char detail[256];      /* the platform's own words (the simulated camera's settings) */
  /* The errno that ended the camera's last stream by itself (19, ENODEV:
   * the camera was unplugged, also as the stream started; the simulated
   * camera's unplug too); 0 while it streams, and when the last stream was
   * stopped rather than ended by itself. */
  int32_t streamError;
} LvPlatformInfo;

typedef struct LvSearchInfo {
  char kind[32];     /* the platform searched: "simulated camera" or "linux" */
  char node[256];    /* a camera's capture node that could not be opened, or empty */
  char usbPath[64];  /* that camera's place on the USB bus ("1-1.4"), or empty */
  int32_t openError; /* the errno of opening it (13, EACCES: not permitted), or 0 */
  /* 1 when a choice among cameras (LvSelectDevice, LUMENVISTA_DEVICE) is
   * in force and names none of the cameras attached, so that none was
   * registered; else 0. Programs built before it read it as reserved, 0. */
  int32_t unmatched;
} LvSearchInfo;

/* What the platform saw when the library last listed the devices
 * (HdInitDevice and HdResumeDevice do, and so do the format queries): for
 * telling a user why no camera is registered although one is plugged in,
 * namely that its capture node cannot be opened. Names no camera. node is
 * empty and openError 0 when the search found a camera it could use, or
 * none at all. 0; -2 for a null info; -1 when the library cannot answer. */
HD_API int32_t HD_CALL LvGetSearchInfo(LvSearchInfo* info);

/* ---- A choice among cameras ---------------------------------------------------
 *
 * The registry files cameras under their model name, so one process drives
 * one camera of this model: with several attached, each runs in a process
 * of its own, each with its own choice. These functions need no
 * HdInitDevice before them; they list what is attached at the time of the
 * call, whatever the choice. Without a choice, HdInitDevice registers the
 * first camera in bus order, and with several attached the stream, the
 * controls and the cross-process lock of the bridge are that camera's
 * too. A choice in force shows the chosen camera alone of them to every
 * search of the library, and the cross-process lock is that camera's own:
 * processes on different cameras never wait for each other. */

typedef struct LvDeviceInfo {
  char videoNode[256];   /* the capture node ("/dev/video0"; the simulated camera's path) */
  char controlNode[256]; /* the control channel's node ("/dev/hidraw0"), or empty */
  char usbPath[64];      /* its place on the USB bus ("1-1.4"), or empty */
  char serial[128];      /* the device's serial number, or empty when it has none */
  int32_t chosen;        /* 1 for the camera the next HdInitDevice registers */
  int32_t reserved;      /* 0 */
} LvDeviceInfo;

/* The number of cameras of this model attached (0 when none) into
 * `count`. 0; -2 for a null count; -1 when the library cannot answer. */
HD_API int32_t HD_CALL LvGetDeviceCount(int32_t* count);
/* The index-th of them, in bus order. 0; -2 for a null info or an index
 * outside 0..count-1 (nothing written); -1 when the library cannot
 * answer. */
HD_API int32_t HD_CALL LvGetDeviceInfo(int32_t index, LvDeviceInfo* info);
/* Chooses the camera the next HdInitDevice registers, by the exact text of
 * its capture node, its control node, its USB path or its serial number;
 * null or "" goes back to no choice (the first in bus order). The choice
 * replaces the one of LUMENVISTA_DEVICE, which is made the same way from
 * the environment at the library's start. It takes effect at the next
 * HdInitDevice: a camera registered before it goes there (its settings
 * saved as at its removal), and the chosen one is searched for. A choice
 * whose camera is unplugged by then finds no camera (LvSearchInfo's
 * unmatched says so), until the camera is back and HdInitDevice is called
 * again. 0; -2 when the text names none of the cameras attached now (the
 * choice stays as it was); -1 when the library cannot answer. */
HD_API int32_t HD_CALL LvSelectDevice(const char* path);

/* The library's own version, "MAJOR.MINOR.PATCH.TWEAK". Never null. */
HD_API const char* HD_CALL LvVersion(void);

/* Which platform the library talks to and what it found there for the
 * camera: its device nodes and the control channel the bridge answered on.
 * 0; -2 for a null info. */
HD_API int32_t HD_CALL LvGetPlatformInfo(LvPlatformInfo* info, const char* name);

/* How many of the camera's control transfers (the bridge's register and I2C
 * requests that carry settings to the camera and read them back) have
 * failed in this process: the camera has no control channel, the channel
 * refused, or the cross-process lock of the camera's controls could not be
 * made or was held elsewhere past its time-out. The Hd setters report
 * success whatever became of their transfers, as the camera does not tell;
 * a count that grew across a setter means the setting did not reach the
 * camera. It only grows (it stops at INT32_MAX), for all cameras together.
 * Not found: -1. */
HD_API int32_t HD_CALL LvGetBridgeFailures(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* LUMENVISTA_HDCAM_EXT_H */
