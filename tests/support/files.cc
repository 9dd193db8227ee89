/*
 * Gives tests a scratch directory and a temporary change of working directory, each undone by its
 * object's destructor, plus whole-file and path helpers. Constructors throw when setup fails,
 * while the destructors hand an error_code to their filesystem calls so that those report no
 * failure. A ScopedChdir declared after the TempDir it enters is destroyed first, which leaves the
 * directory before it is removed.
 */
#include "support/files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#ifdef _WIN32
#include <process.h>
#endif

namespace badmark::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a fresh name is tried until one is free.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  static unsigned serial = 0;
  for (;;) {
    const std::filesystem::path candidate =
        base / ("badmark-test-" + std::to_string(::_getpid()) + "-" +
                std::to_string(++serial));
    // False means the name already exists, so the next serial is tried; other failures throw and
    // end the loop.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
#else
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/badmark-test-XXXXXX";
  // Overwrites the six X's in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make files read-only; give the owner rights back before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// If `dir` cannot be entered this throws, the destructor does not run and the working directory
// stays as it was.
ScopedChdir::ScopedChdir(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

std::string upperText(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  // An empty file sets failbit on `all`, yet str() still returns the empty string.
  all << in.rdbuf();
  return all.str();
}

bool pathExists(const std::string& path) {
#ifdef _WIN32
  std::error_code ignored;
  return std::filesystem::exists(
      std::filesystem::symlink_status(path, ignored));
#else
  struct stat st {};
  // Unlike stat, this does not follow a link, so a dangling one still exists.
  return lstat(path.c_str(), &st) == 0;
#endif
}

}  // namespace badmark::testing
