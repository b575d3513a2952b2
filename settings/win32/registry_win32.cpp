/*
 * Keeps at most one open key under HKEY_CURRENT_USER and reads and writes its values as 32-bit
 * REG_DWORDs for the IRegistry interface. OpenKey must succeed before the value calls do anything
 * useful: with no key, ValueExists is false and both ReadInteger and WriteInteger throw.
 * Win32RegistryFactory hands out a callable that builds a fresh instance on each call, so each
 * caller has its own handle, released by CloseKey or the destructor.
 */
#include "settings/win32/registry_win32.h"

#include <windows.h>

#include <memory>

namespace kelvo {

namespace {

class Win32Registry : public IRegistry {
 public:
  ~Win32Registry() override { CloseKey(); }

  bool OpenKey(const std::string& path, bool canCreate) override {
    // Any key opened before is released first, so after a failed open key_ is null rather than
    // still the old key.
    CloseKey();
    // A path from the root of HKEY_CURRENT_USER: its leading backslash goes.
    const std::string relative = !path.empty() && path[0] == '\\' ? path.substr(1) : path;
    HKEY key = nullptr;
    LONG result = ERROR_SUCCESS;
    if (canCreate) {
      // RegCreateKeyExA opens the key when it exists and creates it otherwise.
      result =
          RegCreateKeyExA(HKEY_CURRENT_USER, relative.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    } else {
      result = RegOpenKeyExA(HKEY_CURRENT_USER, relative.c_str(), 0, KEY_READ | KEY_WRITE, &key);
      // A key that may only be read still gives its values.
      if (result == ERROR_ACCESS_DENIED)
        result = RegOpenKeyExA(HKEY_CURRENT_USER, relative.c_str(), 0, KEY_READ, &key);
    }
    if (result != ERROR_SUCCESS) return false;
    key_ = key;
    return true;
  }

  bool ValueExists(const std::string& name) override {
    return key_ && RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS;
  }

  std::int32_t ReadInteger(const std::string& name) override {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // Only a REG_DWORD of 4 bytes is an integer; anything else names the value.
    const LONG result = key_ ? RegQueryValueExA(key_, name.c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(&value), &size)
                             : ERROR_INVALID_HANDLE;
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
      throw ERegistryException("設定値 " + name + " のデータ型が正しくありません。");
    return static_cast<std::int32_t>(value);
  }

  void WriteInteger(const std::string& name, std::int32_t value) override {
    // A negative value goes in as its 32-bit pattern, -1 as 0xFFFFFFFF, and the cast in
    // ReadInteger turns that back into -1.
    const auto data = static_cast<DWORD>(value);
    if (!key_ || RegSetValueExA(key_, name.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&data), sizeof data) != ERROR_SUCCESS)
      throw ERegistryException("設定値 " + name + " を書き込めません。");
  }

  void CloseKey() override {
    if (!key_) return;
    RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

RegistryFactory Win32RegistryFactory() {
  return [] { return std::make_unique<Win32Registry>(); };
}

}  // namespace kelvo
