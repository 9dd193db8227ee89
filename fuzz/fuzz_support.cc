/*
 * Puts fuzz bytes into files of a temporary directory and runs a body in a fresh scoped run,
 * turning its ending into a status.
 */
#include "fuzz_support.h"

namespace badmark::fuzzing {

std::string Sandbox::write(const std::string& name,
                           const std::string& bytes) const {
  const std::string path = dir_ / name;
  testing::writeFile(path, bytes);
  return path;
}

std::string Sandbox::read(const std::string& name) const {
  return testing::readFile(dir_ / name);
}

int Sandbox::run(const std::function<void(Console&)>& body) {
  // Declared before the body runs so that it outlives it; platform_ is shared by successive runs.
  testing::ScopedRun scoped(platform_);
  return testing::exitStatusOf([&] { body(scoped.console()); });
}

}  // namespace badmark::fuzzing
