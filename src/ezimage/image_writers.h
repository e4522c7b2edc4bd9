// The process-wide writer list, built with the registry and released with it.
#pragma once

namespace lv {

void RegisterImageWriters();
void ReleaseImageWriters();

}  // namespace lv
