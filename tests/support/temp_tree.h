// Temporary directory trees for tests that read files.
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
  // Writes a file (creating parent directories) and returns its path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace tarnwick::testing
