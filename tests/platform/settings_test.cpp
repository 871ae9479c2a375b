/*
 * Exercises SettingsStore, which keeps values by application, section and key in a text file of
 * bracketed section heads and key=value lines. Each fixture test works in a fresh temporary
 * folder. Its stores save, read and delete through SaveSetting, GetSetting and DeleteSetting. The
 * tests then check both the store's answers and the raw file bytes read back with ReadFile. A
 * second store opened on the same path shows what really reached the disk and what one store sees
 * of another's saves. Raised errors are compared by the number ErrorOf returns for the call.
 */
#include "support/errors.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/vberror.h"
#include "support/filebytes.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR bytes come back unchanged and tests can compare exact
// line endings.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates and writes the text byte for byte, so tests can plant hand-made files that mix CRLF
// and LF endings.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

using testing::ErrorOf;

// Gives every test its own QTemporaryDir, which is removed with the fixture, so no test sees
// another's files.
class SettingsTest : public ::testing::Test {
 protected:
  // Stops the test at once if the folder could not be made, since every path the test builds lies
  // inside it.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Joins the name to the temporary folder. An empty name gives the folder itself, which the
  // failed-save test uses as a base.
  fs::path File(const char* name = "Peltrovan.ini") const {
    return fs::path(dir_.path().toStdString()) / name;
  }
  QTemporaryDir dir_;
};

// Both default forms are checked: text, and a 64-bit number written in decimal (30 gives "30", -5
// gives "-5"). With no default, a missing key reads as an empty string.
TEST_F(SettingsTest, MissingKeysGiveTheDefaultAnEmptyValueDoesNot) {
  SettingsStore s(File());
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age", "30"), "30");
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age", 30LL), "30");
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age", -5LL), "-5");
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age"), "");
  s.SaveSetting("Peltrovan", "Setting", "FtpTo", "");
  // A key saved with an empty value exists, so the default "default" is not returned, neither here
  // nor from a new store reading the file.
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "FtpTo", "default"), "");
  SettingsStore again(File());
  EXPECT_EQ(again.GetSetting("Peltrovan", "Setting", "FtpTo", "default"), "");
}

TEST_F(SettingsTest, NamesCompareWithoutRegardToCase) {
  SettingsStore s(File());
  // The first save fixes the spellings kept in the file: section "setting" and key "OptionScan".
  s.SaveSetting("Peltrovan", "setting", "OptionScan", "1");  // a check box
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "OptionScan", "0"), "1");
  EXPECT_EQ(s.GetSetting("PELTROVAN", "SETTING", "optionscan", "0"), "1");
  s.SaveSetting("Peltrovan", "Setting", "OPTIONSCAN", "0");  // replaces, not adds
  EXPECT_EQ(s.GetSetting("Peltrovan", "setting", "OptionScan", "x"), "0");
  // Windows-1252 letters fold too: "HomeÄ" and "homeä" are one section.
  s.SaveSetting("Peltrovan", "Home\xC4", "X", "12");
  EXPECT_EQ(s.GetSetting("Peltrovan", "home\xE4", "x", ""), "12");
  // The spelling first saved is kept in the file, and only one head.
  const std::string text = ReadFile(File());
  EXPECT_NE(text.find("[Peltrovan/setting]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[Peltrovan/Setting]"), std::string::npos) << text;
  EXPECT_NE(text.find("OptionScan=0"), std::string::npos) << text;
}

TEST_F(SettingsTest, AnyNameAndAnyValueRoundTrip) {
  std::string allBytes;
  // Builds a value holding each byte value from 0 to 255 once, control bytes and high bytes
  // included.
  for (int c = 0; c < 256; ++c) allBytes += static_cast<char>(c);
  const struct {
    std::string section, key, value;
  } cases[] = {
      {"HomeMAP Europe.bmp", "X", "12,5"},
      {"Remote3C:\\maps\\alps/north.bmp", "Y", " leading and trailing "},
      {"a=b[c]d;e#f\"g%h", "key with = and ]", "CR\rLF\nCRLF\r\n;#%41"},
      {"Setting", "StationName", "Caf\xE9 \x80 \x81"},
      {"Setting", "All", allBytes},
      {"Setting", "%41", "%"},
      {"Setting", "Blank", " "},
  };
  {
    // This store is destroyed at the closing brace, so the store below can only learn the values
    // from the file.
    SettingsStore s(File());
    for (const auto& c : cases) s.SaveSetting("Peltrovan", c.section, c.key, c.value);
    for (const auto& c : cases)
      EXPECT_EQ(s.GetSetting("Peltrovan", c.section, c.key, "?"), c.value) << c.section;
  }
  SettingsStore fresh(File());  // read back from the file alone
  for (const auto& c : cases)
    EXPECT_EQ(fresh.GetSetting("Peltrovan", c.section, c.key, "?"), c.value) << c.section;
  // "%41" the key is not "A": escapes are undone once only.
  EXPECT_EQ(fresh.GetSetting("Peltrovan", "Setting", "A", "none"), "none");

  // Every line of the file is plain text: one entry a line, no stray byte.
  const std::string text = ReadFile(File());
  // Only LF and printable ASCII may appear. CR, control bytes and bytes from 0x80 up, in names or
  // values, must therefore be written in escaped form, and lines the store writes end in LF alone.
  for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

// The application name is part of the section head. "Other/App" with "Setting" and "Other" with
// "App/Setting" could join to the same text, yet must stay two separate places.
TEST_F(SettingsTest, ApplicationsSharingAFileStayApart) {
  SettingsStore s(File("shared.ini"));
  s.SaveSetting("Peltrovan", "Setting", "Age", "30");
  s.SaveSetting("Other/App", "Setting", "Age", "99");
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age"), "30");
  EXPECT_EQ(s.GetSetting("Other/App", "Setting", "Age"), "99");
  EXPECT_EQ(s.GetSetting("Other", "App/Setting", "Age", "none"), "none");
}

TEST_F(SettingsTest, SavesPersistAndOtherStoresSeeThem) {
  SettingsStore a(File());
  SettingsStore b(File());
  EXPECT_EQ(b.GetSetting("Peltrovan", "Setting", "Age", "30"), "30");  // b has read the file
  a.SaveSetting("Peltrovan", "Setting", "Age", "45");
  // b was not reopened, yet it returns a's value, so a read through b reflects the file as it is
  // now and not only as b first found it.
  EXPECT_EQ(b.GetSetting("Peltrovan", "Setting", "Age", "30"), "45");
  // A save through b starts from what a wrote: nothing of a's is lost.
  b.SaveSetting("Peltrovan", "RAMDrive", "Path", "R:\\");
  EXPECT_EQ(a.GetSetting("Peltrovan", "Setting", "Age"), "45");
  EXPECT_EQ(a.GetSetting("Peltrovan", "RAMDrive", "Path"), "R:\\");
  SettingsStore c(File());
  EXPECT_EQ(c.GetSetting("Peltrovan", "Setting", "Age"), "45");
  EXPECT_EQ(c.GetSetting("Peltrovan", "RAMDrive", "Path"), "R:\\");
}

// Some settings are saved again whenever their box is written: a save that
// changes nothing must not rewrite the user's file each time.
TEST_F(SettingsTest, ASaveThatChangesNothingLeavesTheFileAlone) {
  // The file's time is set an hour back as a mark. A save of the same value must leave the mark
  // exactly as set, while a changed value must move it.
  SettingsStore store(File());
  store.SaveSetting("Peltrovan", "Setting", "iDisplayAmpMin", "-120");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(File(), old);
  store.SaveSetting("Peltrovan", "Setting", "iDisplayAmpMin", "-120");
  EXPECT_EQ(fs::last_write_time(File()), old);
  store.SaveSetting("Peltrovan", "Setting", "iDisplayAmpMin", "-100");
  EXPECT_NE(fs::last_write_time(File()), old);
  // A new store confirms that the changed value reached the file.
  EXPECT_EQ(SettingsStore(File()).GetSetting("Peltrovan", "Setting", "iDisplayAmpMin"), "-100");
}

TEST_F(SettingsTest, TwoFilesAreIndependent) {
  SettingsStore one(File("one.ini"));
  SettingsStore two(File("two.ini"));
  one.SaveSetting("Peltrovan", "Setting", "StationName", "North");
  two.SaveSetting("Peltrovan", "Setting", "StationName", "South");
  EXPECT_EQ(one.GetSetting("Peltrovan", "Setting", "StationName"), "North");
  EXPECT_EQ(two.GetSetting("Peltrovan", "Setting", "StationName"), "South");
}

// The skipped cases are lines before any section, lines without '=', lines with an empty key, ';'
// and '#' comments, a head without ']' and a head without the '/' separator. Keys under a skipped
// head (Lost, AlsoLost) are not added to the section before it.
TEST_F(SettingsTest, GarbageLinesAreIgnoredWithoutLosingOtherKeys) {
  WriteFile(File(),
            "garbage before any section\r\n"
            "key=before any section\n"
            "[Peltrovan/Setting]\r\n"
            "Age = 45\r\n"
            "this line has no equals sign\n"
            "\x01\x02\xFF binary junk\n"
            "=value without key\n"
            "; a comment=with equals\n"
            "# another=comment\n"
            "[broken head\n"
            "Lost=1\n"
            "[no separator]\n"
            "AlsoLost=1\n"
            "[Peltrovan/Setting]\n"
            "MinStrength=80\n"
            "Bad%ZZescape=100%\n"
            "Age=46\n");
  SettingsStore s(File());
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age"), "46") << "the last duplicate wins";
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "MinStrength"), "80");
  // A '%' that does not start a valid escape, as in "%ZZ" or at the end of a line, is kept
  // literally in both the key and the value.
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Bad%ZZescape"), "100%");
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Lost", "-"), "-");
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "AlsoLost", "-"), "-");
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "key", "-"), "-");

  // Saving after loading such a file must lose no key it could read: the fresh store below still
  // finds Age as 46, MinStrength and the literal escape.
  s.SaveSetting("Peltrovan", "Setting", "Latitude", "50.93272");
  SettingsStore fresh(File());
  EXPECT_EQ(fresh.GetSetting("Peltrovan", "Setting", "Age"), "46");
  EXPECT_EQ(fresh.GetSetting("Peltrovan", "Setting", "MinStrength"), "80");
  EXPECT_EQ(fresh.GetSetting("Peltrovan", "Setting", "Bad%ZZescape"), "100%");
  EXPECT_EQ(fresh.GetSetting("Peltrovan", "Setting", "Latitude"), "50.93272");
}

TEST_F(SettingsTest, ASaveKeepsEveryLineItDoesNotChange) {
  // A file kept by hand: comments, another program's section, a section
  // head without the application, lines that read as nothing.
  const std::string user =
      "; my station\r\n"
      "[Network]\r\n"
      "BindAddress = 127.0.0.5\r\n"
      "\r\n"
      "[Peltrovan/Setting]\r\n"
      "# the name peers see\r\n"
      "StationName=North\r\n"
      "a line without equals\r\n"
      "[Other/Thing]\r\n"
      "Keep=me\r\n"
      "[broken head\r\n"
      "Stray=1\r\n";
  // The expected text shows the save rules. A changed key is rewritten in place. A new key goes
  // right after the last key line of its section (Age after StationName, ahead of the line without
  // '='). A new section is appended at the end, with the space in "Tag 0" written as %20. New
  // lines take the file's CRLF ending, and every other line stays byte for byte.
  WriteFile(File(), user);
  SettingsStore s(File());
  s.SaveSetting("Peltrovan", "Setting", "StationName", "South");
  s.SaveSetting("Peltrovan", "Setting", "Age", "45");
  s.SaveSetting("Peltrovan", "ClientSocket", "Tag 0", "1");
  EXPECT_EQ(ReadFile(File()),
            "; my station\r\n"
            "[Network]\r\n"
            "BindAddress = 127.0.0.5\r\n"
            "\r\n"
            "[Peltrovan/Setting]\r\n"
            "# the name peers see\r\n"
            "StationName=South\r\n"
            "Age=45\r\n"
            "a line without equals\r\n"
            "[Other/Thing]\r\n"
            "Keep=me\r\n"
            "[broken head\r\n"
            "Stray=1\r\n"
            "[Peltrovan/ClientSocket]\r\n"
            "Tag%200=1\r\n");
  // A head from another program, [Other/Thing], reads as application Other and section Thing.
  EXPECT_EQ(SettingsStore(File()).GetSetting("Other", "Thing", "Keep"), "me");

  // Deleting takes only the lines of what is deleted.
  s.DeleteSetting("Peltrovan", "ClientSocket", "Tag 0");
  // Removing what was added and restoring StationName yields the user's text exactly, so the
  // emptied ClientSocket head goes along with its last key.
  s.DeleteSetting("Peltrovan", "Setting", "Age");
  s.SaveSetting("Peltrovan", "Setting", "StationName", "North");
  EXPECT_EQ(ReadFile(File()), user);
}

TEST_F(SettingsTest, AnApplicationsOwnStoreReadsHeadsWithoutItsName) {
  WriteFile(File(),
            "[Network]\n"
            "BindAddress = 127.0.0.5\n"
            "[Peltrovan/Setting]\n"
            "Age=30\n");
  // Given an application name, the store reads a head without '/' as that application's section.
  // Names still compare without case, and another application gets the default.
  SettingsStore own(File(), "Peltrovan");
  EXPECT_EQ(own.GetSetting("Peltrovan", "Network", "BindAddress"), "127.0.0.5");
  EXPECT_EQ(own.GetSetting("Peltrovan", "network", "bindaddress"), "127.0.0.5");
  EXPECT_EQ(own.GetSetting("Other", "Network", "BindAddress", "-"), "-");
  EXPECT_EQ(own.GetSetting("Peltrovan", "Setting", "Age"), "30");
  // A save changes the key where the user wrote it.
  own.SaveSetting("Peltrovan", "Network", "BindAddress", "127.0.0.6");
  // The rewritten line loses its spaces around '=', and the file keeps its LF endings.
  EXPECT_EQ(ReadFile(File()),
            "[Network]\n"
            "BindAddress=127.0.0.6\n"
            "[Peltrovan/Setting]\n"
            "Age=30\n");
  // A store of a file shared by several applications does not guess.
  SettingsStore shared(File());
  EXPECT_EQ(shared.GetSetting("Peltrovan", "Network", "BindAddress", "-"), "-");
}

// Deleting with only a section removes the whole section. Deleting what is already gone raises 5,
// and so does deleting a section whose last key was removed.
TEST_F(SettingsTest, DeleteRemovesKeysAndSections) {
  SettingsStore s(File());
  s.SaveSetting("Peltrovan", "ClientSocket", "Tag 0", "1");
  s.SaveSetting("Peltrovan", "ClientSocket", "Tag 1", "2");
  s.DeleteSetting("Peltrovan", "clientsocket", "TAG 0");
  EXPECT_EQ(s.GetSetting("Peltrovan", "ClientSocket", "Tag 0", "0"), "0");
  EXPECT_EQ(s.GetSetting("Peltrovan", "ClientSocket", "Tag 1", "1"), "2");
  EXPECT_EQ(ErrorOf([&] { s.DeleteSetting("Peltrovan", "ClientSocket", "Tag 0"); }), 5);
  s.DeleteSetting("Peltrovan", "ClientSocket");
  // A new store confirms that the section delete reached the file.
  EXPECT_EQ(SettingsStore(File()).GetSetting("Peltrovan", "ClientSocket", "Tag 1", "1"), "1");
  EXPECT_EQ(ErrorOf([&] { s.DeleteSetting("Peltrovan", "ClientSocket"); }), 5);
  // Deleting the last key of a section leaves no section behind.
  s.SaveSetting("Peltrovan", "Once", "K", "v");
  s.DeleteSetting("Peltrovan", "Once", "K");
  EXPECT_EQ(ErrorOf([&] { s.DeleteSetting("Peltrovan", "Once"); }), 5);
}

TEST_F(SettingsTest, EmptyNamesAreRefused) {
  SettingsStore s(File());
  // Every empty name raises 5 before anything is written, so no file is created.
  EXPECT_EQ(ErrorOf([&] { s.SaveSetting("", "Setting", "Age", "1"); }), 5);
  EXPECT_EQ(ErrorOf([&] { s.SaveSetting("Peltrovan", "", "Age", "1"); }), 5);
  EXPECT_EQ(ErrorOf([&] { s.SaveSetting("Peltrovan", "Setting", "", "1"); }), 5);
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SettingsTest, AFailedSaveRaisesAndKeepsWhatTheStoreHad) {
  // A name so long that the temporary file beside it cannot be made; this
  // fails for root too, unlike a read-only folder.
  const fs::path file = File("") / std::string(250, 'p');
  WriteFile(file, "[Peltrovan/Setting]\nAge=30\n");
  const std::string before = ReadFile(file);
  SettingsStore s(file);
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age"), "30");
  // The save raises 75. The store still answers 30 and the file is unchanged, so a failed write
  // changes neither.
  EXPECT_EQ(ErrorOf([&] { s.SaveSetting("Peltrovan", "Setting", "Age", "99"); }), 75);
  EXPECT_EQ(s.GetSetting("Peltrovan", "Setting", "Age"), "30");
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileRaises) {
  const fs::path target = File("blocked.ini");
  fs::create_directory(target);
  SettingsStore s(target);
  // A folder at the file's path makes even a read raise 75, not only a save.
  EXPECT_EQ(ErrorOf([&] { s.GetSetting("Peltrovan", "Setting", "Age", "30"); }), 75);
  EXPECT_EQ(ErrorOf([&] { s.SaveSetting("Peltrovan", "Setting", "Age", "99"); }), 75);
  int entries = 0;
  for (auto& e : fs::directory_iterator(target.parent_path())) (void)e, ++entries;
  // The parent folder holds only the blocking folder, so the failed save left no temporary file.
  EXPECT_EQ(entries, 1) << "no temporary file left behind";
}

TEST_F(SettingsTest, ASaveCreatesTheFolders) {
  const fs::path deep = File("a") / "b" / "Peltrovan.ini";
  SettingsStore s(deep);
  // The missing folders a and b are made by the save itself.
  s.SaveSetting("Peltrovan", "Setting", "Age", "30");
  EXPECT_TRUE(fs::is_regular_file(deep));
}

// XDG_CONFIG_HOME is used only when absolute; otherwise the base is HOME/.config. The folder is
// Peltrovan in every case shown, and the application name gives the file name with '/' written as
// %2F. That is how "../../etc/x" becomes the single file "..%2F..%2Fetc%2Fx.ini".
TEST(SettingsDefaultFile, FollowsTheUsersConfigurationFolder) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  // The old values are copied into strings, because setenv may invalidate the pointers getenv
  // returned.
  const std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";

  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  ::setenv("HOME", "/tmp/home-test", 1);
  EXPECT_EQ(SettingsStore::DefaultFile("Peltrovan"),
            fs::path("/tmp/xdg-test/Peltrovan/Peltrovan.ini"));
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // The relative XDG value is skipped, so the path falls back to HOME/.config.
  EXPECT_EQ(SettingsStore::DefaultFile("Peltrovan"),
            fs::path("/tmp/home-test/.config/Peltrovan/Peltrovan.ini"));
  ::unsetenv("XDG_CONFIG_HOME");
  // An application name cannot climb out of the folder.
  EXPECT_EQ(SettingsStore::DefaultFile("../../etc/x"),
            fs::path("/tmp/home-test/.config/Peltrovan/..%2F..%2Fetc%2Fx.ini"));
  // An empty application name raises 5.
  EXPECT_EQ(ErrorOf([] { SettingsStore::DefaultFile(""); }), 5);

  // Restores the environment for later tests in the process; a variable that was unset before is
  // unset again.
  if (oldXdg)
    ::setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  if (oldHome)
    ::setenv("HOME", keepHome.c_str(), 1);
  else
    ::unsetenv("HOME");
}

}  // namespace
}  // namespace pv
