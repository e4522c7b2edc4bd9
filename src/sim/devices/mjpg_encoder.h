// MJPG frames of the simulated camera: baseline JPEG images made with the
// system's libjpeg, the way a USB camera's encoder makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/video_scene.h"

namespace lv::sim {

struct MjpgSettings {
  int quality = 85;                 // 1..100
  std::string subsampling = "422";  // 422 | 420 | gray
  int restart = 0;                  // MCUs between restart markers; 0 none
  bool huffmanTables = false;       // false: DHT segments left out
};

class MjpgEncoder {
 public:
  MjpgEncoder();
  ~MjpgEncoder();
  MjpgEncoder(const MjpgEncoder&) = delete;
  MjpgEncoder& operator=(const MjpgEncoder&) = delete;

  // Encodes the scene into `jpeg` (replacing its contents; its storage is
  // reused). False when the encoder failed.
  bool Encode(const Scene& scene, const MjpgSettings& settings, std::vector<uint8_t>* jpeg);

  struct State;

 private:
  bool Compress(const Scene& scene, const MjpgSettings& settings);
  std::unique_ptr<State> state_;
};

// Damage the way a bad USB transfer does. CutShort drops the second half
// of the entropy-coded data (no end marker); CorruptEntropyData overwrites
// bytes a third of the way in with a run of one-bits no Huffman table
// decodes. Both are caught by a decoder that checks its input, so neither
// can pass for a whole picture.
void CutShort(std::vector<uint8_t>* jpeg);
void CorruptEntropyData(std::vector<uint8_t>* jpeg);
// The damage of the `corrupt` setting: every `every`th frame (0: none) is
// cut short and hit by bit errors in turn. Returns what was done to frame
// `number`: "cut", "bits" or "".
std::string DamageEveryNth(uint32_t number, int every, std::vector<uint8_t>* jpeg);

}  // namespace lv::sim
