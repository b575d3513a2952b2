#pragma once
// A path written the POSIX way in a test, as this system writes it: on
// Windows "/m/a.mid" is "C:\m\a.mid", so that the file-name part and the
// folder the player shows follow the system's own rule.

#include <string>

namespace kelvo::testing {

inline std::string NativePath(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!path.empty() && path[0] == '\\') path = "C:" + path;
#endif
  return path;
}

}  // namespace kelvo::testing
