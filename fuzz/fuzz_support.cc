#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace badmark::fuzzing {

Sandbox::Sandbox() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "badmark-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir_ = pattern;
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Sandbox::write(const std::string& name,
                           const std::string& bytes) const {
  const std::string path = dir_ + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
  return path;
}

std::string Sandbox::read(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

int Sandbox::run(const std::function<void()>& body) {
  testing::ScopedRun scoped(platform_);
  return testing::exitStatusOf(body);
}

}  // namespace badmark::fuzzing
