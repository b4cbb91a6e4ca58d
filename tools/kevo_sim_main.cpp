/*
 * Runs RunKevoSim on the command line, returning its result as exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/Simulation.h"

int main(int argc, char** argv) {
  // Skips argv[0], the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  return kevo::sim::RunKevoSim(args, std::cout, std::cerr);
}
