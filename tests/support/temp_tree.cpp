/*
 * Makes a uniquely named directory under the system's temporary path, resolves and writes files
 * below it, and deletes the whole tree on destruction. The path chosen at construction is the base
 * for everything else.
 */
#include "support/temp_tree.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tarnwick::testing {

TempDirectory::TempDirectory() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("tarnwick-test-" + std::to_string(random() % 1000000007));
    // False means the directory already exists, so another number is drawn; other failures throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made");
}

TempDirectory::~TempDirectory() {
  // Error-code overloads keep filesystem failures from throwing out of the destructor, which would
  // terminate the test run.
  std::error_code ignored;
  // Give back permissions that a test took away, so that removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, so a link could alter a target outside the tree.
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::PathOf(const std::string& relative) const {
  return (std::filesystem::path(path_) / relative).string();
}

std::string TempDirectory::Write(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path path = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps LF and CR LF bytes exactly as given on every platform; an existing file is
  // replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace tarnwick::testing
