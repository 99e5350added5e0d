// Temporary directory trees for tests that read files, on any platform.
#pragma once

#include <string>

namespace tarnwick::testing {

// A fresh empty directory, removed with everything in it when destroyed.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `relative` inside the directory, with the platform's separator.
  std::string PathOf(const std::string& relative) const;
  // Writes a file (creating parent directories) and returns its path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace tarnwick::testing
