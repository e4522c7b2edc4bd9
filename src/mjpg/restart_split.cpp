// Sharing a frame among threads at its restart markers.
//
// Every restart interval begins with an empty bit reader and zero DC
// predictors, so an interval can be entropy-decoded on its own once it is
// known where its data begins; the restart markers (0xFF 0xD0..0xD7) tell.
// But the one-thread decode does not look for markers: it skips two bytes
// wherever the previous interval's data ended, which on a damaged frame
// need not be a marker. The markers are therefore only proposals:
//
// - the intervals are cut into groups of whole intervals, each with enough
//   MCUs to outweigh handing it over, which the threads take in order;
// - a thread entropy-decodes its group from the proposed start into its own
//   buffer and notes where the one-thread reader would begin the next group;
// - a group is valid when every group before it decoded without error and
//   ended where the next was proposed to begin. Its thread waits until that
//   is known (every group before it is already being decoded, and none of
//   them waits for a later one, so the wait ends) and transforms and stores
//   its MCUs only if the group is valid.
//
// Nothing of an invalid group reaches the destination. Afterwards the first
// invalid group and all after it are decoded on the calling thread from
// where the previous group really ended, and a valid group that met a bad
// code or the data's end ends the frame with exactly the MCUs before it
// stored. Status and bytes are thus the one-thread decode's, whatever the
// frame holds.
#include "mjpg/restart_split.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "parallel/row_workers.h"

namespace lv::mjpg {
namespace {

// MCUs a group should at least hold for its work to outweigh the hand-over.
constexpr int kMinGroupMcus = 32;

// The proposed start of every group after the first: the byte after restart
// marker number g * intervalsPerGroup of the scan's data. Each 0xFF is
// looked at with the byte after it: another 0xFF (a fill byte) or 0x00 (a
// stuffed data byte) is stepped over, any marker other than a restart ends
// the scan. Sixteen bytes are tested at once, since 0xFF is rare in the data.
void FindGroupStarts(const uint8_t* frame, size_t length, size_t scanStart, int intervalsPerGroup,
                     int groupCount, size_t* starts) {
  starts[0] = scanStart;
  for (int g = 1; g < groupCount; ++g) starts[g] = kNoStart;
  if (length < 2) return;
  int markers = 0;
  int next = 1;
  // Returns false when the scan ends at p.
  auto examine = [&](size_t p) {
    const uint8_t code = frame[p + 1];
    if (code == 0xFF || code == 0x00) return true;
    if (code < 0xD0 || code > 0xD7) return false;
    if (++markers == next * intervalsPerGroup) starts[next++] = p + 2;
    return next < groupCount;
  };
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const size_t last = length - 1;  // a 0xFF here has no byte after it
  size_t base = scanStart;
  for (; base + 16 <= last; base += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + base));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ff)));
    for (; mask != 0; mask &= mask - 1) {
      if (!examine(base + static_cast<size_t>(__builtin_ctz(mask)))) return;
    }
  }
  for (; base < last; ++base) {
    if (frame[base] == 0xFF && !examine(base)) return;
  }
}

}  // namespace

bool MjpgDecoder::PrepareSplit(int threads) {
  try {
    if (split_ == nullptr) split_ = std::make_unique<SplitState>();
    while (static_cast<int>(split_->workers.size()) < threads) {
      split_->workers.push_back(std::make_unique<SplitState::Worker>());
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <MjpgDecoder::Path kPath>
bool MjpgDecoder::DecodeSplit(const uint8_t* frame, size_t length, size_t scanStart,
                              uint8_t* destination, size_t rowBytes, RowWorkers& workers,
                              DecodeStatus* status) {
  const int threads = workers.Count();
  const int interval = restartInterval_;
  if (threads < 2 || interval == 0 || interval >= totalMcus_) return false;
  const int intervals = (totalMcus_ - 1) / interval + 1;
  const int perGroup =
      std::max((kMinGroupMcus - 1) / interval + 1, (intervals - 1) / SplitState::kMaxGroups + 1);
  const int groupMcus = perGroup * interval;
  if (static_cast<int64_t>(groupMcus) * blockCount_ > SplitState::kMaxGroupBlocks) return false;
  const int groupCount = (intervals - 1) / perGroup + 1;
  if (groupCount < 2 || !PrepareSplit(threads)) return false;

  SplitState& s = *split_;
  FindGroupStarts(frame, length, scanStart, perGroup, groupCount, s.starts.data());
  for (int w = 0; w < threads; ++w) std::memset(&s.workers[w]->planes, 0, sizeof(McuPlanes));
  s.finished = 0;
  s.firstInvalid = groupCount;
  std::fill(s.done.begin(), s.done.begin() + groupCount, false);

  auto job = [&](int worker, int begin, int end) {
    for (int g = begin; g < end; ++g) {
      DecodeGroup<kPath>(frame, length, g, groupCount, groupMcus, worker, destination, rowBytes);
    }
  };
  // The pool hands the groups out in order, which the waits rely on.
  workers.Run(groupCount, 1, job);
  sharing_ = Sharing{groupCount, std::min(s.firstInvalid, groupCount)};

  for (int g = 0; g < groupCount; ++g) {
    if (g >= s.firstInvalid) {
      *status = DecodeScan<kPath>(frame, length, s.groups[g - 1].end, g * groupMcus, destination,
                                  rowBytes);
      return true;
    }
    if (s.groups[g].status != DecodeStatus::kComplete) {
      *status = s.groups[g].status;
      return true;
    }
  }
  *status = DecodeStatus::kComplete;
  return true;
}

template <MjpgDecoder::Path kPath>
void MjpgDecoder::DecodeGroup(const uint8_t* frame, size_t length, int g, int groupCount,
                              int groupMcus, int workerIndex, uint8_t* destination,
                              size_t rowBytes) {
  SplitState& s = *split_;
  SplitState::Worker& worker = *s.workers[workerIndex];
  SplitState::Group& group = s.groups[g];
  const int firstMcu = g * groupMcus;
  const int mcus = std::min(groupMcus, totalMcus_ - firstMcu);
  bool known;
  {
    std::lock_guard lock(s.mutex);
    known = s.firstInvalid <= g;
  }
  group.status = DecodeStatus::kNotDecoded;
  group.end = kNoStart;
  group.decodedMcus = 0;
  if (!known && s.starts[g] != kNoStart) {
    BitReader reader(frame, length, s.starts[g]);
    int16_t predictors[3] = {0, 0, 0};
    int untilRestart = restartInterval_;
    group.status = DecodeStatus::kComplete;
    for (int m = 0; m < mcus; ++m) {
      if (untilRestart == 0) {
        reader.Restart();
        predictors[0] = predictors[1] = predictors[2] = 0;
        untilRestart = restartInterval_;
      }
      int16_t(*coefficients)[64] = worker.coefficients + m * blockCount_;
      const DecodeStatus st =
          DecodeMcu<kPath>(reader, coefficients, worker.hasAc + m * blockCount_, predictors);
      if (st != DecodeStatus::kComplete) {
        group.status = st;
        std::memset(coefficients, 0, sizeof(int16_t[64]) * blockCount_);
        break;
      }
      --untilRestart;
      ++group.decodedMcus;
    }
    if (group.status == DecodeStatus::kComplete && firstMcu + mcus < totalMcus_) {
      reader.Restart();
      group.end = reader.position();
    }
  }

  bool valid;
  {
    std::unique_lock lock(s.mutex);
    s.done[g] = true;
    bool advanced = false;
    while (s.finished < groupCount && s.done[s.finished]) {
      const int k = s.finished++;
      advanced = true;
      const SplitState::Group& before = s.groups[k];
      if (k + 1 < groupCount && k < s.firstInvalid &&
          (before.status != DecodeStatus::kComplete || before.end != s.starts[k + 1])) {
        s.firstInvalid = k + 1;
      }
    }
    if (advanced) s.settled.notify_all();
    s.settled.wait(lock, [&] { return s.finished >= g; });
    valid = g < s.firstInvalid;
  }

  if (!valid) {
    std::memset(worker.coefficients, 0, sizeof(int16_t[64]) * blockCount_ * group.decodedMcus);
    return;
  }
  for (int m = 0; m < group.decodedMcus; ++m) {
    const int index = firstMcu + m;
    TransformMcu<kPath>(worker.coefficients + m * blockCount_, worker.hasAc + m * blockCount_,
                        worker.planes);
    StoreMcu(worker.planes, (index % mcusPerRow_) * layout_.width,
             (index / mcusPerRow_) * layout_.height, destination, rowBytes);
  }
}

template bool MjpgDecoder::DecodeSplit<MjpgDecoder::Path::kReference>(const uint8_t*, size_t,
                                                                      size_t, uint8_t*, size_t,
                                                                      RowWorkers&, DecodeStatus*);
template bool MjpgDecoder::DecodeSplit<MjpgDecoder::Path::kSse>(const uint8_t*, size_t, size_t,
                                                                uint8_t*, size_t, RowWorkers&,
                                                                DecodeStatus*);
template bool MjpgDecoder::DecodeSplit<MjpgDecoder::Path::kAvx2>(const uint8_t*, size_t, size_t,
                                                                 uint8_t*, size_t, RowWorkers&,
                                                                 DecodeStatus*);
template bool MjpgDecoder::DecodeSplit<MjpgDecoder::Path::kAvx512>(const uint8_t*, size_t, size_t,
                                                                   uint8_t*, size_t, RowWorkers&,
                                                                   DecodeStatus*);

}  // namespace lv::mjpg
