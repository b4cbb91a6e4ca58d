/*
 * Hands the arguments after the program name to RunKevo, whose result becomes the exit code.
 */
#include <string>
#include <vector>

#include "app/Run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kevo::RunKevo("kevo", args);
}
