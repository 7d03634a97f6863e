// Prints a password hash for a market file. The password is read from the
// first line of stdin so it never shows in the process list or shell history.
#include "tradesim/tsPassword.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
  bool minimal = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--min") == 0) {
      minimal = true;
    } else {
      std::fprintf(stderr, "usage: tradesim-hash [--min] < password\n"
                           "  --min  fastest limits, for test markets only\n");
      return 2;
    }
  }
  std::string line;
  if (!std::getline(std::cin, line) || line.empty()) {
    std::fprintf(stderr, "tradesim-hash: no password on stdin\n");
    return 1;
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  const QByteArray hash = tradesim::hashPassword(
      QString::fromStdString(line), minimal ? tradesim::HashStrength::Minimal : tradesim::HashStrength::Interactive);
  std::fill(line.begin(), line.end(), '\0');
  if (hash.isEmpty()) {
    std::fprintf(stderr, "tradesim-hash: hashing failed\n");
    return 1;
  }
  std::printf("%s\n", hash.constData());
  return 0;
}
