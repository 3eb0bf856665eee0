// Where the programs find their help pages: beside the program in the build tree, in the
// data folder of an installed suite, and the folder beside the program for the message
// when the pages are in neither.
#include "programs/common/help_folder.h"

#include <gtest/gtest.h>

#include "engine/tests/helpers/scratch_files.h"

namespace {

TEST(HelpFolder, BesideTheProgramThenTheInstalledDataFolder) {
  ScratchFolder root;
  const std::string bin = root.MakeFolder("bin");
  // Neither: the folder beside the program, which the message names.
  EXPECT_EQ(FindHelpFolder(bin, "helpcorvane"), bin + "/helpcorvane");
  // Installed: <prefix>/share/velmo/<name> for a program in <prefix>/bin.
  root.Write("share/velmo/helpcorvane/index.htm", "<html></html>");
  EXPECT_EQ(FindHelpFolder(bin, "helpcorvane"), root / "share/velmo/helpcorvane");
  EXPECT_EQ(FindHelpFolder(bin, "helpmirello"), bin + "/helpmirello") << "only the folder of that name";
  // The build tree's folder beside the program comes first.
  root.Write("bin/helpcorvane/index.htm", "<html></html>");
  EXPECT_EQ(FindHelpFolder(bin, "helpcorvane"), bin + "/helpcorvane");
  // A file of that name is no folder.
  root.Write("bin/helpmirello", "");
  root.Write("share/velmo/helpmirello/index.htm", "<html></html>");
  EXPECT_EQ(FindHelpFolder(bin, "helpmirello"), root / "share/velmo/helpmirello");
}

}  // namespace
