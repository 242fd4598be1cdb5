// velmirak.exe carries its manifest as the resource Windows reads at start-up, asking for
// version 6 of the common controls (the current visual style), and its icon under the name
// Qt's Windows platform plugin loads as the windows' class icon, IDI_ICON1.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(Manifest, TheWindowAsksForCommonControlsSix)
{
    const HMODULE exe = ::LoadLibraryExA(VELMIRAK_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << VELMIRAK_EXE;
    const HRSRC found = ::FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const HGLOBAL loaded = ::LoadResource(exe, found);
    const std::string text(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(exe, found));
    EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos) << text;
    ::FreeLibrary(exe);
}

TEST(Manifest, TheIconIsNamedAsQtLooksForIt)
{
    const HMODULE exe = ::LoadLibraryExA(VELMIRAK_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << VELMIRAK_EXE;
    const HRSRC found = ::FindResourceW(exe, L"IDI_ICON1", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(found, nullptr);
    // The group's header: reserved 0, type 1 (icons), then the number of images.
    const auto* group = static_cast<const unsigned char*>(::LockResource(::LoadResource(exe, found)));
    ASSERT_GE(::SizeofResource(exe, found), 6u);
    EXPECT_EQ(group[2], 1);
    EXPECT_GE(group[4] | group[5] << 8, 7) << "images of 16 to 256 pixels";
    ::FreeLibrary(exe);
}

}  // namespace
