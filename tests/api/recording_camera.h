// A camera that records every operation it receives with its arguments, so
// that a test can see which operation an export reached and in which order
// the arguments arrived. Outputs are filled with recognisable values.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "camera/hd_camera.h"

namespace lv::test {

// Each override passes its name and input arguments to R, which appends one line such as
// "SetRoi(1,2,3,4)" to the caller's vector. Setters change nothing in the camera, and getters
// return fixed numbers or the public fields below. Output pointers are written without a null
// check and do not appear in the line.
class RecordingCamera : public HdCamera {
 public:
  // The vector is borrowed, not owned, and must outlive every operation call on this camera.
  explicit RecordingCamera(std::vector<std::string>* calls, std::string name = "Recording")
      : calls_(calls), name_(std::move(name)) {}

  int32_t Attach(std::string p) override { return R("Attach", p); }
  int32_t MatchDevicePath(std::string p) override { return R("MatchDevicePath", p); }
  int32_t Prepare() override { return R("Prepare"); }
  int32_t WriteRegister(uint8_t r, uint8_t v, int32_t u) override {
    // The unary plus turns uint8_t into int. A stream would otherwise print the byte as a
    // character, so 65 would appear as "A". The other uint8_t arguments below are promoted for the
    // same reason.
    return R("WriteRegister", +r, +v, u);
  }
  int32_t ReservedA(int32_t a, int32_t b, int32_t c) override { return R("ReservedA", a, b, c); }
  int32_t Sleep(int32_t ms) override { return R("Sleep", ms); }
  int32_t Suspend() override { return R("Suspend"); }
  int32_t Resume() override { return R("Resume"); }
  int32_t SetDisplayHWND(platform::WindowHandle w) override {
    // Converted to an integer so that the handle prints as a plain decimal number; the text a
    // stream gives for a pointer depends on the implementation.
    return R("SetDisplayHWND", reinterpret_cast<uintptr_t>(w));
  }
  // Not recorded, so asking for the name leaves no trace in the calls. The pointer stays valid as
  // long as the camera lives, because name_ is never changed.
  const char* ModelName() override { return name_.c_str(); }
  int32_t RecvMemSize() override { return R("RecvMemSize"); }
  int32_t DataHeadLen() override { return R("DataHeadLen"); }
  int32_t DeviceState() override {
    // The call is recorded, but the answer is the state field rather than result, so a test can
    // choose the state that callers see.
    R("DeviceState");
    return state;
  }
  // Only records; the state field keeps its value, and DeviceState goes on returning it.
  void SetDeviceState(int32_t s) override { R("SetDeviceState", s); }
  int32_t DeviceProduct() override { return R("DeviceProduct"); }
  int32_t DeviceVendor() override { return R("DeviceVendor"); }
  int32_t DeviceBcd() override { return R("DeviceBcd"); }
  int32_t GetImageChannels() override { return R("GetImageChannels"); }
  int32_t GetRawBayerPattern() override { return R("GetRawBayerPattern"); }
  int32_t SetDefaultConfiguration() override { return R("SetDefaultConfiguration"); }
  int32_t SetResolution(int32_t i, int32_t f) override { return R("SetResolution", i, f); }
  int32_t GetResolution() override { return R("GetResolution"); }
  int32_t GetResolutionCount() override { return R("GetResolutionCount"); }
  const char* GetResItemName(int32_t i) override {
    // The value returned by R is dropped here, since the caller gets a string literal, which stays
    // valid for the whole program.
    R("GetResItemName", i);
    return "item";
  }
  int32_t GetResWidth(int32_t i) override { return R("GetResWidth", i); }
  int32_t GetResHeight(int32_t i) override { return R("GetResHeight", i); }
  int32_t SetAnaloggain(int32_t g) override { return R("SetAnaloggain", g); }
  int32_t GetAnaloggainRange(int32_t* a, int32_t* b, int32_t* c) override {
    return Out3("GetAnaloggainRange", a, b, c);
  }
  int32_t GetAnaloggain() override { return R("GetAnaloggain"); }
  void RefreshExposureLimits() override { R("RefreshExposureLimits"); }
  // Floats use the stream's default format, so 12.5f is recorded as 12.5, without trailing zeros.
  int32_t SetExposure(float ms) override { return R("SetExposure", ms); }
  int32_t GetExposureRange(float* a, float* b, float* c) override {
    *a = 1.5f;
    *b = 2.5f;
    *c = 3.5f;
    return R("GetExposureRange");
  }
  float GetExposure() override {
    R("GetExposure");
    // Has a fraction on purpose of comparison: a result cut to an integer on its way would arrive
    // as 4.
    return 4.25f;
  }
  int32_t GetRawSize(int32_t* w, int32_t* h) override {
    *w = 11;
    *h = 12;
    return R("GetRawSize");
  }
  int32_t GetRawDepthState(int32_t* s) override {
    *s = 13;
    return R("GetRawDepthState");
  }
  int32_t GetRawDepth() override { return R("GetRawDepth"); }
  int32_t SetRawDepth(int32_t d) override { return R("SetRawDepth", d); }
  int32_t GetRawData(void* b, int32_t s) override {
    return R("GetRawData", reinterpret_cast<uintptr_t>(b), s);
  }
  int32_t DecodeFrame(void* s, void* d) override {
    return R("DecodeFrame", reinterpret_cast<uintptr_t>(s), reinterpret_cast<uintptr_t>(d));
  }
  int32_t SetRoi(int32_t x, int32_t y, int32_t w, int32_t h) override {
    return R("SetRoi", x, y, w, h);
  }
  // The four values differ, so a caller that mixes up its pointers gets them in the wrong order
  // and can tell.
  int32_t GetRoi(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
    *x = 21;
    *y = 22;
    *w = 23;
    *h = 24;
    return R("GetRoi");
  }
  int32_t SetRoiState(uint8_t on) override { return R("SetRoiState", +on); }
  int32_t GetRoiState(uint8_t* on) override { return Flag("GetRoiState", on); }
  void SetGammaEx(int32_t g, int32_t c) override { R("SetGammaEx", g, c); }
  void SetGamma(int32_t g) override { R("SetGamma", g); }
  int32_t GetGammaEx(int32_t c) override { return R("GetGammaEx", c); }
  int32_t GetGamma() override { return R("GetGamma"); }
  int32_t GetGammaRangeEx(int32_t* a, int32_t* b, int32_t* c, int32_t ch) override {
    // The empty name makes Out3 fill the outputs without recording a line. The R call after it
    // then writes the only one, with the channel, for example GetGammaRangeEx(2).
    Out3("", a, b, c);
    return R("GetGammaRangeEx", ch);
  }
  int32_t GetGammaRange(int32_t* a, int32_t* b, int32_t* c) override {
    return Out3("GetGammaRange", a, b, c);
  }
  void SetContrast(int32_t v) override { R("SetContrast", v); }
  int32_t GetContrast() override { return R("GetContrast"); }
  int32_t GetContrastRange(int32_t* a, int32_t* b, int32_t* c) override {
    return Out3("GetContrastRange", a, b, c);
  }
  void SetSaturation(int32_t v) override { R("SetSaturation", v); }
  int32_t GetSaturation() override { return R("GetSaturation"); }
  int32_t GetSaturationRange(int32_t* a, int32_t* b, int32_t* c) override {
    return Out3("GetSaturationRange", a, b, c);
  }
  void SetChannelGain(int32_t a, int32_t b, int32_t c) override { R("SetChannelGain", a, b, c); }
  int32_t GetChannelGain(int32_t* a, int32_t* b, int32_t* c) override {
    return Out3("GetChannelGain", a, b, c);
  }
  int32_t GetChannelGainRange(int32_t* a, int32_t* b, int32_t* c) override {
    return Out3("GetChannelGainRange", a, b, c);
  }
  void SetFlip(int32_t m) override { R("SetFlip", m); }
  int32_t GetFlip() override { return R("GetFlip"); }
  void SetMonochrome(uint8_t on) override { R("SetMonochrome", +on); }
  int32_t GetMonochrome(uint8_t* on) override { return Flag("GetMonochrome", on); }
  void SetColorEnhancement(uint8_t on) override { R("SetColorEnhancement", +on); }
  int32_t GetColorEnhancement(uint8_t* on) override { return Flag("GetColorEnhancement", on); }
  void SetAutoExposure(uint8_t on) override { R("SetAutoExposure", +on); }
  int32_t GetAutoExposure(uint8_t* on) override { return Flag("GetAutoExposure", on); }
  void SetAETarget(int32_t t) override { R("SetAETarget", t); }
  int32_t GetAETarget() override { return R("GetAETarget"); }
  int32_t GetAETargetRange(int32_t* a, int32_t* b, int32_t* c) override {
    return Out3("GetAETargetRange", a, b, c);
  }
  void SetHistogramState(uint8_t on) override { R("SetHistogramState", +on); }
  int32_t GetHistogramState(uint8_t* on) override { return Flag("GetHistogramState", on); }
  int32_t SetStretchEx(int32_t l, int32_t h, uint8_t a, int32_t c) override {
    return R("SetStretchEx", l, h, +a, c);
  }
  int32_t GetStretchEx(int32_t* l, int32_t* h, uint8_t* a, int32_t c) override {
    *l = 31;
    *h = 32;
    *a = 1;
    return R("GetStretchEx", c);
  }
  int32_t GetStretchRangeEx(int32_t* a, int32_t* b, int32_t* c, int32_t ch) override {
    // Fills the outputs silently, as in GetGammaRangeEx, so that just one line with the channel is
    // recorded.
    Out3("", a, b, c);
    return R("GetStretchRangeEx", ch);
  }
  int32_t GetCurrentConfiguration(std::string p) override {
    R("GetCurrentConfiguration", p);
    // Returns the currentSet field, not result, so a test can choose which set is reported as
    // current.
    return currentSet;
  }
  int32_t SaveConfiguration(int32_t n, std::string p) override {
    // An empty path still leaves its comma: number 3 with no path is recorded as
    // SaveConfiguration(3,).
    return R("SaveConfiguration", n, p);
  }
  int32_t LoadConfiguration(int32_t n, std::string p) override {
    return R("LoadConfiguration", n, p);
  }
  int32_t GetFlatfieldState(uint8_t* on) override { return Flag("GetFlatfieldState", on); }
  void SetFlatfieldState(uint8_t on) override { R("SetFlatfieldState", +on); }
  int32_t CalcFlatfield(void* b, uint8_t f) override {
    return R("CalcFlatfield", reinterpret_cast<uintptr_t>(b), +f);
  }
  int32_t GetWhiteBalance(uint8_t* on) override { return Flag("GetWhiteBalance", on); }
  int32_t CalcWhiteBalance(int32_t a, int32_t b) override { return R("CalcWhiteBalance", a, b); }
  void ReservedB(int32_t a, int32_t b) override { R("ReservedB", a, b); }
  void SetImageFormat(int32_t f) override { R("SetImageFormat", f); }
  int32_t GetImageFormat(int32_t* f) override {
    *f = 41;
    return R("GetImageFormat");
  }
  int32_t SaveImage(std::string n, int32_t i) override { return R("SaveImage", n, i); }
  int32_t SaveFile(void* b, std::string n, int32_t f) override {
    return R("SaveFile", reinterpret_cast<uintptr_t>(b), n, f);
  }
  int32_t GetPointIntensity(int32_t x, int32_t y, void* b) override {
    return R("GetPointIntensity", x, y, reinterpret_cast<uintptr_t>(b));
  }

  // Returned by DeviceState. It is public so that a test can change it, and it can steer callers
  // that look at the state before acting.
  int32_t state = 0;
  int32_t currentSet = 0;
  // What every recording operation returns.
  int32_t result = 77;

 private:
  // Builds the line with a fold over the arguments. sep is empty before the first argument and
  // becomes a comma after it, so 5 and 6 give "(5,6)". With no arguments the fold does nothing and
  // sep goes unread, hence maybe_unused.
  template <class... A>
  int32_t R(const char* op, const A&... args) {
    std::ostringstream line;
    line << op << "(";
    [[maybe_unused]] const char* sep = "";
    ((line << sep << args, sep = ","), ...);
    line << ")";
    // An empty name means "do not record"; the two range getters with a channel rely on this
    // through Out3.
    if (*op != '\0') calls_->push_back(line.str());
    return result;
  }
  // Fills a triple of outputs with 1, 2 and 3 in parameter order, then records the name with empty
  // parentheses.
  int32_t Out3(const char* op, int32_t* a, int32_t* b, int32_t* c) {
    *a = 1;
    *b = 2;
    *c = 3;
    return R(op);
  }
  // Reports every flag as on. Callers should start from 0 if they want to see that the byte was
  // written.
  int32_t Flag(const char* op, uint8_t* on) {
    *on = 1;
    return R(op);
  }

  std::vector<std::string>* calls_;
  std::string name_;
};

}  // namespace lv::test
