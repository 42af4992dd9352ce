/*
 * Gives each test a uniquely named scratch directory under the system temp path, created on
 * construction and recursively removed on destruction, plus a helper that reads a whole file.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace zarvin::testing {

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    // Two random draws make the name; a clash goes undetected.
    path_ = std::filesystem::temp_directory_path() /
            ("zarvin-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // Restores owner access so removal can enter locked directories; error codes keep the
    // destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
  // Binary mode keeps bytes unchanged.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace zarvin::testing
