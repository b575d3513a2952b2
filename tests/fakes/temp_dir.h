/*
 * Gives each test its own folder under the system temporary directory, made on construction and
 * removed with its whole contents on destruction. Copying is disabled, so only one object removes
 * it. File builds paths inside it, Write stores bytes there, and Read loads a file back.
 */
#pragma once
// A private temporary directory, removed with everything in it.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace kelvo::testing {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // A name no other test takes: a new folder, made or not.
    std::random_device random;
    // Up to 100 tries. create_directory returns false for a name that already exists, so a clash
    // simply tries again.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto candidate = std::filesystem::temp_directory_path() /
                       ("kelvo-test-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place and creates the folder.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
    // Errors go to ec, so destruction never throws.
    std::error_code ec;
    // Read-only folders made by a test must not keep their files.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    // The root too, since a read-only root would stop remove_all.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const {
    return (path_ / name).string();
  }
  const std::filesystem::path& Path() const {
    return path_;
  }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const auto file = File(name);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvo::testing
