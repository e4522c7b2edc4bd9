// lvcam: the command-line client of the library.
#include <lumenvista/hdcam.h>

#include <cstdio>

int main() {
  std::printf("lvcam\n");
  return 0;
}
