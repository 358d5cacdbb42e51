#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Tovrin 0.9.64\n");
  return 0;
}
