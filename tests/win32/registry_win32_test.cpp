// The settings in the Windows registry: the nine values under
// HKEY_CURRENT_USER\Software\Tessen\kelvo as REG_DWORD, read back through
// the accessor and through the system's own reg.exe; a value of another
// type is named in the error. Run under Wine (a prefix of the tests' own).

#include "settings/win32/registry_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "fakes/fake_view.h"
#include "fakes/test_player.h"
#include "settings/settings_store.h"

namespace kelvo {
namespace {

constexpr const char* kKey = "Software\\Tessen\\kelvo";

void DeleteKey() {
  RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
}

// What `reg query` prints of a value: its type and data, or "" when none.
std::string RegQuery(const std::string& name) {
  const std::string command = "reg query \"HKCU\\" + std::string(kKey) + "\" /v " + name;
  std::string out;
  if (FILE* pipe = _popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      const std::string text = line;
      if (text.find(name) != std::string::npos) out = text;
    }
    _pclose(pipe);
  }
  return out;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteKey(); }
  void TearDown() override { DeleteKey(); }
};

TEST_F(RegistryTest, TheNineValuesAreWrittenAsDwordsAndReadBack) {
  testing::RecordingPlayer player;
  player.RandomMenu.Checked = false;
  player.InsertModeMenu.Checked = true;
  player.view.placement = {120, -40, 300, 296};
  const auto factory = Win32RegistryFactory();
  SaveSettings(player, player.view, factory);
  for (const char* name :
       {"RandomMenu", "RepeatMenu", "StatusBarMenu", "WindowPosMenu", "InsertModeMenu", "WindowTop",
        "WindowLeft", "WindowHeight", "WindowWidth"}) {
    EXPECT_NE(RegQuery(name).find("REG_DWORD"), std::string::npos)
        << name << ": " << RegQuery(name);
  }
  EXPECT_NE(RegQuery("RandomMenu").find("0x0"), std::string::npos);
  EXPECT_NE(RegQuery("InsertModeMenu").find("0x1"), std::string::npos);
  EXPECT_NE(RegQuery("WindowLeft").find("0xffffffd8"), std::string::npos) << RegQuery("WindowLeft");

  testing::RecordingPlayer next;
  LoadSettings(next, next.view, factory);
  EXPECT_FALSE(next.RandomMenu.Checked);
  EXPECT_TRUE(next.RepeatMenu.Checked);
  EXPECT_TRUE(next.InsertModeMenu.Checked);
  EXPECT_EQ(next.view.placement, (TWindowPlacement{120, -40, 300, 296}));
}

TEST_F(RegistryTest, AValueOfAnotherTypeIsNamedInTheError) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const DWORD off = 0;
  RegSetValueExA(key, "RandomMenu", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), 4);
  RegSetValueExA(key, "RepeatMenu", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
  const unsigned long long wide = 1;
  RegSetValueExA(key, "StatusBarMenu", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide), 8);
  RegCloseKey(key);

  auto registry = Win32RegistryFactory()();
  ASSERT_TRUE(registry->OpenKey(kSettingsKey, false));
  EXPECT_TRUE(registry->ValueExists("RepeatMenu"));
  EXPECT_FALSE(registry->ValueExists("WindowTop"));
  EXPECT_EQ(registry->ReadInteger("RandomMenu"), 0);
  for (const char* name : {"RepeatMenu", "StatusBarMenu"}) {
    try {
      registry->ReadInteger(name);
      ADD_FAILURE() << name << " was read as an integer";
    } catch (const ERegistryException& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
  registry->CloseKey();
  // With no key, nothing opens and nothing is made.
  DeleteKey();
  EXPECT_FALSE(registry->OpenKey(kSettingsKey, false));
  EXPECT_TRUE(RegQuery("RandomMenu").empty());
}

}  // namespace
}  // namespace kelvo
